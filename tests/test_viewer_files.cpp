/*
 * Checks how the viewer writes and reads its data. The text form puts x1 y1 x2 y2 of both sets on
 * each line with six fixed decimals; the clipboard form alternates the sets line by line; the
 * chart file is checked by round trip and by refusing edited copies. The TGview tests drive the
 * save, load, clipboard and print handlers through FakeDialogs, which picks names and a PDF
 * printer, and FakePrompt, which answers and records message boxes. ViewerModel is used alone
 * where no window is needed, and the last test renders the exported SVG pictures to check that the
 * series stay inside the plot.
 */
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QSvgRenderer>
#include <cmath>
#include <clocale>
#include <gtest/gtest.h>

#include "support/fakes.h"
#include "support/test_env.h"
#include "core/datetime.h"
#include "viewer/chart_canvas.h"
#include "viewer/chart_file.h"
#include "viewer/data_text.h"
#include "viewer/gview.h"
#include "viewer/viewer_dialogs.h"

namespace {

// Answers the viewer's dialogs with names and printer set-ups given by the test.
class FakeDialogs : public ViewerDialogs {
public:
    // These are the names the save and open dialogs hand back, and an empty one stands for a
    // cancelled dialog. With openName empty, LoadChartFile with no path returns false and shows no
    // box.
    QString saveName, openName;
    QString pdfPath;   // empty: the print dialog is cancelled
    int copies = 1;
    // Each folder a dialog opened in, so tests can check the start folder and whether a name was
    // asked for at all.
    QStringList folders;
    QString saveFileName(QWidget*, const QString& folder, const QString&, const QString&) override
    {
        folders << folder;
        return saveName;
    }
    QString openFileName(QWidget*, const QString& folder, const QString&, const QString&) override
    {
        folders << folder;
        return openName;
    }
    // Sends printing to a PDF file the test can read. An empty pdfPath returns false, as a
    // cancelled dialog would.
    bool choosePrinter(QWidget*, QPrinter& printer) override
    {
        if (pdfPath.isEmpty()) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
        printer.setCopyCount(copies);
        return true;
    }
};

// Builds a TGview in TempDirTest's folder with two series named Test1 and Test2; these names show
// up in messages and in the chart file's series titles. Relative names given to writeFile are read
// back through path(), so the tests rely on the current folder being that temporary one.
class ViewerFiles : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        viewer = std::make_unique<TGview>(&prompt);
        viewer->setDialogs(&dialogs);
        viewer->SetSeries(QColor(0, 0x80, 0), QStringLiteral("Test1"), QColor(0xFF, 0, 0), QStringLiteral("Test2"));
    }
    void TearDown() override
    {
        viewer.reset();
        TempDirTest::TearDown();
    }
    FakePrompt prompt;
    FakeDialogs dialogs;
    std::unique_ptr<TGview> viewer;
};

} // namespace

// Both the Qt default locale and the C numeric locale are set to German, which writes a decimal
// comma, yet the output keeps the dot and six decimals. 0.0000004 rounds to 0.000000, and the
// reader also takes fewer decimals, as in 0.5 and 7.
TEST(ViewerText, FixedSixDecimalsWhateverTheLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");   // where the machine has it
    ChartSeries a, b;
    a.add(2.5, -1);
    b.add(0.0000004, 1234567.25);
    EXPECT_EQ(formatDataText(a, b).text, QByteArray("2.500000 -1.000000 0.000000 1234567.250000\r\n"));
    const DataTextRead r = parseDataText("2.500000 -1.000000 0.5 7\r\n");
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].x1, 2.5);
    EXPECT_EQ(r.groups[0].y2, 7);
    // Both locales are put back, so later tests format as before.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(before);
}

