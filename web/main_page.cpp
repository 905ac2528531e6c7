/*
 * Ties the main page file to the lines the server rewrites. setMainPageMarkers stores the line of
 * each placeholder in WebTables, and it must run before mainPagePlaceholders and checkMainPage
 * read those fields. mainPagePlaceholders pairs each marker with the text the file must hold
 * there, partly built by the same MainPageText functions with their first choice, so changing
 * those functions changes what the file must contain. checkMainPage reports a wrong page length
 * and each mismatching line; an empty list means the file fits.
 */
#include "web/main_page.h"

#include "web/web_tables.h"

namespace {

// The page must have exactly this many lines, checked as a last index of 255.
constexpr int kMainPageLines = 256;

// Placeholder lines of the page file; web/content/main_page.html must carry
// each placeholder text exactly here (checkMainPage proves it at start).
constexpr int kBasicNameLines[Basic::SummedCount] = {74, 95, 116, 137, 158, 80, 101, 122, 143, 164, 86, 107, 128, 149, 170};
// Index i is the i-th computed name. The lines are not ascending, so this order, not line order,
// ties a name to its value: Name2 sits at 203 and Var2 at 206.
constexpr int kComputedNameLines[9] = {183, 203, 223, 189, 209, 229, 195, 215, 235};
// A value line is its name line plus three, e.g. basic name 74 has its value at 77.
constexpr int kValueAfterName = 3;   // a value line stands three lines below its name line

const char kLanguageMeta[] = "<meta http-equiv=\"Content-Language\" content=\"en-gb\">";

// Four blanks, the indent of every name, value and status placeholder.
QByteArray indented(const QByteArray& text) { return QByteArray("    ") + text; }

} // namespace

void setMainPageMarkers(WebTables& web)
{
    web.RefreshMetaLine = 5;
    web.TitleLine = 7;
    web.WelcomeLine = 33;
    web.DateLine = 36;
    web.FlowColorLine = 39;
    web.FlowTitleLine = 41;
    web.ModeStatusLine = 49;
    web.BatteryStatusLine = 57;
    web.LoadStatusLine = 65;
    web.BasicHeadingLine = 69;
    // Both loops copy the name lines and derive each value line from them.
    for (int i = 0; i < Basic::SummedCount; ++i) {
        web.BasicNameLines[i] = kBasicNameLines[i];
        web.BasicValueLines[i] = kBasicNameLines[i] + kValueAfterName;
    }
    web.ComputedHeadingLine = 178;
    for (int i = 0; i < 9; ++i) {
        web.ComputedNameLines[i] = kComputedNameLines[i];
        web.ComputedValueLines[i] = kComputedNameLines[i] + kValueAfterName;
    }
    web.FooterLine = 246;
}

// Each entry holds the marker's name for reports, its line, and the exact text expected there.
QVector<MainPagePlaceholder> mainPagePlaceholders(const WebTables& web)
{
    QVector<MainPagePlaceholder> p = {
        {QStringLiteral("RefreshMetaLine"), web.RefreshMetaLine, MainPageText::refreshMeta(0)},
        {QStringLiteral("TitleLine"), web.TitleLine, "Brackenmoor Inverter Page - By DravonelSoftware"},
        {QStringLiteral("WelcomeLine"), web.WelcomeLine, "Welcome to Veshmorrow Server"},
        {QStringLiteral("DateLine"), web.DateLine, "01/01/2010 - 23:20:25"},
        {QStringLiteral("FlowColorLine"), web.FlowColorLine, MainPageText::flowColor(false)},
        {QStringLiteral("FlowTitleLine"), web.FlowTitleLine, MainPageText::flowTitle(false)},
        {QStringLiteral("ModeStatusLine"), web.ModeStatusLine, indented("ModeStatus")},
        {QStringLiteral("BatteryStatusLine"), web.BatteryStatusLine, indented("BatteryStatus")},
        {QStringLiteral("LoadStatusLine"), web.LoadStatusLine, indented("LoadStatus")},
        {QStringLiteral("BasicHeadingLine"), web.BasicHeadingLine, MainPageText::basicHeading(false)},
    };
    // Numbering in the placeholder texts starts at 1: entry 0 is NameVar1 with BVar1.
    for (int i = 0; i < Basic::SummedCount; ++i) {
        p.append({QStringLiteral("BasicNameLines[%1]").arg(i), web.BasicNameLines[i],
                  indented("NameVar" + QByteArray::number(i + 1))});
        p.append({QStringLiteral("BasicValueLines[%1]").arg(i), web.BasicValueLines[i],
                  indented("BVar" + QByteArray::number(i + 1))});
    }
    p.append({QStringLiteral("ComputedHeadingLine"), web.ComputedHeadingLine, "Computed values"});
    // Computed entries go Name1 to Name9, with Var1 to Var8 and an empty ninth value.
    for (int i = 0; i < 9; ++i) {
        p.append({QStringLiteral("ComputedNameLines[%1]").arg(i), web.ComputedNameLines[i],
                  indented("Name" + QByteArray::number(i + 1))});
        // The ninth value starts blank.
        p.append({QStringLiteral("ComputedValueLines[%1]").arg(i), web.ComputedValueLines[i],
                  indented(i < 8 ? "Var" + QByteArray::number(i + 1) : QByteArray())});
    }
    p.append({QStringLiteral("FooterLine"), web.FooterLine, indented("Fenwright v. x.y.z - by DravonelSoft")});
    return p;
}

