// The history pages: a past day read back from its two CSV logs.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "support/web_form_test.h"

namespace {

// Fixture for the history routes. On top of WebFormTest it sets the history page text and writes
// CSV logs under the relative Log folder, in the year/month/day layout the loader reads, with day
// and month not zero padded.
class WebHistory : public WebFormTest {
protected:
    void SetUp() override
    {
        WebFormTest::SetUp();
        // The page is set to the single line "hist", so the reply to a posted date can be pinned
        // whole: APostedDateLoadsItsLogs expects "hist\n\n".
        form->Web.HistoricalPage.fill({"hist"});
    }
    static void write(const QString& path, const QByteArray& text)
    {
        // The day folders are made first because QFile::open fails when the parent folder is
        // missing; the ASSERT then ends this helper early.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    static void writeBasic(int d, int m, int y, const QByteArray& text)
    {
        // The args fill %1 day, %2 month and %3 year. For 7/2/2021 this gives
        // Log/LogVariables/2021/2/7/BasicLog_7-2-2021.csv, with no zero padding.
        write(QStringLiteral("Log/LogVariables/%3/%2/%1/BasicLog_%1-%2-%3.csv").arg(d).arg(m).arg(y), text);
    }
    static void writeComputed(int d, int m, int y, const QByteArray& text)
    {
        write(QStringLiteral("Log/LogComputed/%3/%2/%1/ComputedLog_%1-%2-%3.csv").arg(d).arg(m).arg(y), text);
    }
    // Posts field T2 the way the page's submit button does. The date is sent as given, with no URL
    // encoding.
    HttpReply postDate(const QByteArray& date) { return post("/--WEBBOT-SELF--", "T2=" + date + "&B=Submit"); }
    // Joins the form's history fields unpadded, e.g. "7/2/2021", which is how the tests compare
    // the day on show.
    QString day() const { return form->HistoryDay + "/" + form->HistoryMonth + "/" + form->HistoryYear; }
};

// Three basic rows. The 9:10:00 row leaves column 5 (the battery voltage served as Y) empty, so
// Extract drops it.
const QByteArray kBasic = "9:05:00,231.20,50.00,48.10,6.20,52.10,80,10.0,0.0,50.00,230.00,500,480,12,38,380\r\n"
                          "9:10:00,231.20,50.00,48.10,6.20,,80,10.0,0.0,50.00,230.00,500,480,12,38,380\r\n"
                          "10:00:00,231.20,50.00,48.10,6.20,52.30,80,10.0,0.0,50.00,230.00,500,480,12,38,380\r\n";
// Two computed rows, whose third column is served as Z. The basic row at 10:00:00 has no computed
// row, so its Z is empty.
const QByteArray kComputed = "9:05:00,1.204,298.2,3,4,5,6,7,8,tenth\r\n"
                             "9:10:00,1.204,300.0,3,4,5,6,7,8,tenth\r\n";

TEST_F(WebHistory, BeforeAnyDayTheReplyIsEmpty)
{
    // With no day posted, Extract answers an empty array, the title route an empty body, and
    // Advance fails with 500 because there is no day to step from.
    EXPECT_EQ(get("/Extract").body, QByteArray("[]"));
    EXPECT_EQ(get("/GetDataHistorical").body, QByteArray());
    EXPECT_EQ(get("/Advance").status, 500);
}

TEST_F(WebHistory, APostedDateLoadsItsLogs)
{
    writeBasic(7, 2, 2021, kBasic);
    writeComputed(7, 2, 2021, kComputed);
    const HttpReply page = postDate("2021-02-07");
    EXPECT_EQ(page.body, QByteArray("hist\n\n"));
    EXPECT_EQ(get("/GetDataHistorical").body, QByteArray("Solar data of: 7/2/2021"));
    // The row without a battery voltage is left out; a basic row past the computed log has no Z.
    EXPECT_EQ(get("/Extract").body, QByteArray("[{\"Y\":\"52.10\",\"Z\":\"298.2\",\"T\":\"09:05:00\"},"
                                               "{\"Y\":\"52.30\",\"Z\":\"\",\"T\":\"10:00:00\"}]"));
    // Three lines read give four grid rows: one more than the lines loaded, as the 1500-line test
    // below also shows with 1501 rows.
    EXPECT_EQ(form->HistoryBasicGrid.RowCount(), 4);
    EXPECT_EQ(form->HistoryComputedGrid.ColCount(), 9);   // the tenth field is not loaded
    // Column 8 of the first row holds the computed row's ninth field, "8"; the tenth field "tenth"
    // has no column.
    EXPECT_EQ(form->HistoryComputedGrid.cell(8, 0), QStringLiteral("8"));
    // Loading a past day leaves the live series' marker at 0.
    EXPECT_EQ(form->LastRowSent, 0);
}

// The fixture's clock stands at 14/03/2026 12:00:00. Advance stops at that day, and a posted day
// after it does not move forward either, while Back always steps one day.
TEST_F(WebHistory, StepsCrossMonthAndYearEndsButNeverPassToday)
{
    struct {
        const char* posted;
        const char* path;
        const char* day;
    } cases[] = {
        {"2021-01-01", "/Back", "31/12/2020"},
        {"2020-03-01", "/Back", "29/2/2020"},
        {"2021-02-28", "/Advance", "1/3/2021"},
        {"2026-03-13", "/Advance", "14/3/2026"},   // yesterday to today
        {"2026-03-14", "/Advance", "14/3/2026"},   // today stays
        {"2030-01-01", "/Advance", "1/1/2030"},    // a later day stays
        {"2030-01-01", "/Back", "31/12/2029"},
    };
    // No logs exist for any of these days, so every step answers "No data found", yet the form's
    // day still moves.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.posted) + " " + c.path);
        ASSERT_EQ(postDate(c.posted).status, 200);
        EXPECT_EQ(get("/GetDataHistorical").body, QByteArray("Error"));   // no logs for any of these days
        const HttpReply step = get(c.path);
        EXPECT_EQ(step.status, 200);
        EXPECT_EQ(day(), QLatin1String(c.day));
        const QStringList dmy = QString::fromLatin1(c.day).split('/');
        // The no-data text joins the day parts with colons, e.g. "31/12/2020" gives "No data found
        // on server: 31:12:2020".
        EXPECT_EQ(step.body, ("No data found on server: " + dmy.join(':')).toLatin1());
    }
}

TEST_F(WebHistory, MissingLogsGiveNoData)
{
    // Only the basic log: loaded, but no data is sent.
    writeBasic(7, 2, 2021, kBasic);
    // Only the basic file exists, so the basic grid loads but both data routes report no data.
    postDate("2021-02-07");
    EXPECT_EQ(get("/GetDataHistorical").body, QByteArray("Error"));
    EXPECT_EQ(get("/Extract").body, QByteArray("No data found on server: 7:2:2021"));
    EXPECT_EQ(form->HistoryBasicGrid.RowCount(), 4);
    // Both day folders but no computed file: the title follows the folders.
    QDir().mkpath(QStringLiteral("Log/LogComputed/2021/2/7"));
    // Once the computed day folder exists, the title follows the folders and reads "Solar data
    // of", while Extract still finds no computed file.
    postDate("2021-02-07");
    EXPECT_EQ(get("/GetDataHistorical").body, QByteArray("Solar data of: 7/2/2021"));
    EXPECT_EQ(get("/Extract").body, QByteArray("No data found on server: 7:2:2021"));
}

TEST_F(WebHistory, BadDatesAreRefusedAndTheDayOnShowStays)
{
    writeBasic(7, 2, 2021, kBasic);
    writeComputed(7, 2, 2021, kComputed);
    postDate("2021-02-07");
    const QByteArray shown = get("/Extract").body;
    // The list ends with the day already shown. The loop therefore also checks that posting it
    // again is accepted with 200 and changes nothing.
    for (const char* bad : {"../../x", "2021-02-30", "2021-2-7", "2021-13-01", "", "2021-02-0", "20210207", "2021/02/07",
                            "-021-02-07", "2021-02-07"}) {
        const bool valid = QByteArray(bad) == "2021-02-07";
        // Posted without "&B=Submit". A refused date answers 500 and keeps the day, the series and
        // the title from before.
        const HttpReply r = post("/--WEBBOT-SELF--", "T2=" + QByteArray(bad));
        EXPECT_EQ(r.status, valid ? 200 : 500) << bad;
        EXPECT_EQ(day(), QStringLiteral("7/2/2021")) << bad;
        EXPECT_EQ(get("/Extract").body, shown) << bad;
        EXPECT_EQ(get("/GetDataHistorical").body, QByteArray("Solar data of: 7/2/2021")) << bad;
    }
}

TEST_F(WebHistory, ALongLogLoadsItsFirst1500Lines)
{
    QByteArray basic, computed;
    // All 1600 rows fall in hour 10, since i/3600 is 0 for each i, so times run from 10:0:0 to
    // 10:26:39. Basic column 5 is "5" followed by i, so row 1499 holds "51499".
    for (int i = 0; i < 1600; ++i) {
        const QByteArray t = QByteArray::number(10 + i / 3600) + ":" + QByteArray::number(i / 60 % 60) + ":" +
                             QByteArray::number(i % 60);
        basic += t + ",1,2,3,4,5" + QByteArray::number(i) + "\r\n";
        computed += t + ",1," + QByteArray::number(i) + "\r\n";
    }
    writeBasic(7, 2, 2021, basic);
    writeComputed(7, 2, 2021, computed);
    postDate("2021-02-07");
    // Only the first 1500 lines are loaded, giving 1501 grid rows. Column 5 of row 1499 is the
    // last loaded value.
    EXPECT_EQ(form->HistoryBasicGrid.RowCount(), 1501);
    EXPECT_EQ(form->HistoryBasicGrid.cell(5, 1499), QStringLiteral("51499"));
    // Each of the 1500 loaded rows has a battery value, so each gives one Y member.
    EXPECT_EQ(get("/Extract").body.count("\"Y\""), 1500);
}

} // namespace