// A line holds one pair of each set, so a set with fewer points fills the remaining lines with its
// last pair repeated, and reading drops such a repeat. Writing refuses when exactly one set is
// empty and reports that set's number, 1 or 2, in emptySet. Two empty sets write nothing with
// emptySet 0. Every case comes back unchanged except the last, whose own repeated pair is taken
// for filler.
TEST(ViewerText, RoundTripOfTheFourColumnForm)
{
    using Pairs = std::vector<std::pair<double, double>>;
    struct Case {
        const char* name;
        Pairs first, second;
        int emptySet = 0;
        Pairs firstBack = {};   // what comes back where the form cannot carry the set
    };
    const Pairs three = {{1, 20}, {2, 21}, {3, 22}};
    const std::vector<Case> cases = {
        {"both empty", {}, {}},
        {"a single point each", {{1, 10}}, {{1, 20}}},
        {"equal counts", {{1, 10}, {2, 11}, {3, 12}}, three},
        {"second shorter", {{1, 10}, {2, 11}, {3, 12}}, {{1, 20}}},
        {"first shorter", {{1, 10}}, three},
        {"interior duplicate pair", {{1, 10}, {2, 11}, {2, 11}, {3, 12}}, {{1, 20}, {2, 21}, {3, 22}, {4, 23}}},
        {"equal X, other values", {{1, 10}, {1, 11}, {2, 12}}, three},
        {"duplicate inside the shorter set", {{1, 10}, {1, 10}, {2, 11}}, {{1, 20}, {2, 21}, {3, 22}, {4, 23}}},
        {"duplicate at the end of the longer set", {{1, 10}, {2, 11}, {2, 11}}, {{1, 20}}},
        {"both end in a duplicate", {{1, 10}, {2, 11}, {2, 11}}, {{1, 20}, {2, 21}, {2, 21}}},
        {"one set empty", {{1, 10}, {2, 11}}, {}, 2},
        {"first set empty", {}, {{1, 20}}, 1},
        // Not carried: the shorter set's own last pair repeated is read as its filler.
        {"the shorter set ends in a duplicate", {{1, 10}, {1, 10}}, three, 0, {{1, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartSeries a, b;
        for (const auto& [x, y] : c.first) a.add(x, y);
        for (const auto& [x, y] : c.second) b.add(x, y);
        const DataTextWrite written = formatDataText(a, b);
        EXPECT_EQ(written.emptySet, c.emptySet);
        if (c.emptySet != 0) {
            EXPECT_TRUE(written.text.isEmpty());
            continue;
        }
        // One line per point of the longer set.
        EXPECT_EQ(written.text.count('\n'), qsizetype(std::max(c.first.size(), c.second.size())));
        ViewerModel m(nullptr);
        m.LoadGroups(parseDataText(written.text).groups);
        const auto back = [](const ChartSeries& s) {
            Pairs p;
            for (const ChartPoint& q : s.points()) p.emplace_back(q.x, q.y);
            return p;
        };
        EXPECT_EQ(back(m.chart.firstPoints()), c.firstBack.empty() ? c.first : c.firstBack);
        EXPECT_EQ(back(m.chart.secondPoints()), c.second);
    }
    EXPECT_EQ(emptySetMessage(2, QStringLiteral("Test2")),
              QStringLiteral("The second data set (Test2) has no point. A text file holds a point of each data set "
                             "on every line, so nothing was written."));
}

namespace {
// An endless text of groups that counts what was read from it.
class EndlessGroups : public QIODevice {
public:
    // Opened read-only at construction, so parseDataText can read from it at once.
    EndlessGroups() { open(QIODevice::ReadOnly); }
    // As a sequential device, it gives the reader no size, so the reader must stop on its own.
    bool isSequential() const override { return true; }
    // Bytes handed out so far; this count also places the next read within the line.
    qint64 served = 0;

protected:
    // Fills every requested byte and never reports an end. Byte i of a read is line[(served + i)
    // modulo the line's length without its terminating zero], so each read continues where the
    // last one stopped.
    qint64 readData(char* data, qint64 max) override
    {
        static const char line[] = "45000.000000 1.000000 45000.000000 2.000000\r\n";
        for (qint64 i = 0; i < max; ++i) data[i] = line[(served + i) % (sizeof(line) - 1)];
        served += max;
        return max;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
};
} // namespace

// The line is 45 bytes, so the bound checked below lets the reader take at most 10000 lines beyond
// kMaxSeriesPoints. The cap itself gives exactly kMaxSeriesPoints groups with stoppedEarly set.
TEST(ViewerText, ReadingEndsAtThePointCap)
{
    EndlessGroups endless;
    const DataTextRead r = parseDataText(endless);
    EXPECT_EQ(r.groups.size(), size_t(kMaxSeriesPoints));
    EXPECT_TRUE(r.stoppedEarly);
    EXPECT_LT(endless.served, 45ll * (kMaxSeriesPoints + 10000));   // not much read past the cap
    // A token without end is no number.
    const DataTextRead longToken = parseDataText("1 2 3 4 " + QByteArray(100000, '7'));
    // The four numbers before the long token still form one group.
    EXPECT_EQ(longToken.groups.size(), 1u);
    EXPECT_TRUE(longToken.stoppedEarly);
}

// A group may run over lines, and tabs, blank lines and a missing final newline are accepted.
// Three numbers at the end, nan, inf, an overflowing 1e999 or a word stop the reading with
// stoppedEarly set. Groups before the bad token are kept, and the group holding it is dropped
// whole, so "1 2 3 inf" gives none. Empty text gives no group and no stop.
TEST(ViewerText, ReadingStopsAtAnIncompleteOrNonFiniteGroup)
{
    struct Case {
        const char* name;
        QByteArray text;
        size_t groups;
        bool stopped;
    };
    for (const Case& c : {Case{"three numbers last", "1 2 3 4\n5 6 7\n", 1, true},
                          Case{"a group over two lines", "1 2\n3 4\n", 1, false},
                          Case{"tabs and blank lines", "1\t2\t3\t4\r\n\r\n5 6 7 8", 2, false},
                          Case{"nan", "1 2 3 4\nnan 6 7 8\n9 10 11 12\n", 1, true},
                          Case{"inf", "1 2 3 inf\n", 0, true},
                          Case{"overflow", "1 2 3 4\n1e999 6 7 8\n", 1, true},
                          Case{"a word", "1 2 3 4 five 6 7 8", 1, true},
                          Case{"empty", "", 0, false}}) {
        SCOPED_TRACE(c.name);
        const DataTextRead r = parseDataText(c.text);
        EXPECT_EQ(r.groups.size(), c.groups);
        EXPECT_EQ(r.stoppedEarly, c.stopped);
    }
}

// The arguments are the x and y of the first set, then of the second. Each index gives a line from
// the first set and then one from the second, with a tab between and LF after; empty sets give
// empty bytes.
TEST(ViewerText, ClipboardLinesAlternateBetweenTheSets)
{
    const QByteArray text = formatClipboardText({1, 2}, {10, 11}, {1, 2}, {20, 21});
    EXPECT_EQ(text, QByteArray("1.000000\t10.000000\n1.000000\t20.000000\n2.000000\t11.000000\n2.000000\t21.000000\n"));
    EXPECT_EQ(formatClipboardText({}, {}, {}, {}), QByteArray());
}

// Writes a chart, reads it back and compares titles, axes and every point of the four series. It
// then writes the result again and expects the same bytes.
TEST(ViewerChartFile, RoundTripAndWholeFileChecks)
{
    ViewerModel m(nullptr);
    m.SetTitles(QStringLiteral("Watt"), QStringLiteral("Solar Data"), QString(), QStringLiteral("foot with blanks %"));
    m.SetSeries(QColor(0, 0x80, 0), QStringLiteral("Test1"), QColor(0xFF, 0, 0), QStringLiteral("Test2"));
    // Five points 1/96 of a day apart in x; their labels are compared below as well.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(m.AddPoint(45000 + i / 96.0, 100.125 * i, 45000 + i / 96.0, 1.0 / 3 + i));
    m.SetFitMethod(3);
    const QByteArray bytes = writeChartFile(m.chart);
    const ChartFileRead r = readChartFile(bytes);
    ASSERT_TRUE(r.chart) << r.error.toStdString();
    const ChartModel& c = *r.chart;
    EXPECT_EQ(c.title, QStringLiteral("Solar Data"));
    EXPECT_EQ(c.foot, QStringLiteral("foot with blanks %"));
    EXPECT_EQ(c.left.title, QStringLiteral("Watt"));
    EXPECT_EQ(c.right.title, QStringLiteral("LogTollbrake.$1964"));
    EXPECT_FALSE(c.right.titleVisible);
    EXPECT_EQ(c.bottom.minimum, m.chart.bottom.minimum);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ChartSeries &a = m.chart.series[size_t(i)], &b = c.series[size_t(i)];
        EXPECT_EQ(a.title, b.title);
        EXPECT_EQ(a.colour, b.colour);
        EXPECT_EQ(a.active, b.active);
        ASSERT_EQ(a.count(), b.count());
        for (int k = 0; k < a.count(); ++k) {
            EXPECT_EQ(a.x(k), b.x(k));
            EXPECT_EQ(a.y(k), b.y(k));
            EXPECT_EQ(a.points()[size_t(k)].label, b.points()[size_t(k)].label);
        }
    }
    EXPECT_EQ(writeChartFile(c), bytes);
    // A file converted elsewhere to CR LF or a CR alone reads as the same chart.
    for (const char* end : {"\r\n", "\r"}) {
        SCOPED_TRACE(QByteArray(end).toHex().toStdString());
        // Every LF replaced by CR LF or by CR must still read, and writing it again gives back the
        // original LF bytes.
        const ChartFileRead converted = readChartFile(QByteArray(bytes).replace("\n", end));
        ASSERT_TRUE(converted.chart) << converted.error.toStdString();
        EXPECT_EQ(writeChartFile(*converted.chart), bytes);
    }

    // Anything off refuses the whole file.
    struct Bad {
        const char* name;
        QByteArray from, to;
    };
    const QByteArray firstPoint = "p 45000 0 20000000 '32768\n";
    // The point edits below only apply if this line is really in the file.
    ASSERT_TRUE(bytes.contains(firstPoint));
    for (const Bad& b : {Bad{"version", "BrackenmoorChart 1", "BrackenmoorChart 2"},
                         Bad{"count too high", "bar 1 0 15 #008000 5 ", "bar 1 0 15 #008000 6 "},
                         Bad{"count too low", "bar 1 0 15 #008000 5 ", "bar 1 0 15 #008000 4 "},
                         Bad{"not finite", firstPoint, "p 45000 nan 20000000 '32768\n"},
                         Bad{"overflow", firstPoint, "p 1e999 0 20000000 '32768\n"},
                         Bad{"x order", firstPoint, "p 45999 0 20000000 '32768\n"},
                         Bad{"roles", "series 1 bar", "series 1 line"},
                         Bad{"series order", "series 1 bar", "series 3 bar"},
                         Bad{"colour", "#008000", "#00800"},
                         Bad{"trailing", "end\n", "end\nmore\n"},
                         Bad{"cut short", "end\n", ""},
                         Bad{"huge count", "bar 1 0 15 #008000 5 ", "bar 1 0 15 #008000 99999999999 "}}) {
        // Each case replaces the first occurrence of from with to: a wrong version, a point count
        // off by one or far too large, nan or 1e999, an x out of order, changed series roles or
        // order, a short colour, data after end, or no end. The reader must refuse each one with
        // an error text and no chart.
        SCOPED_TRACE(b.name);
        QByteArray broken = bytes;
        const qsizetype at = broken.indexOf(b.from);
        ASSERT_GE(at, 0);
        broken.replace(at, b.from.size(), b.to);
        const ChartFileRead bad = readChartFile(broken);
        EXPECT_FALSE(bad.chart);
        EXPECT_FALSE(bad.error.isEmpty());
    }
    EXPECT_FALSE(readChartFile(QByteArray()).chart);
}

// Each kind of text in a written file is replaced first by one of exactly kMaxChartTextLength
// characters, then by one a character longer. The first must read; the second must be refused by
// LoadChartFile with one box while the chart shown is kept.
TEST_F(ViewerFiles, TextsInAChartFileAreBounded)
{
    viewer->SetTitles(QStringLiteral("Watt"), QStringLiteral("Solar Data"), QStringLiteral("Time"), QStringLiteral("Foot"));
    ASSERT_TRUE(viewer->AddPoint(45000, 1, 45000, 2));
    const QByteArray bytes = writeChartFile(viewer->model().chart);
    // Each kind of text, at the bound and one character over it; a character
    // of two UTF-8 bytes counts as one.
    const QByteArray atBound = '\'' + QByteArray(kMaxChartTextLength - 1, 'x') + "%C3%A9";
    const QByteArray over = '\'' + QByteArray(kMaxChartTextLength + 1, 'x');
    struct Place {
        const char* name;
        QByteArray text;   // as it stands in the file
    };
    for (const Place& p : {Place{"chart title", "title 'Solar%20Data\n"}, Place{"foot", "foot 'Foot\n"},
                           Place{"axis title", " 'Watt\n"}, Place{"series title", " 'Test1%20points\n"},
                           Place{"point label", " '32768\n"}}) {
        SCOPED_TRACE(p.name);
        const qsizetype at = bytes.indexOf(p.text);
        ASSERT_GE(at, 0);
        // quote is where the text starts, and with() replaces from there up to, but not including,
        // the line's final newline. For "foot 'Foot\n" found at position a, the quote is at a + 5
        // and 11 - 1 - 5 = 5 bytes, "'Foot", are replaced.
        const qsizetype quote = at + p.text.indexOf('\'');
        const auto with = [&](const QByteArray& text) {
            return QByteArray(bytes).replace(quote, at + p.text.size() - 1 - quote, text);
        };
        const ChartFileRead fits = readChartFile(with(atBound));
        ASSERT_TRUE(fits.chart) << fits.error.toStdString();
        // The viewer refuses the file with a message and keeps its chart.
        QFile f(path(QStringLiteral("long.tee")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(with(over));
        f.close();
        prompt.boxes.clear();
        EXPECT_FALSE(viewer->LoadChartFile(f.fileName()));
        ASSERT_EQ(prompt.boxes.size(), 1u);
        EXPECT_TRUE(prompt.boxes[0].text.endsWith(QStringLiteral(": a text is longer than 4096 characters.")))
            << prompt.boxes[0].text.toStdString();
        EXPECT_EQ(viewer->chartTitle(), QStringLiteral("Solar Data"));
    }
    // A longer title given to the viewer is saved cut to the bound, so the file reads back.
    viewer->SetTitles(QStringLiteral("Watt"), QString(50000, QLatin1Char('t')), QString(), QString());
    const ChartFileRead back = readChartFile(writeChartFile(viewer->model().chart));
    ASSERT_TRUE(back.chart) << back.error.toStdString();
    EXPECT_EQ(back.chart->title, QString(kMaxChartTextLength, QLatin1Char('t')));
}

// With a file already there, Cancel leaves its bytes unchanged and shows one overwrite question;
// the save dialog opened in the current folder. Ok writes the file with the chart header, and the
// folder then holds only that file.
TEST_F(ViewerFiles, SaveAsksBeforeReplacingAndWritesAtomically)
{
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(viewer->AddPoint(45000 + i, i, 45000 + i, 2 * i));
    dialogs.saveName = path(QStringLiteral("chart.tee"));
    writeFile(dialogs.saveName, "old");
    prompt.answers = {PromptAnswer::Cancel};
    viewer->Save1Click();
    EXPECT_EQ(readAll(dialogs.saveName), QByteArray("old"));
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].text, QStringLiteral("File already exist. Overwrite?"));
    EXPECT_EQ(prompt.boxes[0].caption, QStringLiteral("Tessariscope"));
    EXPECT_EQ(dialogs.folders.value(0), QDir::currentPath());

    prompt.answers = {PromptAnswer::Ok};
    viewer->Save1Click();
    EXPECT_TRUE(readAll(dialogs.saveName).startsWith("BrackenmoorChart 1\n"));
    EXPECT_EQ(QDir().entryList(QDir::Files), QStringList{QStringLiteral("chart.tee")});   // no temporary left

    // Read back into a viewer that shows other data.
    TGview other(&prompt);
    other.setDialogs(&dialogs);
    ASSERT_TRUE(other.AddPoint(1, 1, 1, 1));
    // The loading viewer already shows a point of its own; after loading, it shows exactly the
    // file's three points and both series.
    ASSERT_TRUE(other.LoadChartFile(path(QStringLiteral("chart"))));   // ".tee" added
    EXPECT_EQ(other.model().chart.firstPoints().count(), 3);
    EXPECT_TRUE(other.model().TwoSeries);
    EXPECT_TRUE(other.model().chart.secondPoints().active);
    EXPECT_EQ(other.model().PointCountText, QStringLiteral("Pts = 3"));
    EXPECT_EQ(other.model().SeriesColor1, QColor(0, 0x80, 0));

    // A broken chart file: a message, and the viewer keeps what it shows.
    writeFile(QStringLiteral("broken.tee"), readAll(dialogs.saveName).replace("end\n", ""));
    prompt.boxes.clear();
    // Each failed load, of a broken or a missing file, adds one box and keeps the chart; a
    // cancelled open dialog adds none.
    EXPECT_FALSE(other.LoadChartFile(path(QStringLiteral("broken.tee"))));
    EXPECT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(other.model().chart.firstPoints().count(), 3);
    EXPECT_FALSE(other.LoadChartFile(path(QStringLiteral("missing.tee"))));
    EXPECT_EQ(prompt.boxes.size(), 2u);
    dialogs.openName.clear();
    EXPECT_FALSE(other.LoadChartFile(QString()));   // dialog cancelled
    EXPECT_EQ(prompt.boxes.size(), 2u);
}

// Saving as text writes the four-column text and an SVG picture named with ".svg" added. Points
// added in descending x come out ascending, so the first line holds x 45001.
TEST_F(ViewerFiles, TextFileWithPictureAndReadBack)
{
    for (int i = 3; i >= 1; --i) ASSERT_TRUE(viewer->AddPoint(45000 + i, 10 * i, 45000 + i, 0.5 * i));
    dialogs.saveName = path(QStringLiteral("data.txt"));
    viewer->Saveastext1Click();
    const QByteArray text = readAll(dialogs.saveName);
    EXPECT_EQ(text.count('\n'), 3);
    EXPECT_TRUE(text.startsWith("45001.000000 10.000000 45001.000000 0.500000\r\n"));
    EXPECT_TRUE(readAll(dialogs.saveName + QStringLiteral(".svg")).contains("<svg"));
    EXPECT_TRUE(prompt.boxes.empty());

    // Overwrite answered Cancel writes nothing.
    const QByteArray before = readAll(dialogs.saveName);
    ASSERT_TRUE(viewer->AddPoint(45010, 1, 45010, 1));
    prompt.answers = {PromptAnswer::Cancel};
    viewer->Saveastext1Click();
    EXPECT_EQ(readAll(dialogs.saveName), before);

    // Lines in descending X come back in ascending X.
    writeFile(QStringLiteral("down.txt"), "3 30 3 1\n2 20 2 1.5\n1 10 1 2\n");
    TGview other(&prompt);
    other.setDialogs(&dialogs);
    ASSERT_TRUE(other.LoadTextFile(path(QStringLiteral("down.txt"))));
    const ChartSeries& s = other.model().chart.firstPoints();
    ASSERT_EQ(s.count(), 3);
    EXPECT_EQ(s.x(0), 1);
    EXPECT_EQ(s.y(2), 30);
    EXPECT_EQ(other.model().PointCountText, QStringLiteral("Pt = 3"));
    ASSERT_TRUE(other.LoadTextFile(dialogs.saveName));
    EXPECT_EQ(other.model().chart.secondPoints().count(), 3);

    // An empty file: all four series empty, only the first point series shown.
    writeFile(QStringLiteral("empty.txt"), "");
    ASSERT_TRUE(other.LoadTextFile(path(QStringLiteral("empty.txt"))));
    EXPECT_EQ(other.model().chart.firstPoints().count(), 0);
    EXPECT_FALSE(other.model().TwoSeries);
    EXPECT_TRUE(other.model().chart.firstPoints().active);
    EXPECT_FALSE(other.model().chart.secondPoints().active);
    EXPECT_EQ(other.model().PointsLastIndex, -1);

    // A file that cannot be read or written: a message, nothing changed.
    ASSERT_TRUE(other.LoadTextFile(path(QStringLiteral("down.txt"))));
    // Boxes are cleared here, so the two counted below are the failed load and the failed save;
    // the failed save also writes no picture.
    prompt.boxes.clear();
    EXPECT_FALSE(other.LoadTextFile(path(QStringLiteral("nowhere.txt"))));
    EXPECT_EQ(other.model().chart.firstPoints().count(), 3);
    dialogs.saveName = path(QStringLiteral("no/such/folder/x.txt"));
    viewer->Saveastext1Click();
    EXPECT_EQ(prompt.boxes.size(), 2u);
    EXPECT_FALSE(QFile::exists(dialogs.saveName + QStringLiteral(".svg")));
}

TEST_F(ViewerFiles, ClipboardAndPrinting)
{
    ASSERT_TRUE(viewer->AddPoint(1, 10, 1, 20));
    viewer->SaveTextinclipboard1Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1.000000\t10.000000\n1.000000\t20.000000\n"));
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].text, QStringLiteral("Text data saved in clipboard."));
    viewer->Saveclipboard1Click();
    EXPECT_EQ(prompt.boxes.back().text, QStringLiteral("Graphics saved in Windows Clipboard."));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasImage());

    // Printing: on white, the screen's background back afterwards, also when it fails.
    dialogs.pdfPath = path(QStringLiteral("chart.pdf"));
    dialogs.copies = 2;
    viewer->Print1Click();
    EXPECT_TRUE(readAll(dialogs.pdfPath).startsWith("%PDF"));
    EXPECT_EQ(viewer->model().chart.background, QColor(Qt::black));
    const size_t boxes = prompt.boxes.size();
    dialogs.pdfPath = path(QStringLiteral("no/such/folder/chart.pdf"));
    viewer->Print1Click();
    EXPECT_EQ(prompt.boxes.size(), boxes + 1);
    EXPECT_EQ(viewer->model().chart.background, QColor(Qt::black));
}

