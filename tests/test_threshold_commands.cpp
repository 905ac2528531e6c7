#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

#include "support/test_env.h"

#include "app/shutdown_notice.h"
#include "automation/forced_thresholds.h"

#include "link/comm.h"
#include "link/port_table.h"
#include "link/read_plot.h"
#include "support/link_fixture.h"
#include "support/poll_requests.h"

namespace {

using Fault = SimDevice::Fault;

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

} // namespace

// The record of forced thresholds on its own: what a restore writes back,
// what stays forced, what is due, and to which inverter.
TEST(ForcedThresholdsRecord, OriginalsOnceFromACleanRatingAndEveryForcedThresholdBack)
{
    using K = ForcedThresholds::Kind;
    constexpr K On = ForcedThresholds::On, Off = ForcedThresholds::Off;
    enum Op { Rating, Send, Taken, Kept, Due, Restored, NotRestored };
    struct Step {
        Op op;
        K kind = ForcedThresholds::On;
        const char* serial = "A";
        const char* on = "";
        const char* off = "";
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool mayForceA;
        const char* originalOn;
        const char* originalOff;
        bool forcedOn, forcedOff, dueOn, dueOff;
    } cases[] = {
        {"no rating yet: no force", {}, false, "", "", false, false, false, false},
        {"rating: a force may go out", {{Rating, On, "A", "53.0", "44.5"}}, true, "", "", false, false, false, false},
        {"the first force takes the rating as the originals",
         {{Rating, On, "A", "53.0", "44.5"}, {Send, On}, {Taken, On}},
         true, "53.0", "44.5", true, false, false, false},
        {"a rating read during a force holds the forced value and is ignored",
         {{Rating, On, "A", "53.0", "44.5"}, {Send, On}, {Taken, On}, {Rating, On, "A", "48.0", "44.5"}, {Due},
          {Restored, On}},
         true, "53.0", "44.5", false, false, false, false},
        {"the originals are taken once per run",
         {{Rating, On, "A", "53.0", "44.5"}, {Send, On}, {Taken, On}, {Due}, {Restored, On},
          {Rating, On, "A", "52.0", "45.0"}, {Send, Off}, {Taken, Off}},
         true, "53.0", "44.5", false, true, false, false},
        {"ON then OFF: both are due", {{Rating, On, "A", "53.0", "44.5"}, {Send, On}, {Taken, On}, {Send, Off},
          {Taken, Off}, {Due}},
         true, "53.0", "44.5", true, true, true, true},
        {"a reply lost keeps it forced", {{Rating, On, "A", "53.0", "44.5"}, {Send, Off}, {Taken, Off}, {Due}},
         true, "53.0", "44.5", false, true, false, true},
        {"a refusal leaves it clean", {{Rating, On, "A", "53.0", "44.5"}, {Send, Off}, {Kept, Off}, {Due}},
         true, "53.0", "44.5", false, false, false, false},
        {"a refusal after an accepted force keeps the first",
         {{Rating, On, "A", "53.0", "44.5"}, {Send, On}, {Taken, On}, {Send, On}, {Kept, On}, {Due}},
         true, "53.0", "44.5", true, false, true, false},
        {"a failed restore stays forced but no longer due",
         {{Rating, On, "A", "53.0", "44.5"}, {Send, On}, {Taken, On}, {Due}, {NotRestored, On}},
         true, "53.0", "44.5", true, false, false, false},
        {"a frame under way at the end counts as forced",
         {{Rating, On, "A", "53.0", "44.5"}, {Send, On}, {Due}}, true, "53.0", "44.5", true, false, true, false},
        {"another inverter's rating waits while A is forced",
         {{Rating, On, "A", "53.0", "44.5"}, {Send, On}, {Taken, On}, {Rating, On, "B", "27.0", "23.0"}},
         true, "53.0", "44.5", true, false, false, false},
        {"another inverter with nothing forced starts over",
         {{Rating, On, "A", "53.0", "44.5"}, {Send, On}, {Taken, On}, {Due}, {Restored, On},
          {Rating, On, "B", "27.0", "23.0"}},
         false, "", "", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForcedThresholds r;
        for (const Step& s : c.steps) {
            const QString serial = QString::fromLatin1(s.serial);
            switch (s.op) {
            case Rating: r.noteRating(serial, QString::fromLatin1(s.on), QString::fromLatin1(s.off)); break;
            case Send: r.forceSending(s.kind, serial); break;
            case Taken: r.forceEnded(s.kind, true); break;
            case Kept: r.forceEnded(s.kind, false); break;
            case Due: r.restoreFallsDue(); break;
            case Restored: r.restoreServed(s.kind, true); break;
            case NotRestored: r.restoreServed(s.kind, false); break;
            }
        }
        EXPECT_EQ(r.mayForce(QStringLiteral("A")), c.mayForceA);
        EXPECT_EQ(r.original(On), QString::fromLatin1(c.originalOn));
        EXPECT_EQ(r.original(Off), QString::fromLatin1(c.originalOff));
        EXPECT_EQ(r.forced(On), c.forcedOn);
        EXPECT_EQ(r.forced(Off), c.forcedOff);
        EXPECT_EQ(r.due(On), c.dueOn);
        EXPECT_EQ(r.due(Off), c.dueOff);
    }
    // Restores go only to the inverter they belong to.
    ForcedThresholds r;
    r.noteRating(QStringLiteral("A"), QStringLiteral("53.0"), QStringLiteral("44.5"));
    EXPECT_TRUE(r.belongsTo(QStringLiteral("A")));
    EXPECT_FALSE(r.belongsTo(QStringLiteral("B")));
    EXPECT_FALSE(r.mayForce(QStringLiteral("B")));
}

// When a restore that failed goes again: the first retry at once (the form
// waits for an answered cycle), a later one only after the minute; an
// accepted restore or a force that may have replaced the value ends them, a
// refused force does not. An end retries nothing, but its failed restore is a
// try and ends no retries: a run that goes on takes them up, reported once.
TEST(ForcedThresholdsRecord, AFailedRestoreIsRetriedFirstAtOnceThenAfterTheMinute)
{
    constexpr ForcedThresholds::Kind On = ForcedThresholds::On, Off = ForcedThresholds::Off;
    enum Op { Failed, Restored, Minute, ForceTaken, ForceRefused, End, NotSent, Resume };
    struct Case {
        const char* name;
        std::vector<std::pair<Op, ForcedThresholds::Kind>> steps;
        bool retryingOn, retryingOff;
        bool fallsDue;   // retryFallsDue() after the steps
        bool dueOn;
    } cases[] = {
        {"nothing failed", {}, false, false, false, false},
        {"the first failure: a retry may go at once", {{Failed, On}}, true, false, true, true},
        {"a retry failed: it waits for the minute", {{Failed, On}, {Failed, On}}, true, false, false, false},
        {"the minute passed", {{Failed, On}, {Failed, On}, {Minute, On}}, true, false, true, true},
        {"accepted: no more retries", {{Failed, On}, {Restored, On}}, false, false, false, false},
        {"a new force of it may have replaced the value", {{Failed, On}, {ForceTaken, On}}, false, false, false,
         false},
        {"a refused force left the value", {{Failed, On}, {ForceRefused, On}}, true, false, true, true},
        {"a force of the other threshold", {{Failed, On}, {ForceTaken, Off}}, true, false, true, true},
        {"each threshold on its own", {{Failed, On}, {Failed, On}, {Failed, Off}}, true, true, true, false},
        {"the end's failure is a try: nothing falls due while ending", {{Failed, On}, {End, On}, {Failed, On}},
         true, false, false, false},
        {"the run goes on: after the end's try the next waits for the minute",
         {{Failed, On}, {End, On}, {Failed, On}, {Resume, On}}, true, false, false, false},
        {"a failure first at the end is reported there, then retried", {{End, On}, {Failed, On}, {Resume, On}},
         true, false, true, true},
        {"a restore the end could not send counts as reported", {{End, On}, {NotSent, On}, {Resume, On}}, true,
         false, true, true},
        {"accepted at the end", {{Failed, On}, {End, On}, {Restored, On}, {Resume, On}}, false, false, false,
         false},
        {"a new force after the run went on ends them", {{End, On}, {Failed, On}, {Resume, On}, {ForceTaken, On}},
         false, false, false, false},
        {"retries resume at the next connection", {{End, On}, {Resume, On}, {Failed, On}}, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForcedThresholds r;
        r.noteRating(QStringLiteral("A"), QStringLiteral("53.0"), QStringLiteral("44.5"));
        for (ForcedThresholds::Kind kind : ForcedThresholds::kKinds) {
            r.forceSending(kind, QStringLiteral("A"));
            r.forceEnded(kind, true);
        }
        for (const auto& [op, kind] : c.steps) {
            switch (op) {
            case Failed: r.restoreServed(kind, false); break;
            case Restored: r.restoreServed(kind, true); break;
            case Minute: r.retryMinutePassed(); break;
            case ForceTaken:
            case ForceRefused:
                r.forceSending(kind, QStringLiteral("A"));
                r.forceEnded(kind, op == ForceTaken);
                break;
            case End: r.endOfRun(); break;
            case NotSent: r.notSentAtEnd(kind); break;
            case Resume: r.connectedAgain(); break;
            }
        }
        EXPECT_EQ(r.retrying(On), c.retryingOn);
        EXPECT_EQ(r.retrying(Off), c.retryingOff);
        EXPECT_EQ(r.retryFallsDue(), c.fallsDue);
        EXPECT_EQ(r.due(On), c.dueOn);
        // Once due, it waits for the try and then for the minute.
        EXPECT_FALSE(r.retryFallsDue());
    }
}

// The frames on the wire, byte for byte, against CRCs worked out apart from
// the program.
class ThresholdFrames : public TempDirTest {};

TEST_F(ThresholdFrames, ElevenBytesWithTheAdjustedCrc)
{
    struct Case {
        bool redischarge;
        const char* value;
        QByteArray frame;
    } cases[] = {
        {true, "24.5", hex("5042445632342E3559960D")},    // PBDV24.5
        {false, "25.5", hex("5042435632352E35A6E70D")},   // PBCV25.5
        {false, "46.0", hex("5042435634362E30888B0D")},   // PBCV46.0
        {true, "54.0", hex("5042445635342E30581E0D")},    // PBDV54.0
        {true, "48.05", hex("5042445634382E305BCB0D")},   // only four characters of the value go out
    };
    {
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        port_table::SetTable({{5, pty.slavePath()}});
        FakePlatform fp;
        TForm1 form(fp.platform());
        form.InverterLink->SetQuietTimes(60, 60);
        form.InverterLink->Open(QStringLiteral("COM5"), 2400, 8);
        form.SetLinkState(TForm1::LinkState::Inverter);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            // Nobody answers: no acknowledgement, and what went out is on the master side.
            const QString value = QString::fromLatin1(c.value);
            EXPECT_NE(form.SendThreshold(c.redischarge ? ForcedThresholds::On : ForcedThresholds::Off, value),
                      ThresholdReply::Accepted);
            EXPECT_EQ(pty.receive(30000, c.frame.size()), c.frame);
        }
        // Fewer than four characters: nothing is sent.
        EXPECT_NE(form.SendThreshold(ForcedThresholds::Off, QStringLiteral("46.")), ThresholdReply::Accepted);
        EXPECT_EQ(pty.receive(100), QByteArray());
    }
    port_table::ClearTable();
}

class ThresholdCommands : public ScriptedLinkFixture {
protected:
    // A 24 V inverter whose thresholds are neither the form's first values
    // nor the force targets: re-charge (field 9) 23.0, re-discharge (field 23) 26.0.
    static constexpr const char* kRating24 =
        "230.0 10.8 230.0 50.0 10.8 2400 2400 24.0 23.0 21.0 28.2 27.0 2 02 030 0 2 3 9 01 0 0 26.0 0 1";
    void SetUp() override
    {
        ScriptedLinkFixture::SetUp();
        sim->setReply("QPIRI", kRating24);
        form->ReadRating();   // as the connect asks for it
        sim->clearCommands();
        form->Memo1.clear();
    }
    // What the polling thread does with the switching flags at its next cycle.
    void serve()
    {
        ServeRequests(*form, {&form->RequestForceOn, &form->RequestForceOff, &form->RequestRestoreOn,
                              &form->RequestRestoreOff});
    }
    // A new run: no rating read yet, nothing forced.
    void startOver()
    {
        form->Forced = ForcedThresholds();
        form->TimerForce->setEnabled(false);
        form->SetLinkState(TForm1::LinkState::Inverter);
        sim->clearCommands();
        form->Memo1.clear();
    }
    QStringList lines() const
    {
        QStringList out;
        for (const QString& l : form->Memo1.lines()) out << l.mid(l.indexOf(QStringLiteral("] ")) + 2).chopped(1);
        return out;
    }
};

TEST_F(ThresholdCommands, ForceOffThenOnWithinEightSecondsRestoresBothOnce)
{
    form->Button10Click();
    serve();
    fp.clock.advance(3000);
    form->Button9Click();
    serve();
    fp.clock.advance(4999);
    serve();
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"PBCV25.5", "PBDV24.5"}));
    fp.clock.advance(1);   // 8 s after the first force
    serve();
    fp.clock.advance(30000);
    serve();
    // Both thresholds forced since the last restore go back, to the rating's values.
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"PBCV25.5", "PBDV24.5", "PBDV26.0", "PBCV23.0"}));
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("Accepted TH OFF voltage."),
                                    QStringLiteral("Force OFF executed. [try OFF TH = 25.5]"),
                                    QStringLiteral("Accepted TH ON voltage."),
                                    QStringLiteral("Force ON executed. [try ON TH = 24.5]"),
                                    QStringLiteral("Accepted TH ON voltage."), QStringLiteral("ON TH Restored [26.0]"),
                                    QStringLiteral("Accepted TH OFF voltage."),
                                    QStringLiteral("OFF TH Restored [23.0]")}));
    EXPECT_EQ(form->OnThreshold, QStringLiteral("26.0"));
    EXPECT_EQ(form->OffThreshold, QStringLiteral("23.0"));
    EXPECT_FALSE(form->Forced.anyForced());
}

