#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

struct WebTables;

// One placeholder line of the main page: its marker, the line the marker
// holds and the text the page carries there before its first rewrite.
struct MainPagePlaceholder {
    QString marker;        // e.g. "BasicNameLines[3]" (entry 3 = value 4)
    int line;
    QByteArray builtText;
};

// Sets the markers of WebTables to the main page's placeholder lines.
void setMainPageMarkers(WebTables& web);

// Every placeholder line as the markers of `web` point to it.
QVector<MainPagePlaceholder> mainPagePlaceholders(const WebTables& web);

// Problems of the built main page: a wrong line count, or a marker whose
// line does not hold its placeholder text. Empty when the page is sound.
QStringList checkMainPage(const WebTables& web);

// The texts the owners of the values write into the placeholder lines.
namespace MainPageText {

// The line at RefreshMetaLine for the "RefreshWeb" setting (0..6; any other
// value refreshes every second, 6 means no automatic refresh).
QByteArray refreshMeta(int refreshWeb);
// The matching suffix of the date line (kept in TForm1::RefreshText).
QString refreshSuffix(int refreshWeb);
// The line at TitleLine once the settings are applied.
QByteArray title();
// The line at BasicHeadingLine.
QByteArray basicHeading(bool pcmConnected);
// The lines at FlowColorLine and FlowTitleLine.
QByteArray flowColor(bool lineDown);
QByteArray flowTitle(bool lineDown);
// A name line of the basic or computed table: label, " (", unit, ")".
QString nameWithUnit(const QString& label, const QString& unit);
// The line at ComputedHeadingLine.
QString computedHeading(const QString& totalsStartDate);
// A basic value with the charger's reading in brackets: "52.1[52.3]".
QString withChargerValue(const QString& value, const QString& chargerValue);
// The line at FooterLine.
QByteArray footer(const QString& version);

} // namespace MainPageText