// Once DeletePoint has emptied the second set, saving as text writes neither file and shows the
// empty-set message before any name is asked for. Copying text leaves the clipboard as it was and
// shows the same message.
TEST_F(ViewerFiles, AnEmptiedSetIsNotSavedAsText)
{
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(viewer->AddPoint(45000 + i, 10 * i, 45000 + i, i));
    // The point dialog empties the second set.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(viewer->model().DeletePoint(ChartModel::SecondPoints, 0));
    dialogs.saveName = path(QStringLiteral("data.txt"));
    viewer->Saveastext1Click();
    EXPECT_FALSE(QFile::exists(dialogs.saveName));
    EXPECT_FALSE(QFile::exists(dialogs.saveName + QStringLiteral(".svg")));
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].text, emptySetMessage(2, QStringLiteral("Test2")));
    EXPECT_TRUE(dialogs.folders.isEmpty());   // no name asked for
    // The clipboard export neither invents the set's points.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    viewer->SaveTextinclipboard1Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    ASSERT_EQ(prompt.boxes.size(), 2u);
    EXPECT_EQ(prompt.boxes[1].text, emptySetMessage(2, QStringLiteral("Test2")));
}

// Forty lines are loaded once through LoadGroups and once point by point through AddPoint, with
// the same window start. Points, labels, window state, bottom axis range and count text must
// match.
TEST_F(ViewerFiles, BulkLoadCountsAsAddingOneByOne)
{
    // Lines out of order, equal X, a filler run, and a window start in use.
    QByteArray text;
    for (int i = 0; i < 40; ++i) {
        // x = (i * 7) % 23 gives 0, 7, 14, 21, 5, … and repeats after 23 lines (i = 23 gives 0
        // again), so the x values are out of order and some are equal. The second set's x % 5
        // repeats even more often.
        const int x = (i * 7) % 23;
        text += QByteArray::number(x) + ' ' + QByteArray::number(i) + ' ' + QByteArray::number(x % 5) + ' ' +
                QByteArray::number(i % 3) + '\n';
    }
    const std::vector<DataGroup> groups = parseDataText(text).groups;
    ViewerModel bulk(nullptr), single(nullptr);
    for (ViewerModel* m : {&bulk, &single}) m->SetWindowStart(3, 2.0);
    bulk.LoadGroups(groups);
    for (const DataGroup& g : groups) {
        ASSERT_TRUE(g.has1 && g.has2);
        ASSERT_TRUE(single.AddPoint(g.x1, g.y1, g.x2, g.y2));
    }
    for (int k : {int(ChartModel::FirstPoints), int(ChartModel::SecondPoints)}) {
        const auto& a = bulk.chart.series[size_t(k)].points();
        const auto& b = single.chart.series[size_t(k)].points();
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].x, b[i].x);
            EXPECT_EQ(a[i].y, b[i].y) << i;   // equal X keep the file's order
            EXPECT_EQ(a[i].label, b[i].label);
        }
    }
    EXPECT_EQ(bulk.WindowStartCount, single.WindowStartCount);
    EXPECT_EQ(bulk.WindowStart, single.WindowStart);
    EXPECT_EQ(bulk.chart.bottom.minimum, single.chart.bottom.minimum);
    EXPECT_EQ(bulk.chart.bottom.maximum, single.chart.bottom.maximum);
    EXPECT_EQ(bulk.PointCountText, single.PointCountText);
}