TEST_F(ThresholdCommands, AForceWhoseReplyIsLostIsRestoredTooAndARefusalIsNot)
{
    // Force OFF goes through; the Force ON that follows meets a bad reply.
    // Only a whole "(NAK" says the inverter kept its value: after any other
    // bad reply it may have taken it, and the restore 8 s after the first
    // force writes both back.
    const struct {
        const char* what;
        Fault fault;
        QByteArray payload;   // the reply payload when no fault
        bool restoredToo;
    } cases[] = {
        {"refusal", Fault::Nak, "ACK", false},     {"bad CRC", Fault::BadCrc, "ACK", true},
        {"silence", Fault::Silence, "ACK", true},  {"three bytes", Fault::Short, "ACK", true},
        {"echo", Fault::Echo, "ACK", true},        {"shorter than (ACK", Fault::None, "AC", true},
        {"empty", Fault::None, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form->Memo1.clear();
        sim->clearCommands();
        form->FromWeb = false;
        sim->setReply("PBCV", "ACK");
        form->Button10Click();
        serve();
        sim->setReply("PBDV", c.payload);
        if (c.fault != Fault::None) sim->injectFault(c.fault, 1, "PBDV24.5");
        form->BasicValues[Basic::BatteryVoltage] = QStringLiteral("23.1");
        form->FromWeb = true;
        form->Button9Click();
        serve();
        EXPECT_EQ(lines().mid(2), (QStringList{QStringLiteral("Refused TH ON voltage."),
                                               QStringLiteral("Not able to force ON")}));
        EXPECT_EQ(form->WebMessage, QStringLiteral("Not able to force ON (voltage too low?).[23.1]"));
        EXPECT_EQ(form->OnThreshold, QStringLiteral("26.0"));
        EXPECT_EQ(form->Forced.forced(ForcedThresholds::On), c.restoredToo);
        sim->setReply("PBDV", "ACK");
        fp.clock.advance(8000);
        serve();
        QList<QByteArray> expected{"PBCV25.5", "PBDV24.5"};
        if (c.restoredToo) expected << "PBDV26.0";
        expected << "PBCV23.0";
        EXPECT_EQ(sim->commands(), expected);
        EXPECT_EQ(lines().last(), QStringLiteral("OFF TH Restored [23.0]"));
        EXPECT_FALSE(form->Forced.anyForced());
    }
}

TEST_F(ThresholdCommands, NoForceBeforeAGoodRatingOfThisInverter)
{
    // The form's first thresholds (54.0 / 46.0) belong to no inverter: a
    // force before a good rating reply is refused and nothing goes out.
    startOver();
    sim->injectFault(Fault::Nak, 1, "QPIRI");
    form->ReadRating();
    form->BatteryRatingVoltage = QStringLiteral("24.0");
    form->FromWeb = true;
    form->Button9Click();
    serve();
    form->Button10Click();
    serve();
    EXPECT_EQ(sim->commands(), QList<QByteArray>{"QPIRI"});
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("Error receiving general status (7/7)"),
                                    QStringLiteral("Not able to force ON"), QStringLiteral("Not able to force OFF.")}));
    EXPECT_FALSE(form->TimerForce->enabled());

    // The rating comes: the force goes out, and its restore writes the rating's value.
    form->ReadRating();
    form->Button9Click();
    serve();
    fp.clock.advance(8000);
    serve();
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"QPIRI", "QPIRI", "PBDV24.5", "PBDV26.0"}));
}

