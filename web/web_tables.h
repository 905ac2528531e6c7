#pragma once
#include "web/web_line_table.h"

// The twelve pages and scripts the web server sends, with the main page's
// placeholder markers (line indexes).
struct WebTables {
    TWebLineTable MainPage{"MainPage", 500, TWebLineTable::EndKind::LastIndex};
    TWebLineTable GraphicsPage{"GraphicsPage", 300, TWebLineTable::EndKind::LastIndex};
    TWebLineTable ChartScript{"ChartScript", 500, TWebLineTable::EndKind::LastIndex};
    TWebLineTable CanvasTextScript{"CanvasTextScript", 495, TWebLineTable::EndKind::LastIndex};
    TWebLineTable ExCanvasScript{"ExCanvasScript", 1420, TWebLineTable::EndKind::LastIndex};
    TWebLineTable ChartGaugesScript{"ChartGaugesScript", 35, TWebLineTable::EndKind::Count};
    TWebLineTable ChartExtrasScript{"ChartExtrasScript", 60, TWebLineTable::EndKind::Count};
    TWebLineTable GaugeTemplatesScript{"GaugeTemplatesScript", 310, TWebLineTable::EndKind::LastIndex};
    TWebLineTable GaugesPage{"GaugesPage", 300, TWebLineTable::EndKind::Count};
    TWebLineTable DateFormatScript{"DateFormatScript", 150, TWebLineTable::EndKind::Count};
    TWebLineTable HistoricalPage{"HistoricalPage", 200, TWebLineTable::EndKind::Count};
    TWebLineTable CommandsPage{"CommandsPage", 200, TWebLineTable::EndKind::Count};

    // Line index of the main page's version footer.
    int FooterLine = -1;
};