// Lines are written with x falling one minute, 1/1440 of a day, apart. Loading them must take
// under five seconds of this thread's CPU time and give a sorted series of kMaxSeriesPoints
// points, with the bottom axis ending at the largest x.
TEST_F(ViewerFiles, TwoHundredThousandPointsInDescendingX)
{
    QByteArray text;
    // Each line is 45 bytes, so 48 per line leaves room.
    text.reserve(kMaxSeriesPoints * 48);
    for (int i = kMaxSeriesPoints; i > 0; --i) {
        const QByteArray x = fixed6(45000 + i / 1440.0);
        text += x + " 1.000000 " + x + " 2.000000\r\n";
    }
    writeFile(QStringLiteral("down.txt"), text);
    const qint64 cpuBefore = threadCpuMs();
    ASSERT_TRUE(viewer->LoadTextFile(path(QStringLiteral("down.txt"))));
    EXPECT_LT(threadCpuMs() - cpuBefore, 5000);   // one point at a time at the front took minutes
    const ChartSeries& s = viewer->model().chart.firstPoints();
    ASSERT_EQ(s.count(), kMaxSeriesPoints);
    EXPECT_TRUE(std::is_sorted(s.points().begin(), s.points().end(),
                               [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; }));
    EXPECT_EQ(viewer->model().PointCountText, QStringLiteral("Pt = 200000"));
    EXPECT_EQ(viewer->model().chart.bottom.maximum, s.x(kMaxSeriesPoints - 1));
}