TEST_F(ThresholdCommands, ARestoreDroppedByAFailedConnectGoesOnlyToTheSameInverter)
{
    form->SerialNumber = QStringLiteral("92932004102453");
    form->ReadRating();
    form->Button9Click();
    serve();
    ASSERT_TRUE(form->Forced.forced(ForcedThresholds::On));
    // The link is lost; the restore falls due while the reconnect's search
    // runs, and the failed search drops the queued requests.
    form->SetLinkState(TForm1::LinkState::Searching);
    fp.clock.advance(8000);
    form->FinishConnect(TForm1::ConnectOutcome::Failed);
    EXPECT_FALSE(form->RequestRestoreOn);

    // Another inverter answers the next connect: its rating is read, the
    // restore is not sent to it.
    sim->clearCommands();
    form->SerialNumber = QStringLiteral("55555555555555");
    form->Timer1->setInterval(50);
    form->FinishConnect(TForm1::ConnectOutcome::Connected);
    ASSERT_TRUE(waitUntil([&] { return !form->RequestRestoreOn && !form->RequestStatus; }));
    form->StopPollThread();
    ASSERT_TRUE(waitUntil([&] { return !form->PollThreadsEnding(); }));
    EXPECT_FALSE(sim->commands().contains("PBDV26.0"));
    EXPECT_TRUE(form->Forced.due(ForcedThresholds::On));

    // The same inverter again: the restore goes out.
    form->SerialNumber = QStringLiteral("92932004102453");
    form->FinishConnect(TForm1::ConnectOutcome::Connected);
    ASSERT_TRUE(waitUntil([&] { return lines().contains(QStringLiteral("ON TH Restored [26.0]")); }));
    EXPECT_EQ(sim->commands().count("PBDV26.0"), 1);
    EXPECT_FALSE(form->Forced.anyForced());
}

