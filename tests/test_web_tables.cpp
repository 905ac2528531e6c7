/*
 * Tests for the line tables that serve the web pages. They check that each marker index on
 * WebTables points at a known placeholder line of the main page template, and that the
 * MainPageText builders produce the expected replacement lines. They also check the served byte
 * form of TWebLineTable's two end conventions and the content file splitter. Each test builds its
 * own WebTables or table with build() or fill() before reading it, so tests share no table state;
 * only the resource files behind readContentLines are common.
 */
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

#include "core/form1.h"
#include "support/fakes.h"
#include "support/test_env.h"
#include "web/main_page.h"
#include "web/web_content.h"
#include "web/web_tables.h"

namespace {

// Every served line is followed by '\n', so this counts lines, e.g. 256 for a main page whose last
// index is 255.
int servedLineCount(const QByteArray& served) { return int(served.count('\n')); }

} // namespace

TEST(MainPage, EveryMarkerPointsAtItsPlaceholderText)
{
    // The marker fields are zero-based line indices into MainPage; each case pairs a marker with
    // its expected index and the placeholder text held there before any rewrite.
    WebTables web;
    web.build();
    struct Case {
        const char* marker;
        int actual;
        int line;
        QByteArray text;
    };
    const QByteArray refresh1 =
        "<meta http-equiv=\"Content-Language\" content=\"en-gb\"> <meta http-equiv=\"refresh\" content=\"1\">";
    std::vector<Case> cases = {
        {"RefreshMetaLine", web.RefreshMetaLine, 5, refresh1},
        {"TitleLine", web.TitleLine, 7, "Brackenmoor Inverter Page - By DravonelSoftware"},
        {"WelcomeLine", web.WelcomeLine, 33, "Welcome to Veshmorrow Server"},
        {"DateLine", web.DateLine, 36, "01/01/2010 - 23:20:25"},
        {"FlowColorLine", web.FlowColorLine, 39, "#0000FF"},
        {"FlowTitleLine", web.FlowTitleLine, 41, "Energy flow"},
        {"ModeStatusLine", web.ModeStatusLine, 49, "    ModeStatus"},
        {"BatteryStatusLine", web.BatteryStatusLine, 57, "    BatteryStatus"},
        {"LoadStatusLine", web.LoadStatusLine, 65, "    LoadStatus"},
        {"BasicHeadingLine", web.BasicHeadingLine, 69,
         "<p align=\"center\"><font size=\"4\" color=\"#0000FF\">Basic information</font></p>"},
        {"ComputedHeadingLine", web.ComputedHeadingLine, 178, "Computed values"},
        {"FooterLine", web.FooterLine, 246, "    Fenwright v. x.y.z - by DravonelSoft"},
    };
    // Listed in marker order, not page order: within a group of five the indices step by 21, and
    // each value line sits 3 below its name line, e.g. marker 0 at 74/77 and marker 5 at 80/83.
    const int basicNames[15] = {74, 95, 116, 137, 158, 80, 101, 122, 143, 164, 86, 107, 128, 149, 170};
    const int basicValues[15] = {77, 98, 119, 140, 161, 83, 104, 125, 146, 167, 89, 110, 131, 152, 173};
    for (int i = 0; i < 15; ++i) {
        cases.push_back({"BasicNameLines", web.BasicNameLines[i], basicNames[i], "    NameVar" + QByteArray::number(i + 1)});
        cases.push_back({"BasicValueLines", web.BasicValueLines[i], basicValues[i], "    BVar" + QByteArray::number(i + 1)});
    }
    // Same layout with steps of 20 and groups of three, e.g. marker 0 at 183/186 and marker 3 at
    // 189/192.
    const int computedNames[9] = {183, 203, 223, 189, 209, 229, 195, 215, 235};
    const int computedValues[9] = {186, 206, 226, 192, 212, 232, 198, 218, 238};
    for (int i = 0; i < 9; ++i) {
        cases.push_back({"ComputedNameLines", web.ComputedNameLines[i], computedNames[i], "    Name" + QByteArray::number(i + 1)});
        // The ninth computed value line holds only four spaces instead of a numbered placeholder,
        // hence the special case.
        cases.push_back({"ComputedValueLines", web.ComputedValueLines[i], computedValues[i],
                         i < 8 ? "    Var" + QByteArray::number(i + 1) : QByteArray("    ")});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.line) << c.marker;
        EXPECT_EQ(web.MainPage.line(c.line), c.text) << c.marker << " at " << c.line;
    }
    // An empty list means every marker matches its placeholder; otherwise the messages are joined
    // into the failure output.
    EXPECT_TRUE(checkMainPage(web).isEmpty()) << checkMainPage(web).join('\n').toStdString();

    // Fixed lines around the placeholders that the browser depends on.
    EXPECT_EQ(web.MainPage.line(0),
              "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
              "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">");
    EXPECT_EQ(web.MainPage.line(10), ".style7 {\ttext-align: center;");
    EXPECT_EQ(web.MainPage.line(32), " ");
    EXPECT_EQ(web.MainPage.line(68), "</table>");
    EXPECT_EQ(web.MainPage.line(176), "</table>");
    EXPECT_EQ(web.MainPage.line(241), "</table>");
    EXPECT_EQ(web.MainPage.line(254), "</body>");
    EXPECT_EQ(web.MainPage.line(255), "</html>");
    // MainPage uses the last-index convention, so endIndex is 255 while 256 lines are served.
    EXPECT_EQ(web.MainPage.endIndex(), 255);
    EXPECT_EQ(servedLineCount(web.MainPage.served()), 256);
}

