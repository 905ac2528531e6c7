// One event-log line per main-page client, with its count.
#include <gtest/gtest.h>

#include <QThread>

#include "link/read_plot.h"
#include "support/http_test_client.h"
#include "support/link_fixture.h"
#include "support/web_form_test.h"

namespace {

class WebClients : public WebFormTest {};

const QHostAddress kFirst(QStringLiteral("127.0.0.1"));
const QHostAddress kSecond(QStringLiteral("127.0.0.2"));   // loopback too

QString renewed(const QString& time, const QString& address, int count)
{
    return time + QStringLiteral("[ipstart]") + address + QStringLiteral("[ipend] requested webpage [CS]") +
           QString::number(count) + QStringLiteral("[CE]");
}

TEST_F(WebClients, EachAddressKeepsOneLineWithItsCountAtTheBottom)
{
    form->Memo1.setLines({QStringLiteral("[14/03/2026 11:00:00] Connected ")});
    ASSERT_EQ(get("/", kFirst).status, 200);
    ASSERT_EQ(form->Memo1.lines().size(), 2);
    // The first request is logged as an event: the log's time stamp in
    // brackets, the request time, the counter, and the log's closing blank.
    EXPECT_EQ(form->Memo1.lines()[1],
              QStringLiteral("[14/03/2026 12:00:00] ") + renewed(QStringLiteral("14/03/2026 12:00:00"), "127.0.0.1", 1) +
                  QLatin1Char(' '));

    fp.clock.advance(5000);
    ASSERT_EQ(get("/Main", kSecond).status, 200);
    fp.clock.advance(5000);
    ASSERT_EQ(get("/", kFirst).status, 200);
    fp.clock.advance(5000);
    ASSERT_EQ(get("/", kFirst).status, 200);
    const QStringList lines = form->Memo1.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("[14/03/2026 11:00:00] Connected "));
    EXPECT_EQ(lines[1], QStringLiteral("[14/03/2026 12:00:05] ") +
                            renewed(QStringLiteral("14/03/2026 12:00:05"), "127.0.0.2", 1) + QLatin1Char(' '));
    // Renewed lines are written directly, without the event frame.
    EXPECT_EQ(lines[2], renewed(QStringLiteral("14/03/2026 12:00:15"), "127.0.0.1", 3));
    // Other routes are not counted.
    get("/Graphics", kSecond);
    get("/DataGauges", kFirst);
    EXPECT_EQ(form->Memo1.lines(), lines);
}

TEST_F(WebClients, AMainPageRequestNeverStartsTheNeverConnectedThread)
{
    // Read-on-request ticked before any connect: the constructor's parked
    // thread must stay unstarted (it would poll a closed link).
    form->ReqByWeb.Checked = true;
    ASSERT_TRUE(form->PollThread);
    ASSERT_EQ(get("/", kFirst).status, 200);
    EXPECT_FALSE(form->PollThread->Started());
}

TEST_F(WebClients, AddressesMatchWholeAndOnlyInWellFormedLines)
{
    form->Memo1.setLines({
        QStringLiteral("14/03/2026 10:00:00[ipstart]127.0.0.11[ipend] requested webpage [CS]7[CE]"),   // longer address
        QStringLiteral("[ipend]127.0.0.1[ipstart] swapped markers [CS]9[CE]"),
        QStringLiteral("[ipstart]127.0.0.1 without end [CS]9[CE]"),
        QStringLiteral("14/03/2026 10:00:01[ipstart]127.0.0.1[ipend] requested webpage [CS]41[CE]"),
    });
    get("/", kFirst);
    const QStringList lines = form->Memo1.lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains(QLatin1String("127.0.0.11[ipend] requested webpage [CS]7[CE]")));
    EXPECT_EQ(lines[3], renewed(QStringLiteral("14/03/2026 12:00:00"), "127.0.0.1", 42));
    // After the log is cleared the address counts from 1 again.
    form->Memo1.clear();
    get("/", kFirst);
    ASSERT_EQ(form->Memo1.lines().size(), 1);
    EXPECT_EQ(form->Memo1.lines()[0], QStringLiteral("[14/03/2026 12:00:00] ") +
                                          renewed(QStringLiteral("14/03/2026 12:00:00"), "127.0.0.1", 1) +
                                          QLatin1Char(' '));
}

// Lines of the program's own, as a day's file holds them, that bring the
// day's log to `bytes` as a save writes them (each line with its CR LF).
QStringList ownLinesOf(qint64 bytes)
{
    QStringList lines;
    for (int i = 0; bytes > 0; ++i) {
        const qint64 size = bytes >= 1600 ? 800 : bytes;
        const QString text = QStringLiteral("[14/03/2026 11:00:00] Event %1 ").arg(i);
        lines << text.leftJustified(int(size - 2), QLatin1Char('.'));
        bytes -= size;
    }
    return lines;
}

QString counting(const char* head, const char* since, int count, const char* last)
{
    return QStringLiteral("[%1] %2 Counted from here on, the day's event log being full: %3 times, the last at %4 ")
        .arg(QLatin1String(since), QLatin1String(head))
        .arg(count)
        .arg(QLatin1String(last));
}