TEST_F(ThresholdCommands, AtTheEndAForcedThresholdGoesBackOnlyOverALiveLink)
{
    const struct {
        const char* what;
        bool test;
        bool connected;
        QList<QByteArray> sent;
        QStringList last;
    } cases[] = {
        {"connected", false, true, {"PBDV26.0"},
         {QStringLiteral("Accepted TH ON voltage."), QStringLiteral("ON TH Restored [26.0]")}},
        {"link lost", false, false, {}, {QStringLiteral("WARNING Not able to restore ON TH. ")}},
        {"test mode", true, true, {}, {QStringLiteral("Force ON executed. [try ON TH = 24.5]")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        form->Test.Checked = c.test;
        form->ReadRating();
        form->ForceOn();
        sim->clearCommands();
        if (!c.connected) form->SetLinkState(TForm1::LinkState::Idle);
        form->RestoreForcedThresholds();
        EXPECT_EQ(sim->commands(), c.sent);
        EXPECT_EQ(lines().mid(lines().size() - int(c.last.size())), c.last);
    }
}

// An end's restore that fails, sent or not, warns only when that failure was
// not reported yet. The end cannot know whether the run goes on (a reboot
// procedure whose restart is refused): when it does, the connection's
// restore is a retry, with no new warning, and the next waits for the minute.
TEST_F(ThresholdCommands, AnEndWarnsOfAFailedRestoreOnceAndARunThatGoesOnRetriesIt)
{
    const QString warning = QStringLiteral("WARNING Not able to restore ON TH. ");
    for (bool reportedBefore : {false, true}) {
        for (bool linkLost : {false, true}) {
            SCOPED_TRACE(testing::Message() << (reportedBefore ? "reported before" : "first failure at the end")
                                            << (linkLost ? ", link lost" : ", refused"));
            TearDown();
            SetUp();
            form->ForceOn();
            sim->injectFault(Fault::Nak, 100, "PBDV26.0");
            if (reportedBefore) {
                fp.clock.advance(8000);
                serve();
                ASSERT_EQ(lines().count(warning), 1);
            }
            sim->clearCommands();
            if (linkLost) form->SetLinkState(TForm1::LinkState::Idle);
            form->TimerForce->setEnabled(false);   // as the reboot procedure stops it
            form->RestoreForcedThresholds();
            EXPECT_EQ(sim->commands().count("PBDV26.0"), linkLost ? 0 : 1);
            EXPECT_EQ(lines().count(warning), 1);

            form->Timer1->setInterval(50);
            form->FinishConnect(TForm1::ConnectOutcome::Connected);
            ASSERT_TRUE(waitUntil([&] { return !form->RequestRestoreOn && !form->RequestStatus; }));
            form->StopPollThread();
            ASSERT_TRUE(waitUntil([&] { return !form->PollThreadsEnding(); }));
            EXPECT_EQ(sim->commands().count("PBDV26.0"), linkLost ? 1 : 2);
            EXPECT_EQ(lines().count(warning), 1);
            EXPECT_TRUE(form->TimerRestoreRetry->enabled());
            form->QueueRestoreRetries();   // an answered cycle within the minute
            EXPECT_FALSE(form->RequestRestoreOn);
        }
    }
}

// At the end the forces and output priorities still queued are not sent,
// each logged once (and told to a browser that waits); the restores go out.
TEST_F(ThresholdCommands, AtTheEndCommandsStillQueuedAreDroppedAndTheRestoresGoOut)
{
    for (bool close : {true, false}) {
        SCOPED_TRACE(close ? "File > Close" : "SIGTERM");
        TearDown();
        SetUp();
        form->WaitForQueuedMail = [](int) {};
        form->ForceOff();
        sim->clearCommands();
        form->Button9Click();
        ASSERT_TRUE(form->RequestForceOn.markForWeb());   // as the web command "ON" does
        form->Button5Click();
        if (close) {
            form->ReallyClose = true;
            ASSERT_TRUE(form->FormClose());
        } else {
            endProgramForShutdown(*form, 0);
        }
        EXPECT_EQ(sim->commands(), QList<QByteArray>{"PBCV23.0"});
        const QString force = QStringLiteral("Force ON not sent: the program ended first.");
        EXPECT_EQ(lines().count(force), 1);
        EXPECT_EQ(lines().count(QStringLiteral("SBU priority not sent: the program ended first.")), 1);
        EXPECT_TRUE(lines().contains(QStringLiteral("OFF TH Restored [23.0]")));
        EXPECT_TRUE(form->WebMessage.contains(force));
        EXPECT_TRUE(form->Button5.Enabled);
    }
}

TEST_F(ThresholdCommands, TheRebootProcedureRestoresFromInsideThePollingThreadsModeTransaction)
{
    // The hang is found inside the polling thread's own mode transaction: the
    // thread waits for that call, and the restore goes out before the link closes.
    form->Dati.EnableReboot = false;
    form->Dati.MeasTime = 9;
    form->ForceOn();
    sim->clearCommands();
    sim->injectFault(Fault::Silence, 1000, "QMOD");
    form->ModeText = "Unknown";
    form->ModeUnknownCount = 1000;   // the next mode without an answer is the hang
    form->Timer1->setInterval(50);
    form->StartPollThread();
    const QString noReboot = QStringLiteral("Reboot PC not enabled: the PC is not restarted.");
    ASSERT_TRUE(waitUntil([&] { return lines().contains(noReboot); }, 20000));
    const QStringList got = lines();
    const qsizetype restored = got.indexOf(QStringLiteral("ON TH Restored [26.0]"));
    ASSERT_GE(restored, 0);
    EXPECT_LT(restored, got.indexOf(noReboot));
    EXPECT_EQ(sim->commands().count("PBDV26.0"), 1);
    EXPECT_FALSE(form->InverterLink->IsOpen());
}

TEST_F(ThresholdCommands, AFailedRestoreIsAWarningAndChangesNothing)
{
    form->ForceOn();
    sim->injectFault(Fault::Nak, 1, "PBDV26.0");
    form->OnThreshold = QStringLiteral("53.0");   // a rating read in between
    form->FromWeb = true;
    fp.clock.advance(8000);
    serve();
    EXPECT_EQ(lines().last(), QStringLiteral("WARNING Not able to restore ON TH. "));
    EXPECT_EQ(form->WebMessage, QStringLiteral("WARNING Not able to restore ON TH. "));
    EXPECT_EQ(form->OnThreshold, QStringLiteral("53.0"));
    // It may still be forced: it is tried again, with no further warning and
    // nothing for the web, at once after an answered cycle, then a minute later.
    EXPECT_TRUE(form->Forced.forced(ForcedThresholds::On));
    EXPECT_TRUE(form->TimerRestoreRetry->enabled());
    const QString warning = QStringLiteral("WARNING Not able to restore ON TH. ");
    form->WebMessage.clear();
    sim->injectFault(Fault::Silence, 1, "PBDV26.0");
    form->QueueRestoreRetries();   // what an answered cycle does
    serve();
    EXPECT_EQ(sim->commands().count("PBDV26.0"), 2);
    form->QueueRestoreRetries();
    serve();
    fp.clock.advance(59999);
    form->QueueRestoreRetries();
    serve();
    EXPECT_EQ(sim->commands().count("PBDV26.0"), 2);
    fp.clock.advance(1);
    EXPECT_FALSE(form->RequestRestoreOn);   // polling: it waits for the next answered cycle
    form->QueueRestoreRetries();
    serve();
    EXPECT_EQ(sim->commands().count("PBDV26.0"), 3);
    EXPECT_EQ(lines().count(warning), 1);
    EXPECT_EQ(lines().last(), QStringLiteral("ON TH Restored [26.0]"));
    EXPECT_TRUE(form->WebMessage.isEmpty());
    EXPECT_FALSE(form->Forced.anyForced());
    EXPECT_FALSE(form->TimerRestoreRetry->enabled());
    // Nothing more to try.
    fp.clock.advance(120000);
    form->QueueRestoreRetries();
    serve();
    EXPECT_EQ(sim->commands().count("PBDV26.0"), 3);
}

// A new Force ON served in the same round as a retry of its restore: the
// retry does not undo it; the force's own restore comes 8 s later.
TEST_F(ThresholdCommands, ARetryServedRightAfterANewForceWaitsForItsEightSeconds)
{
    form->ForceOn();
    sim->injectFault(Fault::Nak, 1, "PBDV26.0");
    fp.clock.advance(8000);
    serve();
    ASSERT_TRUE(form->Forced.retrying(ForcedThresholds::On));
    sim->clearCommands();
    form->QueueRestoreRetries();   // an answered cycle
    form->Button9Click();
    serve();
    EXPECT_EQ(sim->commands(), QList<QByteArray>{"PBDV24.5"});
    fp.clock.advance(7999);
    serve();
    EXPECT_EQ(sim->commands(), QList<QByteArray>{"PBDV24.5"});
    fp.clock.advance(1);
    serve();
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"PBDV24.5", "PBDV26.0"}));
    EXPECT_FALSE(form->Forced.anyForced());
}