TEST(MainPage, CheckCatchesAPlaceholderThatMoved)
{
    WebTables web;
    web.build();
    // Marker 7's placeholder is written into marker 6's value line (index 104), so exactly one
    // check should fail.
    web.MainPage.setLine(web.BasicValueLines[6], "    BVar8");
    const QStringList problems = checkMainPage(web);
    ASSERT_EQ(problems.size(), 1);
    // The message starts with the marker name, its array position and the line it was checked at.
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("BasicValueLines[6] at line 104"))) << problems[0].toStdString();
}

TEST(MainPage, RewriteReplacesTheWholeLine)
{
    WebTables web;
    web.build();
    // Kept so the byte length before the rewrites can be compared with the length after them.
    const QByteArray before = web.MainPage.served();
    web.setMainLine(web.DateLine, QStringLiteral("14/03/2026 - 12:00:00 (Refresh = 1 sec.)"));
    // The unit is appended in parentheses, and '<', '&' and the Latin-1 byte stay as they are
    // instead of being HTML-escaped.
    web.setMainLine(web.BasicNameLines[0], MainPageText::nameWithUnit(QStringLiteral("AC <in> & \xB0"), QStringLiteral("V")));
    EXPECT_EQ(web.MainPage.line(36), "14/03/2026 - 12:00:00 (Refresh = 1 sec.)");
    EXPECT_EQ(web.MainPage.line(74), "AC <in> & \xB0 (V)");   // unescaped, Latin-1
    const QByteArray after = web.MainPage.served();
    EXPECT_EQ(servedLineCount(after), 256);
    EXPECT_FALSE(after.contains("23:20:25"));
    EXPECT_TRUE(after.contains("\n14/03/2026 - 12:00:00 (Refresh = 1 sec.)\n"));
    // Only the two rewritten lines change length, so the size drop equals the old placeholder
    // lengths minus the new texts; no line break is added or lost.
    EXPECT_EQ(before.size() - after.size(),
              QByteArray("01/01/2010 - 23:20:25    NameVar1").size() -
                  QByteArray("14/03/2026 - 12:00:00 (Refresh = 1 sec.)AC <in> & \xB0 (V)").size());
}

// Runs under TempDirTest because the test constructs a full TForm1 on a fake platform.
class MainPageForm : public TempDirTest {};

TEST_F(MainPageForm, FooterCarriesTheVersionAfterConstruction)
{
    FakePlatform fp;
    TForm1 form(fp.platform());
    // Construction replaces the footer placeholder at 246 with footer(Version), while the title
    // line at 7 keeps its template text.
    EXPECT_EQ(form.Web.MainPage.line(246), "Brackenmoor v. 3.4.2 - by DravonelSoft");
    EXPECT_EQ(MainPageText::footer(Version), form.Web.MainPage.line(246));
    EXPECT_EQ(form.Web.MainPage.line(7), "Brackenmoor Inverter Page - By DravonelSoftware");
}