namespace {

// A pixel of one of the two series' colours (green and red, lighter or
// darker as the bars' shading makes them); the chart's own parts are grey,
// white, black or the marks' pale yellow.
bool seriesPixel(QRgb px)
{
    // Pixels with HSV saturation below 120 or value below 60 are rejected, which removes greys,
    // white and black. Of the rest, hue 100 to 140 counts as green and hue within 12 of 0 as red.
    // QColor(0, 0x80, 0) passes with hue 120, saturation 255 and value 128, and QColor(0xFF, 0, 0)
    // passes with hue 0.
    const QColor c = QColor::fromRgb(px);
    if (c.hsvSaturation() < 120 || c.value() < 60) return false;
    const int h = c.hsvHue();
    return (h >= 100 && h <= 140) || h <= 12 || h >= 348;
}

struct SeriesPixels {
    int inside = 0;
    QStringList outside;   // the first few found, as "x,y"
};

// Renders an SVG picture of the canvas and sorts its series pixels by the
// plot rectangle; the legend, which shows the series' colours, is left out.
SeriesPixels seriesPixelsOf(const QByteArray& svg, ChartCanvas& canvas)
{
    SeriesPixels out;
    QSvgRenderer renderer(svg);
    // An unreadable SVG becomes an outside entry, so the caller's check for an empty list fails
    // and shows that text.
    if (!renderer.isValid()) {
        out.outside << QStringLiteral("no picture");
        return out;
    }
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
    // A black fill behind the picture makes transparent parts fail seriesPixel on value.
    image.fill(Qt::black);
    QPainter p(&image);
    renderer.render(&p);
    p.end();
    // The picture maps the chart's scene rectangle onto its whole size.
    const QRectF scene = canvas.chart()->sceneBoundingRect();
    // Scale from scene units to picture pixels, separately in x and y.
    const double sx = image.width() / scene.width(), sy = image.height() / scene.height();
    const auto toPicture = [&](const QRectF& r) {
        return QRectF((r.left() - scene.left()) * sx, (r.top() - scene.top()) * sy, r.width() * sx, r.height() * sy);
    };
    // One pixel of give for the plot edge's antialiased column.
    const QRect plot = toPicture(canvas.chart()->mapRectToScene(canvas.mapper().plot)).toAlignedRect().adjusted(-1, -1, 1, 1);
    const QRectF legend = toPicture(canvas.chart()->legend()->sceneBoundingRect());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (!seriesPixel(image.pixel(x, y))) continue;
            // Outside the plot, pixels are skipped as legend only while the legend is visible,
            // tested at the pixel's centre. Only the first five other pixels are kept as text.
            if (plot.contains(x, y)) ++out.inside;
            else if (!(canvas.chart()->legend()->isVisible() && legend.contains(QPointF(x + 0.5, y + 0.5))) &&
                     out.outside.size() < 5)
                out.outside << QStringLiteral("%1,%2").arg(x).arg(y);
        }
    return out;
}

} // namespace