QStringList checkMainPage(const WebTables& web)
{
    QStringList problems;
    // endIndex is the last line's index, so 256 lines give 255.
    if (web.MainPage.endIndex() != kMainPageLines - 1)
        problems << QStringLiteral("MainPage ends at line %1, expected %2")
                        .arg(web.MainPage.endIndex())
                        .arg(kMainPageLines - 1);
    for (const MainPagePlaceholder& p : mainPagePlaceholders(web)) {
        const QByteArray actual = web.MainPage.line(p.line);
        if (actual != p.builtText)
            problems << QStringLiteral("%1 at line %2 holds \"%3\", expected \"%4\"")
                            .arg(p.marker)
                            .arg(p.line)
                            .arg(QString::fromLatin1(actual), QString::fromLatin1(p.builtText));
    }
    return problems;
}

namespace MainPageText {

namespace {
struct RefreshChoice {
    const char* seconds;   // refresh meta content; null: no refresh meta
    const char* suffix;
};
// Indexed by the refresh option from 0 to 6; the last entry means manual refresh, so it has no
// seconds.
constexpr RefreshChoice kRefresh[] = {
    {"1", " (Refresh = 1 sec.)"},  {"2", " (Refresh = 2 sec.)"},   {"3", " (Refresh = 3 sec.)"},
    {"5", " (Refresh = 5 sec.)"},  {"10", " (Refresh = 10 sec.)"}, {"60", " (Refresh = 60 sec.)"},
    {nullptr, " (Refresh = manually)"},
};
const RefreshChoice& refreshChoice(int refreshWeb)
{
    const int count = int(sizeof(kRefresh) / sizeof(kRefresh[0]));
    // Any index out of range falls back to entry 0, so -1 or 7 gives the 1-second choice.
    return kRefresh[refreshWeb >= 0 && refreshWeb < count ? refreshWeb : 0];
}
} // namespace

QByteArray refreshMeta(int refreshWeb)
{
    const RefreshChoice& c = refreshChoice(refreshWeb);
    QByteArray line(kLanguageMeta);
    // Option 4 gives the language meta plus a refresh meta with content "10"; option 6 gives the
    // language meta alone.
    if (c.seconds) line += QByteArray(" <meta http-equiv=\"refresh\" content=\"") + c.seconds + "\">";
    return line;
}

QString refreshSuffix(int refreshWeb) { return QString::fromLatin1(refreshChoice(refreshWeb).suffix); }

QByteArray title() { return QByteArrayLiteral("Brackenmoor"); }

QByteArray basicHeading(bool pcmConnected)
{
    return QByteArray("<p align=\"center\"><font size=\"4\" color=\"#0000FF\">Basic information") +
           (pcmConnected ? " [PCM60X connected]" : "") + "</font></p>";
}

QByteArray flowColor(bool lineDown) { return lineDown ? "#FF0000" : "#0000FF"; }

QByteArray flowTitle(bool lineDown)
{
    return lineDown ? "Energy flow -- **WARNING** Line down --" : "Energy flow";
}

// "Voltage" with "V" gives "Voltage (V)".
QString nameWithUnit(const QString& label, const QString& unit)
{
    return label + QStringLiteral(" (") + unit + QLatin1Char(')');
}

QString computedHeading(const QString& totalsStartDate)
{
    return QStringLiteral("Computed values ( [A]..[B] from ") + totalsStartDate + QStringLiteral(" )");
}

// "12" with "3" gives "12[3]"; liverows::cellValue later takes only the part before the bracket.
QString withChargerValue(const QString& value, const QString& chargerValue)
{
    return value + QLatin1Char('[') + chargerValue + QLatin1Char(']');
}

QByteArray footer(const QString& version)
{
    return QByteArray("Brackenmoor v. ") + version.toLatin1() + " - by DravonelSoft";
}

} // namespace MainPageText