TEST(MainPageText, LineBuilders)
{
    struct Refresh {
        int setting;
        const char* meta;   // content of the refresh meta; null for none
        const char* suffix;
    };
    // Settings 0 to 5 map to 1, 2, 3, 5, 10 and 60 seconds, and 6 means manual with no refresh
    // meta; out-of-range 7 and -1 fall back to the 1-second form.
    const Refresh cases[] = {
        {0, "1", " (Refresh = 1 sec.)"},    {1, "2", " (Refresh = 2 sec.)"},   {2, "3", " (Refresh = 3 sec.)"},
        {3, "5", " (Refresh = 5 sec.)"},    {4, "10", " (Refresh = 10 sec.)"}, {5, "60", " (Refresh = 60 sec.)"},
        {6, nullptr, " (Refresh = manually)"}, {7, "1", " (Refresh = 1 sec.)"}, {-1, "1", " (Refresh = 1 sec.)"},
    };
    const QByteArray language = "<meta http-equiv=\"Content-Language\" content=\"en-gb\">";
    for (const Refresh& c : cases) {
        // Without a refresh meta only the language meta is expected, with no trailing space.
        const QByteArray expected =
            c.meta ? language + " <meta http-equiv=\"refresh\" content=\"" + c.meta + "\">" : language;
        EXPECT_EQ(MainPageText::refreshMeta(c.setting), expected) << c.setting;
        EXPECT_EQ(MainPageText::refreshSuffix(c.setting), QString::fromLatin1(c.suffix)) << c.setting;
    }
    EXPECT_EQ(MainPageText::title(), "Brackenmoor");
    EXPECT_EQ(MainPageText::basicHeading(true),
              "<p align=\"center\"><font size=\"4\" color=\"#0000FF\">Basic information [PCM60X connected]</font></p>");
    // Colour and title switch together on the same line-down flag: red with a warning, otherwise
    // blue with the plain title.
    EXPECT_EQ(MainPageText::flowColor(true), "#FF0000");
    EXPECT_EQ(MainPageText::flowColor(false), "#0000FF");
    EXPECT_EQ(MainPageText::flowTitle(true), "Energy flow -- **WARNING** Line down --");
    EXPECT_EQ(MainPageText::flowTitle(false), "Energy flow");
    EXPECT_EQ(MainPageText::computedHeading(QStringLiteral("01/02/2024")),
              QStringLiteral("Computed values ( [A]..[B] from 01/02/2024 )"));
    EXPECT_EQ(MainPageText::withChargerValue(QStringLiteral("52.1"), QStringLiteral("52.3")), QStringLiteral("52.1[52.3]"));
}

TEST(WebLineTable, ServedFormOfLastIndexAndCountTables)
{
    const QVector<QByteArray> lines = {"a\tb", QByteArray("\xB0" "C"), ""};
    TWebLineTable last("Last", 5, TWebLineTable::EndKind::LastIndex);
    TWebLineTable count("Count", 5, TWebLineTable::EndKind::Count);
    ASSERT_TRUE(last.fill(lines));
    ASSERT_TRUE(count.fill(lines));
    // For three lines a LastIndex table reports the last index (2) and a Count table the count
    // (3).
    EXPECT_EQ(last.endIndex(), 2);
    EXPECT_EQ(count.endIndex(), 3);
    EXPECT_EQ(last.served(), QByteArray("a\tb\n\xB0" "C\n\n"));
    // The Count form adds one more '\n' for its empty end line; tabs and the 0xB0 byte pass
    // through unchanged.
    EXPECT_EQ(count.served(), QByteArray("a\tb\n\xB0" "C\n\n\n"));

    // A count table needs room for its empty end line.
    TWebLineTable full("Full", 3, TWebLineTable::EndKind::Count);
    // Three lines plus the empty end line need four slots, so a capacity-3 Count table rejects
    // them and fill returns false.
    EXPECT_FALSE(full.fill(lines));
    EXPECT_TRUE(full.fill({"x", "y"}));
    EXPECT_EQ(full.served(), QByteArray("x\ny\n\n"));
    // What was served before is never served again after a change.
    EXPECT_TRUE(full.fill({"z"}));
    // Refilling with fewer lines shrinks the output, so no stale "y" line survives.
    EXPECT_EQ(full.served(), QByteArray("z\n\n"));
    full.setLine(0, "w");
    EXPECT_EQ(full.served(), QByteArray("w\n\n"));
    TWebLineTable exact("Exact", 3, TWebLineTable::EndKind::LastIndex);
    // A LastIndex table has no end line, so capacity 3 holds exactly three lines.
    EXPECT_TRUE(exact.fill(lines));
}