TEST_F(ThresholdCommands, ThePollingThreadCarriesOutTheForceAndTheRestore)
{
    // The rating read at connect gives thresholds unlike the form's first
    // values; the restore writes back the one read.
    sim->setReply("QPIRI", "230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 44.5 42.0 56.4 53.0 2 02 030 0 2 3 9 01 0 0 "
                           "52.5 0 1");
    form->Timer1->setInterval(50);
    form->RequestStatus = true;
    form->StartPollThread();
    form->FromWeb = true;
    form->Button9Click();
    ASSERT_TRUE(waitUntil([&] { return form->WebMessage == QStringLiteral("Force ON executed. [try ON TH = 48.0]"); }));
    EXPECT_EQ(form->OffThreshold, QStringLiteral("44.5"));
    EXPECT_EQ(form->Forced.original(ForcedThresholds::On), QStringLiteral("52.5"));
    EXPECT_TRUE(sim->commands().contains("PBDV48.0"));
    EXPECT_TRUE(form->TimerForce->enabled());
    fp.clock.advance(8000);
    ASSERT_TRUE(waitUntil([&] { return lines().contains(QStringLiteral("ON TH Restored [52.5]")); }));
    EXPECT_TRUE(sim->commands().contains("PBDV52.5"));
}

// The whole way at the pace of a real line (2400 baud, a reply ends after
// 1.2 s of quiet): a web Force ON, then the end the user chose. Whatever the
// end, the last PBDV and PBCV values the inverter got are the rating's own.
enum class ForceEnd { WebForceOff, Close, TerminationSignal };

