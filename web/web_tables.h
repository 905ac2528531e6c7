#pragma once
#include <QString>

#include "core/text_codec.h"
#include "core/value_index.h"
#include "web/web_line_table.h"

// The twelve pages and scripts the web server sends, with the line indexes of
// the main page's placeholder lines. The owners of the values replace those
// lines whole; nothing searches the page for tokens.
struct WebTables {
    WebTables();

    TWebLineTable MainPage{"MainPage", 500, TWebLineTable::EndKind::LastIndex};
    TWebLineTable GraphicsPage{"GraphicsPage", 300, TWebLineTable::EndKind::LastIndex};
    // Our own chart and gauge layer is longer than the minified libraries it
    // replaces: those two tables have room for it.
    TWebLineTable ChartScript{"ChartScript", 1000, TWebLineTable::EndKind::LastIndex};
    TWebLineTable CanvasTextScript{"CanvasTextScript", 495, TWebLineTable::EndKind::LastIndex};
    TWebLineTable ExCanvasScript{"ExCanvasScript", 1420, TWebLineTable::EndKind::LastIndex};
    TWebLineTable ChartGaugesScript{"ChartGaugesScript", 600, TWebLineTable::EndKind::Count};
    TWebLineTable ChartExtrasScript{"ChartExtrasScript", 60, TWebLineTable::EndKind::Count};
    TWebLineTable GaugeTemplatesScript{"GaugeTemplatesScript", 310, TWebLineTable::EndKind::LastIndex};
    TWebLineTable GaugesPage{"GaugesPage", 300, TWebLineTable::EndKind::Count};
    TWebLineTable DateFormatScript{"DateFormatScript", 150, TWebLineTable::EndKind::Count};
    TWebLineTable HistoricalPage{"HistoricalPage", 200, TWebLineTable::EndKind::Count};
    TWebLineTable CommandsPage{"CommandsPage", 200, TWebLineTable::EndKind::Count};

    // Placeholder lines of MainPage (-1 until the page is built). For the
    // arrays, entry i-1 belongs to value i.
    int RefreshMetaLine;
    int TitleLine;
    int WelcomeLine;
    int DateLine;
    int FlowColorLine;
    int FlowTitleLine;
    int ModeStatusLine;
    int BatteryStatusLine;
    int LoadStatusLine;
    int BasicHeadingLine;
    int BasicNameLines[Basic::SummedCount];
    int BasicValueLines[Basic::SummedCount];
    int ComputedHeadingLine;
    int ComputedNameLines[9];
    int ComputedValueLines[9];
    int FooterLine;

    // Fills every table in serving order from its file in web/content and
    // sets the markers. Throws std::runtime_error when a file does not fit its
    // table or the embedded main page does not carry its placeholders where
    // the markers point (a broken build, not a user error).
    void build();

    // Replaces a whole main-page line with a text (in the page's 8-bit form;
    // 8-bit texts go straight to MainPage.setLine).
    void setMainLine(int line, const QString& text) { MainPage.setLine(line, textcodec::pageBytes(text)); }
};
