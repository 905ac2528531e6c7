// Every end of the program saves and ends within a bound whatever the line
// does: the simulated inverter on a pseudo-terminal at the real pace (2400
// baud, a reply ends after 1.2 s of quiet), babbling (a stray byte every
// 0.8 s in place of a reply, so the line never goes quiet) or silent.
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QThread>
#include <QTimer>
#include <QTcpServer>
#include <algorithm>
#include <csignal>
#include <ostream>
#include <vector>
#include <gtest/gtest.h>

#include "app/shutdown_notice.h"
#include "core/form1.h"
#include "link/comm.h"
#include "link/link_heartbeat.h"
#include "link/read_plot.h"
#include "support/link_fixture.h"

namespace {

using Fault = SimDevice::Fault;

constexpr int kWaitMs = 30000;
// What a loaded machine may add to the exchanges' deadlines.
constexpr int kSlackMs = 1500;
const int kStatusDeadlineMs = LinkHeartbeat::exchangeDeadlineMs(200, TComm::kSerialQuietMs);
const int kRestoreDeadlineMs = LinkHeartbeat::exchangeDeadlineMs(TForm1::kThresholdReplyCapacity, TComm::kSerialQuietMs);

class EndOnAMisbehavingLine : public LinkFixture {
protected:
    // 48 V; re-charge (field 9) 44.5 and re-discharge (field 23) 53.0.
    static constexpr const char* kRating48 =
        "230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 44.5 42.0 56.4 54.0 2 02 030 0 2 3 9 01 0 0 53.0 0 1";

    void SetUp() override
    {
        LinkFixture::SetUp();
        form->FormCreate();   // the logs' names
        sim->setByteDelayUs(SimInverter::kByteUs2400);
        form->InverterLink->SetQuietTimes(TComm::kSerialQuietMs, TComm::kHidQuietMs);
        sim->setReply("QPIRI", kRating48);
        form->SerialNumber = QStringLiteral("92932004102453");
        form->Dati.MainPassword = QStringLiteral("pw");
        form->Dati.LogEvent = form->Dati.LogEnergy = true;
        form->WaitForQueuedMail = [](int) {};
    }
    void web(const QByteArray& command) { form->RunWebCommand("#" + command + "*pw$", fp.clock.now()); }
    bool logged(const QString& line) const { return eventTexts(form->Memo1).contains(line); }
    // Polling, with the rating read, until the line starts to misbehave and
    // the thread is inside a read that gets no reply.
    void pollUntilTheLineMisbehaves(Fault fault)
    {
        form->RequestStatus = true;   // as the connect asks for it
        form->StartPollThread();
        ASSERT_TRUE(waitUntil([&] { return form->Forced.mayForce(form->SerialNumber); }, kWaitMs));
        sim->injectFault(fault, 100000);
        const int sent = int(sim->commands().size());
        ASSERT_TRUE(waitUntil([&] { return sim->commands().size() > sent; }, kWaitMs));
        QThread::msleep(200);   // well inside the read
    }
    // `saved`: a line that only the end's save can have written.
    void expectSaved(const QList<QByteArray>& lines, const QByteArray& saved = "Save data due to Windows Shutdown")
    {
        const QByteArray events = readAll(form->EventLogName);
        EXPECT_TRUE(events.contains(saved)) << events.constData();
        for (const QByteArray& line : lines) EXPECT_TRUE(events.contains(line)) << line.constData();
        EXPECT_TRUE(QFile::exists(form->EnergyLogName));
        EXPECT_TRUE(QFile::exists(QStringLiteral("Log/EnergyTotalSolar.csv")));
    }
};

enum class Moment { BabblingReply, SilentReply, DuringAForce, DuringAForceWithAMail, InsideClosesWait };

class EndWithin : public EndOnAMisbehavingLine, public ::testing::WithParamInterface<Moment> {
protected:
    QTcpServer silentSmtp;   // the kernel takes the connection, nobody answers it
};
// What the cut of a mail under way may take.
constexpr int kMailCutMs = 1000;

} // namespace