QHostAddress loopback(int n) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(n)); }

// Any host can ask for pages as fast as it likes, from as many addresses as it
// likes: once the day's log is full, each kind of access line is counted on
// one line rewritten where it stands, and the log grows no more.
TEST_F(WebClients, PastTheDaysBoundAccessesAreCountedOnOneLinePerKind)
{
    form->Dati.MainPassword.clear();   // every command is refused, with its line
    const QString person = renewed(QStringLiteral("14/03/2026 11:30:00"), "127.0.0.1", 4);
    const QStringList own = ownLinesOf(WebAccessLines::kListedBytes - 30 - (person.size() + 2));
    form->Memo1.setLines(QStringList{person} + own);
    // Room for one more line: the first access is listed and fills the day.
    ASSERT_EQ(get("/Gauges").status, 200);
    const QString listed = QStringLiteral("[14/03/2026 12:00:00] Access gauges page. ");
    ASSERT_EQ(form->Memo1.lines().last(), listed);
    ASSERT_GE(form->Memo1.bytes(), WebAccessLines::kListedBytes);

    qsizetype lines = 0;
    qint64 bytes = 0;
    for (int round = 0; round < 2; ++round) {
        fp.clock.advance(1000);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(get("/Gauges", loopback(2)).status, 200);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(get("/DataLog", loopback(2)).status, 200);
        ASSERT_EQ(get("/SetPage", loopback(2)).status, 200);
        // Addresses without a line get none now; the person's line goes on.
        for (int i = 0; i < 20; ++i) ASSERT_EQ(get("/Main", loopback(10 + 20 * round + i)).status, 200);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(post("/ExecCommand", "#ON*guess$").body, "*Password not matching*");
        ASSERT_EQ(get("/", loopback(1)).status, 200);
        if (round == 0) {
            lines = form->Memo1.lines().size();
            bytes = form->Memo1.bytes();
        }
    }
    // The second round changed counts and times in place: no line, no byte more.
    EXPECT_EQ(form->Memo1.lines().size(), lines);
    EXPECT_EQ(form->Memo1.bytes(), bytes);
    const QStringList counted{
                        listed,
                        counting("Access gauges page.", "14/03/2026 12:00:01", 6, "14/03/2026 12:00:02"),
                        counting("Access Historical page.", "14/03/2026 12:00:01", 4, "14/03/2026 12:00:02"),
                        counting("Access commands page.", "14/03/2026 12:00:01", 2, "14/03/2026 12:00:02"),
                        counting("Main page requested by an address not listed.", "14/03/2026 12:00:01", 40,
                                 "14/03/2026 12:00:02"),
                        counting("*Password do not match*", "14/03/2026 12:00:01", 4, "14/03/2026 12:00:02"),
                        renewed(QStringLiteral("14/03/2026 12:00:02"), "127.0.0.1", 6),
                    };
    EXPECT_EQ(form->Memo1.lines(), own + counted);
    // The program's own lines are never counted.
    form->LogEvent(QStringLiteral("Connected"));
    EXPECT_EQ(form->Memo1.lines().last(), QStringLiteral("[14/03/2026 12:00:02] Connected "));
}

// A restart of the day reads its counting and client lines back and goes on
// counting on them; a new day lists every access again.
TEST_F(WebClients, CountingAndClientLinesGoOnAfterARestartOfTheDay)
{
    form->EventLogName = QStringLiteral("events.txt");
    const QStringList own = ownLinesOf(WebAccessLines::kListedBytes);
    form->Memo1.setLines(own + QStringList{renewed(QStringLiteral("14/03/2026 11:30:00"), "127.0.0.1", 4)});
    get("/Gauges", loopback(2));
    get("/Main", loopback(3));
    get("/Main", loopback(1));
    ASSERT_TRUE(form->SaveEventLog());

    form->Memo1.clear();
    form->LoadEventLog();
    fp.clock.advance(1000);
    get("/Gauges", loopback(2));
    get("/Main", loopback(3));
    get("/Main", loopback(1));
    const QStringList goneOn{
                        counting("Access gauges page.", "14/03/2026 12:00:00", 2, "14/03/2026 12:00:01"),
                        counting("Main page requested by an address not listed.", "14/03/2026 12:00:00", 2,
                                 "14/03/2026 12:00:01"),
                        renewed(QStringLiteral("14/03/2026 12:00:01"), "127.0.0.1", 6),
                    };
    EXPECT_EQ(form->Memo1.lines(), own + goneOn);

    // Midnight empties the log: each access has its own line again.
    form->Memo1.clear();
    get("/Gauges", loopback(2));
    get("/Main", loopback(1));
    EXPECT_EQ(form->Memo1.lines(),
              (QStringList{QStringLiteral("[14/03/2026 12:00:01] Access gauges page. "),
                           QStringLiteral("[14/03/2026 12:00:01] ") +
                               renewed(QStringLiteral("14/03/2026 12:00:01"), "127.0.0.1", 1) + QLatin1Char(' ')}));
}