// The SVG picture beside a text file and on the clipboard shows what the
// window shows: lines and bars end at the plot's edge, in the default view
// (the last points of a longer line), zoomed into the bars' middle, and with
// the marks on white.
TEST_F(ViewerFiles, PicturesAreCutAtThePlot)
{
    const double day = dt::fromDate(QDate(2026, 6, 21));
    // The points are 24 samples 20 minutes apart from 06:00. The first set follows a sine bump
    // with a wobble, and the second varies around 600.
    for (int i = 0; i < 24; ++i) {
        const double t = day + (6.0 + i / 3.0) / 24.0;
        const double sun = std::max(0.0, std::sin((i / 3.0) / 12.0 * M_PI));
        ASSERT_TRUE(viewer->AddPoint(t, 2400 * sun + 80 * std::sin(i * 1.7), t, 600 + 250 * std::cos(i * 0.6)));
    }
    viewer->model().SetFitMethod(1);
    viewer->model().ShowLastPoints();
    viewer->resize(921, 506);
    viewer->show();
    // Waits for the window's layout, so the plot rectangle that the pictures are compared with has
    // a real size.
    ASSERT_TRUE(waitUntil([&] { return viewer->canvas()->mapper().plot.width() > 300; }));
    const struct {
        const char* view;
        std::function<void(ViewerModel&)> set;
    } views[] = {
        {"last points", [](ViewerModel&) {}},
        {"zoomed into the bars", [](ViewerModel& m) { m.chart.left.setMinMax(700, 1400); }},
        {"marks on white",
         [](ViewerModel& m) {
             m.ToggleWhiteBackground();
             m.ToggleMarker();
             m.ShowLastPoints();
             m.chart.left.setMinMax(0, 1800);
         }},
    };
    dialogs.saveName = path(QStringLiteral("data.txt"));
    for (const auto& v : views) {
        v.set(viewer->model());
        viewer->canvas()->refreshNow();
        // The old text file is removed, so saving does not stop on the overwrite question.
        QFile::remove(dialogs.saveName);
        viewer->Saveastext1Click();
        viewer->Saveclipboard1Click();
        const QByteArray pictures[] = {readAll(dialogs.saveName + QStringLiteral(".svg")),
                                       QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/svg+xml"))};
        // Both the SVG beside the text file and the one on the clipboard must show no series pixel
        // outside the plot and more than 2000 inside.
        for (const QByteArray& svg : pictures) {
            const SeriesPixels px = seriesPixelsOf(svg, *viewer->canvas());
            EXPECT_EQ(px.outside.join(QLatin1Char(' ')).toStdString(), "") << v.view;
            EXPECT_GT(px.inside, 2000) << v.view;
        }
    }
}