TEST_P(EndWithin, TheSignalSavesAndEndsWithinTheBound)
{
    ShutdownNotice notice;
    ASSERT_TRUE(notice.active());
    wireShutdownSave(notice, *form);
    QList<QByteArray> lines;
    switch (GetParam()) {
    case Moment::SilentReply:
        ASSERT_NO_FATAL_FAILURE(pollUntilTheLineMisbehaves(Fault::Silence));
        break;
    case Moment::BabblingReply:
    case Moment::InsideClosesWait:
        ASSERT_NO_FATAL_FAILURE(pollUntilTheLineMisbehaves(Fault::Babble));
        break;
    case Moment::DuringAForce:
    case Moment::DuringAForceWithAMail:
        form->RequestStatus = true;
        form->StartPollThread();
        ASSERT_TRUE(waitUntil([&] { return form->Forced.mayForce(form->SerialNumber); }, kWaitMs));
        web("ON");
        ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Force ON executed. [try ON TH = 48.0]")); }, kWaitMs))
            << eventTexts(form->Memo1).join(QLatin1Char('\n')).toStdString();
        // From here on nothing is answered: the restore at the end babbles too.
        sim->injectFault(Fault::Babble, 100000);
        lines << "WARNING Not able to restore ON TH.";
        if (GetParam() == Moment::DuringAForceWithAMail) {
            // A mail under way at an SMTP server that takes the connection
            // and never greets: the end gives it its time, then cuts it.
            ASSERT_TRUE(silentSmtp.listen(QHostAddress::LocalHost, 0));
            form->Dati.Useinternal = false;
            form->Dati.Smtp = QStringLiteral("127.0.0.1");
            form->Dati.MailPort = QString::number(silentSmtp.serverPort());
            form->Dati.Address = QStringLiteral("meter@example.test");
            form->WaitForQueuedMail = [this](int ms) { form->EndMails(ms); };
            ASSERT_EQ(form->SendMail(QStringLiteral("Mail under way at the end"), false, QString()), 1);
            lines << "Mail not sent: the program ended first";
        }
        break;
    }
    QElapsedTimer t;
    t.start();
    if (GetParam() == Moment::InsideClosesWait) {
        // File > Close waits for the thread's read; the signal comes meanwhile.
        QTimer::singleShot(300, [] { ::raise(SIGTERM); });
        form->ReallyClose = true;
        ASSERT_TRUE(form->FormClose());
        EXPECT_EQ(form->InverterLink, nullptr);
    } else {
        ::raise(SIGTERM);
        ASSERT_TRUE(waitUntil([&] { return form->EndSessionSaved; }, kWaitMs));
        // The mail's line is saved once its cut has come.
        if (!lines.isEmpty())
            ASSERT_TRUE(waitUntil([&] { return readAll(form->EventLogName).contains(lines.last()); }, kWaitMs));
    }
    // The read under way ends at its deadline (a status query's is the
    // longest), then a forced threshold's restore has its own.
    // With a mail under way, its time at the end and its cut follow.
    const bool mail = GetParam() == Moment::DuringAForceWithAMail;
    const bool forced = GetParam() == Moment::DuringAForce || mail;
    RecordProperty("endMs", int(t.elapsed()));
    EXPECT_LT(t.elapsed(), kStatusDeadlineMs + (forced ? kRestoreDeadlineMs : 0) +
                               (mail ? TForm1::kMailWaitAtEndMs + kMailCutMs : 0) + kSlackMs);
    // Inside the close's wait the signal is only logged: the close saves it.
    if (GetParam() == Moment::InsideClosesWait)
        expectSaved(lines, "End request ignored: an end is already under way.");
    else
        expectSaved(lines);
    EXPECT_TRUE(form->RetiredPollThreads.empty());
}

INSTANTIATE_TEST_SUITE_P(Moments, EndWithin,
                         ::testing::Values(Moment::BabblingReply, Moment::SilentReply, Moment::DuringAForce,
                                           Moment::DuringAForceWithAMail, Moment::InsideClosesWait),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                             switch (info.param) {
                             case Moment::BabblingReply: return std::string("BabblingReply");
                             case Moment::SilentReply: return std::string("SilentReply");
                             case Moment::DuringAForce: return std::string("DuringAForce");
                             case Moment::DuringAForceWithAMail: return std::string("DuringAForceWithAMail");
                             case Moment::InsideClosesWait: return std::string("InsideClosesWait");
                             }
                             return std::string();
                         });