// Lines of an ended day that the end kept in this day's log, under their
// heading, stay that day's after a restart: a request of this day neither
// renews its client line nor counts on its counting lines, but takes the
// day's own line of an address even when the ended day's comes after it. The
// new day's lines then go on as any other, below the day's bound and past it.
TEST_F(WebClients, AnEndedDaysLinesKeptInTheLogStayItsOwnAfterARestart)
{
    form->EventLogName = QStringLiteral("events.txt");
    const QString ownThird = renewed(QStringLiteral("14/03/2026 09:00:00"), "127.0.0.3", 2);
    const QStringList ended{
        QStringLiteral("[14/03/2026 11:59:00] Lines of 13/03/2026 that no file took: "),
        renewed(QStringLiteral("13/03/2026 23:50:00"), "127.0.0.1", 4),
        counting("Access gauges page.", "13/03/2026 20:00:00", 7, "13/03/2026 23:59:00"),
        counting("Main page requested by an address not listed.", "13/03/2026 20:00:01", 30, "13/03/2026 23:59:01"),
        renewed(QStringLiteral("13/03/2026 23:55:00"), "127.0.0.3", 9),
    };
    const struct {
        const char* name;
        qint64 ownBytes;
        QStringList added;
    } cases[] = {
        {"below the day's bound", 2000,
         {renewed(QStringLiteral("14/03/2026 12:00:01"), "127.0.0.3", 3),
          QStringLiteral("[14/03/2026 12:00:01] Access gauges page. "),
          renewed(QStringLiteral("14/03/2026 12:00:02"), "127.0.0.1", 2)}},
        {"past the day's bound", WebAccessLines::kListedBytes,
         {counting("Main page requested by an address not listed.", "14/03/2026 12:00:01", 2, "14/03/2026 12:00:02"),
          renewed(QStringLiteral("14/03/2026 12:00:01"), "127.0.0.3", 3),
          counting("Access gauges page.", "14/03/2026 12:00:01", 1, "14/03/2026 12:00:01")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fp.clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)));
        const QStringList own = ownLinesOf(c.ownBytes);
        form->Memo1.setLines(own + QStringList{ownThird} + ended);
        ASSERT_TRUE(form->SaveEventLog());
        form->Memo1.clear();
        form->LoadEventLog();
        ASSERT_EQ(form->Memo1.lines(), own + QStringList{ownThird} + ended);

        fp.clock.advance(1000);
        ASSERT_EQ(get("/Main", loopback(1)).status, 200);
        ASSERT_EQ(get("/Main", loopback(3)).status, 200);
        ASSERT_EQ(get("/Gauges", loopback(2)).status, 200);
        fp.clock.advance(1000);
        ASSERT_EQ(get("/Main", loopback(1)).status, 200);
        EXPECT_EQ(form->Memo1.lines(), own + ended + c.added);
    }
}

// A form polling the simulated inverter, with its web server on loopback.
class WebReadOnRequest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        QString error;
        ASSERT_TRUE(form->StartWebServer(0, &error, true)) << error.toStdString();
        port = form->WebServerPort();
        form->Timer1->setInterval(10);
    }
    int rounds() const { return form->PollThread->RoundCount; }
    bool parkedAfter(int cycles) const { return rounds() == cycles && form->PollThread->Suspended(); }
    quint16 port = 0;
};

TEST_F(WebReadOnRequest, EachMainPageRequestGivesAParkedThreadOneCycle)
{
    form->SetReqByWebChecked(true);
    form->StartPollThread();
    ASSERT_TRUE(waitUntil([&] { return parkedAfter(1); }));

    int cycles = 1;
    for (const QByteArray& path : {QByteArray("/"), QByteArray("/Main"), QByteArray("/")}) {
        SCOPED_TRACE(path.toStdString());
        sim->clearCommands();
        ASSERT_EQ(pumpedGet(port, path).status, 200);
        ++cycles;
        ASSERT_TRUE(waitUntil([&] { return parkedAfter(cycles); }));
        EXPECT_TRUE(sim->commands().contains("QPIGS"));   // a real cycle on the link
    }
    // Other pages wake nothing.
    ASSERT_EQ(pumpedGet(port, "/DataGauges").status, 200);
    waitUntil([] { return false; }, 3 * kQuietMs);
    EXPECT_TRUE(parkedAfter(cycles));

    // A request that comes while the woken cycle still runs is not kept for later.
    ASSERT_EQ(pumpedGet(port, "/").status, 200);
    ASSERT_TRUE(waitUntil([&] { return !form->PollThread->Suspended(); }));
    ASSERT_EQ(pumpedGet(port, "/Main").status, 200);
    ASSERT_EQ(rounds(), cycles);   // the second request came inside the cycle
    ++cycles;
    ASSERT_TRUE(waitUntil([&] { return parkedAfter(cycles); }));
    waitUntil([] { return false; }, 6 * kQuietMs);   // longer than a whole cycle
    EXPECT_TRUE(parkedAfter(cycles));
}

} // namespace