TEST(WebLineTable, EveryTableServesItsFileWhole)
{
    WebTables web;
    web.build();
    struct Case {
        TWebLineTable* table;
        const char* file;
        TWebLineTable::EndKind kind;
        int capacity;
    };
    using K = TWebLineTable::EndKind;
    // Each table's expected end convention and capacity, with its content loaded from the ":/web/"
    // resources.
    const Case cases[] = {
        {&web.GraphicsPage, "graphics_page.html", K::LastIndex, 300},
        {&web.ChartScript, "chart.js", K::LastIndex, 1000},
        {&web.CanvasTextScript, "canvas.text.js", K::LastIndex, 495},
        {&web.ExCanvasScript, "excanvas_text.js", K::LastIndex, 1420},
        {&web.ChartGaugesScript, "chart-gauges.js", K::Count, 600},
        {&web.ChartExtrasScript, "chart-extras.js", K::Count, 60},
        {&web.GaugeTemplatesScript, "chart-gauge-templates.js", K::LastIndex, 310},
        {&web.GaugesPage, "gauges_page.html", K::Count, 300},
        {&web.DateFormatScript, "tee_date.js", K::Count, 150},
        {&web.HistoricalPage, "history_page.html", K::Count, 200},
        {&web.CommandsPage, "commands_page.html", K::Count, 200},
    };
    for (const Case& c : cases) {
        const QVector<QByteArray> lines = readContentLines(QStringLiteral(":/web/") + QLatin1String(c.file));
        ASSERT_FALSE(lines.isEmpty()) << c.file;
        EXPECT_EQ(c.table->endKind(), c.kind) << c.table->name();
        EXPECT_EQ(c.table->capacity(), c.capacity) << c.table->name();
        // The end index follows the convention: line count for Count tables, last index for
        // LastIndex tables.
        EXPECT_EQ(c.table->endIndex(), c.kind == K::Count ? lines.size() : lines.size() - 1) << c.table->name();
        // The file's lines, each with a line feed; a count table adds its empty end line.
        QByteArray expected;
        for (const QByteArray& l : lines) expected += l + '\n';
        if (c.kind == K::Count) expected += '\n';
        EXPECT_EQ(c.table->served(), expected) << c.table->name();
    }
    // Content files are Latin-1: the degree sign is one byte.
    EXPECT_TRUE(web.GaugesPage.served().contains("\"Inverter T \xB0" "C\""));
    // The main page's capacity of 500 leaves room beyond its 256 template lines.
    EXPECT_EQ(web.MainPage.capacity(), 500);
}

TEST(WebLineTable, ServingWhileALineIsRewrittenNeverTearsIt)
{
    TWebLineTable table("T", 4, TWebLineTable::EndKind::LastIndex);
    // The two contents differ in both byte and length, so a read mixing two writes shows up as
    // neither value.
    const QByteArray a(4000, 'a'), b(3000, 'b');
    table.fill({"head", a, "tail"});
    std::atomic<bool> stop{false};
    QThread* writer = QThread::create([&] {
        for (int i = 0; !stop; ++i) table.setLine(1, i % 2 ? a : b);
    });
    writer->start();
    for (int i = 0; i < 2000; ++i) {
        const QByteArray served = table.served();
        const QByteArray middle = served.split('\n').value(1);
        // Each served middle line must be wholly one version, so served() and setLine() must not
        // interleave within a line.
        ASSERT_TRUE(middle == a || middle == b) << "torn line of " << middle.size() << " bytes";
    }
    // The loop is stopped and the thread joined before deletion, because the lambda captures the
    // table and the flag by reference.
    stop = true;
    writer->wait();
    delete writer;
}

TEST(WebContent, SplitKeepsBytesAndDropsOnlyLineEnds)
{
    // A final '\n' adds no empty trailing line, but a doubled one does; "\r\n" is dropped as one
    // line end and an unterminated last line is kept.
    EXPECT_TRUE(splitContentLines("").isEmpty());
    EXPECT_EQ(splitContentLines("a\n"), (QVector<QByteArray>{"a"}));
    EXPECT_EQ(splitContentLines("a\n\n"), (QVector<QByteArray>{"a", ""}));
    EXPECT_EQ(splitContentLines("\tx\r\n\xB0y"), (QVector<QByteArray>{"\tx", "\xB0y"}));
    // A missing resource throws instead of yielding an empty list.
    EXPECT_THROW(readContentLines(QStringLiteral(":/web/no_such_file")), std::runtime_error);
}