namespace {

// What reaches the program while an end runs.
enum class Request { Signal, FileClose, SessionSave, HangWatchdog };
// What the thread's exchange under way gets when the end starts.
enum class Exchange { AnsweredStatus, BabbledStatus, SilentMode };

struct EndAndMore {
    const char* name;
    bool fileCloseFirst;   // the end under way is File > Close (Yes), else a SIGTERM's
    Exchange exchange;
    std::vector<Request> during;   // one every kRequestEveryMs from the end's start
};

constexpr int kRequestEveryMs = 200;

const EndAndMore kEndsAndMore[] = {
    {"TwoSignalsDuringAStatusExchange", false, Exchange::AnsweredStatus, {Request::Signal}},
    {"FiveSignalsDuringAStatusExchange", false, Exchange::AnsweredStatus, {4, Request::Signal}},
    {"TwoSignalsDuringABabbledRead", false, Exchange::BabbledStatus, {Request::Signal}},
    {"FiveSignalsDuringABabbledRead", false, Exchange::BabbledStatus, {4, Request::Signal}},
    {"ASignalDuringFileClosesWait", true, Exchange::BabbledStatus, {Request::Signal}},
    {"EveryKindDuringFileClosesWait", true, Exchange::AnsweredStatus,
     {Request::Signal, Request::SessionSave, Request::FileClose}},
    {"ASessionSaveDuringASignalsEnd", false, Exchange::BabbledStatus, {Request::SessionSave}},
    {"FileCloseDuringASignalsEnd", false, Exchange::AnsweredStatus, {Request::FileClose}},
    {"TheHangWatchdogsLastCountDuringASignalsEnd", false, Exchange::SilentMode, {Request::HangWatchdog}},
    {"TheHangWatchdogsLastCountDuringFileClosesWait", true, Exchange::SilentMode, {Request::HangWatchdog}},
};

void PrintTo(const EndAndMore& c, std::ostream* os) { *os << c.name; }

class OneEndAtATime : public EndOnAMisbehavingLine, public ::testing::WithParamInterface<EndAndMore> {};

} // namespace

// Every further end request that comes while an end waits for the polling
// thread leaves one line and nothing else: one save, one energy line, one
// restore of the forced threshold, no reboot procedure, and the end lasts
// what it lasts alone.
TEST_P(OneEndAtATime, AFurtherEndRequestChangesNothingButOneLine)
{
    const EndAndMore& c = GetParam();
    ShutdownNotice notice;
    ASSERT_TRUE(notice.active());
    wireShutdownSave(notice, *form);
    form->Dati.EnableReboot = true;   // a reboot procedure would restart
    form->RequestStatus = true;
    form->StartPollThread();
    ASSERT_TRUE(waitUntil([&] { return form->Forced.mayForce(form->SerialNumber); }, kWaitMs));
    web("ON");
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Force ON executed. [try ON TH = 48.0]")); }, kWaitMs))
        << eventTexts(form->Memo1).join(QLatin1Char('\n')).toStdString();
    // The restore at the end gets no reply.
    sim->injectFault(Fault::Silence, 100000, "PBDV" + form->Forced.original(ForcedThresholds::On).toLatin1());
    const int forced = int(sim->commands().size());
    const QByteArray query = c.exchange == Exchange::SilentMode ? "QMOD" : "QPIGS";
    if (c.exchange == Exchange::BabbledStatus) sim->injectFault(Fault::Babble, 100000, "QPIGS");
    if (c.exchange == Exchange::SilentMode) sim->injectFault(Fault::Silence, 100000, "QMOD");
    ASSERT_TRUE(waitUntil([&] { return sim->commands().mid(forced).contains(query); }, kWaitMs));
    QThread::msleep(100);   // inside the exchange
    // The next mode query without an answer is the hang watchdog's last count.
    if (c.exchange == Exchange::SilentMode) form->ModeUnknownCount = 100000;

    QElapsedTimer t;
    QObject requests;   // goes with the requests not yet made once the end is over
    std::vector<qint64> madeAtMs;
    for (int i = 0; i < int(c.during.size()); ++i) {
        const Request r = c.during[size_t(i)];
        if (r == Request::HangWatchdog) continue;
        QTimer::singleShot((i + 1) * kRequestEveryMs, &requests, [this, r, &t, &madeAtMs] {
            madeAtMs.push_back(t.elapsed());
            switch (r) {
            case Request::Signal: ::raise(SIGINT); break;
            case Request::FileClose:
                form->ReallyClose = true;
                EXPECT_FALSE(form->FormClose());
                break;
            case Request::SessionSave: form->SaveOnEndSession(); break;
            case Request::HangWatchdog: break;
            }
        });
    }
    t.start();
    if (c.fileCloseFirst) {
        form->ReallyClose = true;
        ASSERT_TRUE(form->FormClose());
    } else {
        EXPECT_EQ(raiseInsideEventLoop(SIGTERM, kWaitMs), 0);
    }
    const qint64 took = t.elapsed();
    RecordProperty("endMs", int(took));

    // Each request was made while the end ran.
    EXPECT_EQ(madeAtMs.size(), size_t(std::count_if(c.during.begin(), c.during.end(),
                                                    [](Request r) { return r != Request::HangWatchdog; })));
    for (qint64 at : madeAtMs) EXPECT_LT(at, took);
    const QStringList events = eventTexts(form->Memo1);
    EXPECT_EQ(events.count(QStringLiteral("End request ignored: an end is already under way.")), int(c.during.size()))
        << events.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(events.count(QStringLiteral("Save data due to Windows Shutdown")), c.fileCloseFirst ? 0 : 1);
    EXPECT_EQ(fp.prompt.boxes.size(), c.fileCloseFirst ? 1u : 0u);   // only the close's own question
    const QByteArray energy = readAll(form->EnergyLogName);
    EXPECT_EQ(energy.count('\n'), 1) << energy.constData();
    int restores = 0;
    for (const QByteArray& sent : sim->commands().mid(forced)) restores += sent.startsWith("PBDV");
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(events.filter(QStringLiteral("**FATAL")), QStringList());
    EXPECT_EQ(fp.rebooter.calls, 0);
    EXPECT_EQ(form->Dati.Reboot, 0);
    EXPECT_TRUE(readAll(form->EventLogName).contains("End request ignored: an end is already under way."));
    EXPECT_LT(took, kStatusDeadlineMs + kRestoreDeadlineMs + kSlackMs);
    EXPECT_TRUE(form->RetiredPollThreads.empty());
}