class ForceAtTheLinePace : public LinkFixture, public ::testing::WithParamInterface<ForceEnd> {
protected:
    // 48 V; re-charge (field 9) 44.5 and re-discharge (field 23) 53.0.
    static constexpr const char* kRating48 =
        "230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 44.5 42.0 56.4 54.0 2 02 030 0 2 3 9 01 0 0 53.0 0 1";
    static constexpr int kWaitMs = 30000;

    void SetUp() override
    {
        LinkFixture::SetUp();
        sim->setByteDelayUs(SimInverter::kByteUs2400);
        form->InverterLink->SetQuietTimes(TComm::kSerialQuietMs, TComm::kHidQuietMs);
        sim->setReply("QPIRI", kRating48);
        form->SerialNumber = QStringLiteral("92932004102453");
        form->Dati.MainPassword = QStringLiteral("pw");
        form->WaitForQueuedMail = [](int) {};
        form->RequestStatus = true;   // as the connect asks for it
        form->StartPollThread();
    }
    void web(const QByteArray& command) { form->RunWebCommand("#" + command + "*pw$", fp.clock.now()); }
    bool logged(const QString& line) const { return eventTexts(form->Memo1).contains(line); }
    QByteArray lastSent(const QByteArray& head) const
    {
        const QList<QByteArray> sent = sim->commands();
        for (auto it = sent.crbegin(); it != sent.crend(); ++it)
            if (it->startsWith(head)) return *it;
        return QByteArray();
    }
};

TEST_P(ForceAtTheLinePace, TheRatingsOwnThresholdsAreTheLastOnesSent)
{
    ASSERT_TRUE(waitUntil([&] { return form->Forced.mayForce(form->SerialNumber); }, kWaitMs));
    web("ON");
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Force ON executed. [try ON TH = 48.0]")); }, kWaitMs));

    switch (GetParam()) {
    case ForceEnd::WebForceOff:
        fp.clock.advance(2000);
        web("OFF");
        ASSERT_TRUE(
            waitUntil([&] { return logged(QStringLiteral("Force OFF executed. [try OFF TH = 51.0]")); }, kWaitMs));
        fp.clock.advance(6000);   // 8 s after the Force ON
        ASSERT_TRUE(waitUntil([&] { return !form->Forced.anyForced(); }, kWaitMs));
        EXPECT_EQ(lastSent("PBCV"), QByteArray("PBCV44.5"));
        break;
    case ForceEnd::Close:
        form->ReallyClose = true;
        ASSERT_TRUE(form->FormClose());
        break;
    case ForceEnd::TerminationSignal: {
        ShutdownNotice notice;
        ASSERT_TRUE(notice.active());
        wireShutdownSave(notice, *form);
        form->Dati.LogEvent = true;
        form->MakeEventLogName();
        ::raise(SIGTERM);
        ASSERT_TRUE(waitUntil([&] { return form->EndSessionSaved; }, kWaitMs));
        // The restore's lines are in the saved event log.
        EXPECT_TRUE(readAll(form->EventLogName).contains("ON TH Restored [53.0]"));
        break;
    }
    }
    EXPECT_EQ(lastSent("PBDV"), QByteArray("PBDV53.0"));
    const QByteArray pbcv = lastSent("PBCV");
    EXPECT_TRUE(pbcv.isEmpty() || pbcv == "PBCV44.5") << pbcv.constData();
    EXPECT_TRUE(logged(QStringLiteral("ON TH Restored [53.0]")));
    EXPECT_FALSE(form->Forced.anyForced());
}

INSTANTIATE_TEST_SUITE_P(Ends, ForceAtTheLinePace,
                         ::testing::Values(ForceEnd::WebForceOff, ForceEnd::Close, ForceEnd::TerminationSignal),
                         [](const ::testing::TestParamInfo<ForceEnd>& info) {
                             switch (info.param) {
                             case ForceEnd::WebForceOff: return std::string("WebForceOff");
                             case ForceEnd::Close: return std::string("Close");
                             case ForceEnd::TerminationSignal: return std::string("TerminationSignal");
                             }
                             return std::string();
                         });