INSTANTIATE_TEST_SUITE_P(Requests, OneEndAtATime, ::testing::ValuesIn(kEndsAndMore),
                         [](const ::testing::TestParamInfo<EndAndMore>& info) { return std::string(info.param.name); });

// The reboot procedure writes a forced threshold back before the restart: on
// a babbling line the restore fails at its exchange's deadline, and the
// procedure goes on to count the restart, save it and ask for it.
TEST_F(EndOnAMisbehavingLine, TheRebootProceduresRestoreOnABabblingLineLetsTheRestartGoOn)
{
    TForm1& f = *form;
    f.Dati.EnableReboot = true;
    f.Dati.Reboot = 0;
    f.Forced.noteRating(f.SerialNumber, QStringLiteral("53.0"), QStringLiteral("44.5"));
    f.Forced.forceSending(ForcedThresholds::On, f.SerialNumber);
    f.Forced.forceEnded(ForcedThresholds::On, true);
    sim->injectFault(Fault::Babble, 100000);

    QElapsedTimer t;
    t.start();
    f.RebootAfterHang();
    const qint64 took = t.elapsed();
    EXPECT_GE(took, kRestoreDeadlineMs - 100);   // the restore went out and was babbled at
    EXPECT_LT(took, kRestoreDeadlineMs + kSlackMs);
    EXPECT_EQ(sim->commands().value(0), QByteArray("PBDV53.0"));
    EXPECT_TRUE(logged(QStringLiteral("WARNING Not able to restore ON TH. ")));
    EXPECT_EQ(fp.rebooter.calls, 1);
    EXPECT_EQ(f.Dati.Reboot, 1);
    EXPECT_TRUE(readAll(fp.platform().settingsPath).contains("Reboot=1\r\n"));
    EXPECT_FALSE(f.InverterLink->IsOpen());   // closed after the restore
}

namespace {
class EndOnAHeldRead : public ScriptedLinkFixture {};
} // namespace

// A device that holds a read some other way than a babbling line (a USB
// device's reads end only by their count of reports): past the close's bound
// its links are closed under the thread, which cuts the read; the forced
// threshold cannot go back then, and the close saves and ends all the same.
TEST_F(EndOnAHeldRead, FileCloseCutsTheReadPastItsBoundAndSaves)
{
    TForm1& f = *form;
    f.FormCreate();
    f.Dati.LogEvent = true;
    f.WaitForQueuedMail = [](int) {};
    f.SerialNumber = QStringLiteral("92932004102453");
    f.Forced.noteRating(f.SerialNumber, QStringLiteral("53.0"), QStringLiteral("44.5"));
    f.Forced.forceSending(ForcedThresholds::On, f.SerialNumber);
    f.Forced.forceEnded(ForcedThresholds::On, true);
    sim->hangNextRead();
    f.StartPollThread();
    ASSERT_TRUE(waitUntil([&] { return !sim->commands().isEmpty(); }, kWaitMs));

    QElapsedTimer t;
    t.start();
    f.ReallyClose = true;
    ASSERT_TRUE(f.FormClose());
    EXPECT_GE(t.elapsed(), TForm1::kThreadEndBoundMs - 100);
    EXPECT_LT(t.elapsed(), TForm1::kThreadEndBoundMs + TForm1::kThreadEndCutMs);
    EXPECT_TRUE(f.RetiredPollThreads.empty());
    const QByteArray events = readAll(f.EventLogName);
    EXPECT_TRUE(events.contains("WARNING Not able to restore ON TH.")) << events.constData();
    for (const QByteArray& sent : sim->commands()) EXPECT_FALSE(sent.startsWith("PBDV"));
}
