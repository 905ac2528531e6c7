// The watch of the link, the energies and reading on request at the line's
// real pace: the scripted devices pass 2400-baud byte times, reply pauses and
// the 1.2 s quiet time on the fake clock, the polling thread's rest passes
// there too, and the supervisor's ticks fire as that time goes by.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

#include "app/shutdown_notice.h"
#include "core/form1.h"
#include "link/comm.h"
#include "link/link_heartbeat.h"
#include "link/port_table.h"
#include "link/read_plot.h"
#include "support/fakes.h"
#include "support/paced_link.h"
#include "support/qt_printers.h"
#include "support/scripted_device.h"
#include "support/sim_inverter.h"
#include "support/test_env.h"

namespace {

using Fault = SimDevice::Fault;

class LinkPace : public TempDirTest {
public:   // the table's steps reach the device and the form
    void SetUp() override
    {
        TempDirTest::SetUp();
        openPacedInverter(fp, inverter, form);
    }

    void TearDown() override
    {
        if (form) form->EndPollThreads();
        form.reset();
        inverter.reset();
        charger.reset();
        port_table::ClearTable();
        TempDirTest::TearDown();
    }

    // A charger polled in every cycle, on the same paced line.
    void connectCharger() { attachPacedCharger(fp, *form, charger); }

    // The program's polling thread; its rest between cycles passes on the clock.
    void startPolling(int measTime)
    {
        form->Dati.MeasTime = measTime;
        form->Timer1->setInterval(measTime * 1000 + 1000);
        PollPlan plan = form->MakePollPlan();
        plan.sleepMs = [this, rest = plan.sleepMs] {
            fp.clock.pass(rest());
            return 0;
        };
        if (shapePlan) shapePlan(plan);
        form->PollThread = std::make_unique<ReadPlot>(std::move(plan), form->MainThreadCalls, true);
        form->LastReadTicks = double(fp.clock.tickMs());
        form->Heartbeat->restart();
        form->PollThread->Resume();
    }

    bool watchdogActed() const { return form->TimerConnect->enabled(); }

    // The seconds run() may step on a loaded machine while the thread passes
    // no time (it is slow, not idle).
    static constexpr qint64 kLoadSlackMs = 5000;

    // Reading on request, as the box sets it: the rating read (as a connect
    // asks for it), the first cycle done and the thread parked; what it sent
    // so far is forgotten.
    void startReadingOnRequest()
    {
        connectInverter();
        form->ReqByWeb.Checked = true;
        form->ReqByWebClick();
        startPolling(0);
        run(8000);
        ASSERT_TRUE(form->PollThread->Suspended());
        ASSERT_TRUE(form->Forced.mayForce(form->SerialNumber));
        inverter->clearCommands();
        cycles = form->PollThread->RoundCount;
    }
    // Polling at the fastest period, the rating read: a force may go out.
    void startPollingWithRating()
    {
        connectInverter();
        startPolling(0);
        run(8000);
        ASSERT_TRUE(form->Forced.mayForce(form->SerialNumber));
        inverter->clearCommands();
    }
    // What a connect leaves: the inverter's serial number, the rating asked for.
    void connectInverter()
    {
        form->SerialNumber = QStringLiteral("92932004102453");
        form->Dati.MainPassword = QStringLiteral("pw");
        form->WaitForQueuedMail = [](int) {};
        form->RequestStatus = true;
    }
    // A person's disconnect; one that writes forced thresholds back first
    // ends when the polling thread has sent them.
    void disconnect()
    {
        form->Connect1Click();
        const qint64 end = fp.clock.tickMs() + 10000;
        while (form->linkState() != TForm1::LinkState::Idle && fp.clock.tickMs() < end) run(100);
        ASSERT_EQ(form->linkState(), TForm1::LinkState::Idle);
    }
    // A connect that finds the inverter `serial` on the same line (or, with
    // PcmOnly, only the charger). The form's own thread never polls (it would
    // rest in real time): the fixture's takes over.
    void reconnect(const QString& serial, TForm1::ConnectOutcome outcome = TForm1::ConnectOutcome::Connected)
    {
        form->DisconnectRequested = false;   // as the Connect click does before its search
        if (outcome == TForm1::ConnectOutcome::PcmOnly) {
            form->PcmLink->Attach(charger->backend());
            form->PcmConnected = true;
        } else {
            form->InverterLink->Attach(inverter->backend());
            form->SerialNumber = serial;
        }
        form->FinishConnect(outcome);
        form->StopPollThread();
        ASSERT_TRUE(waitUntil([&] {
            form->MainThreadCalls.serveFor(5);
            return !form->PollThreadsEnding();
        }));
        startPolling(0);
    }
    void web(const QByteArray& command) { form->RunWebCommand("#" + command + "*pw$", fp.clock.now()); }
    int cyclesSinceStart() const { return form->PollThread->RoundCount - cycles; }

    // Runs until `command` has gone out `times` times, at most `ms`: the
    // clock's tick then (to the second while the thread is parked), or -1.
    qint64 runUntilSent(const QByteArray& command, qint64 ms, int times = 1)
    {
        const qint64 end = fp.clock.tickMs() + ms;
        while (sent(command) < times && fp.clock.tickMs() < end) run(100);
        return sent(command) >= times ? fp.clock.tickMs() : -1;
    }

    // Serves the polling thread while `ms` pass on the clock, or until a
    // watchdog disconnects. Time the line does not count passes a second at a
    // time: at once while the thread is parked, otherwise after a while with
    // no time passed (a read that hangs). With `realTime`, the clock also
    // follows the real one (a search over real silent ports).
    void run(qint64 ms, bool realTime = false)
    {
        const qint64 end = fp.clock.tickMs() + ms;
        QElapsedTimer real, still;
        real.start();
        still.start();
        qint64 lastReal = 0, seen = fp.clock.tickMs();
        while (fp.clock.tickMs() < end && !watchdogActed()) {
            form->MainThreadCalls.serveFor(1);
            QCoreApplication::processEvents();
            fp.clock.fireDue();
            if (realTime) {
                const qint64 r = real.elapsed();
                fp.clock.advance(r - lastReal);
                lastReal = r;
                continue;
            }
            if (fp.clock.tickMs() != seen) {
                seen = fp.clock.tickMs();
                still.restart();
                continue;
            }
            const bool parked = form->PollThread && form->PollThread->Started() && form->PollThread->Suspended();
            if (parked || still.elapsed() > 300) {
                fp.clock.advance(1000);
                seen = fp.clock.tickMs();
                still.restart();
            }
        }
    }

    int sent(const QByteArray& command) const { return int(inverter->commands().count(command)); }
    int logged(const QString& text) const { return int(eventTexts(form->Memo1).count(text)); }

    FakePlatform fp;
    std::unique_ptr<ScriptedInverter> inverter;
    std::unique_ptr<ScriptedInverter> charger;
    std::unique_ptr<TForm1> form;
    int cycles = 0;
    std::function<void(PollPlan&)> shapePlan;   // a test's hooks in the thread's steps

    // For shapePlan: `taken` runs on the GUI thread with each request the
    // thread takes, before it is served.
    void onTaken(PollPlan& plan, std::function<void(const PendingRequest*)> taken)
    {
        for (PollPlan::Request& r : plan.requests) {
            r.serve = [this, taken, flag = r.flag, serve = r.serve] {
                form->Synchronize([&] { taken(flag); });
                serve();
            };
        }
    }
};

} // namespace

// One table: what the thread does, and what the watchdogs make of it.
TEST_F(LinkPace, TheWatchdogsJudgeTheThreadsProgressNotTheSeconds)
{
    enum class Expect { NoReconnect, BadData, ThreadStop };
    struct Case {
        const char* what;
        int measTime;
        std::function<void(LinkPace&)> act;   // after the first cycle
        int seconds;
        Expect expect;
        std::function<void(LinkPace&)> check;
        std::function<void(LinkPace&)> shape = nullptr;   // hooks in the thread's steps, before it starts
    };
    const auto refuse = [](LinkPace& t, const QByteArray& command, int times) {
        t.inverter->injectFault(Fault::Nak, times, command);
    };
    const Case cases[] = {
        {"six refused SBU attempts at the fastest period", 0,
         [&](LinkPace& t) {
             refuse(t, "POP02", 6);
             t.form->Button5Click();
         },
         60, Expect::NoReconnect,
         [](LinkPace& t) {
             EXPECT_EQ(t.sent("POP02"), 6);
             EXPECT_EQ(t.logged(QStringLiteral("Command NOT executed.")), 6);
         }},
        {"six refused SBU attempts at 3 s", 2,
         [&](LinkPace& t) {
             refuse(t, "POP02", 6);
             t.form->Button5Click();
         },
         60, Expect::NoReconnect, [](LinkPace& t) { EXPECT_EQ(t.sent("POP02"), 6); }},
        {"Check against a silent serial number", 0,
         [](LinkPace& t) {
             t.inverter->injectFault(Fault::Silence, 6, "QID");
             t.form->Button1Click();
         },
         60, Expect::NoReconnect, [](LinkPace& t) { EXPECT_EQ(t.sent("QID"), 6); }},
        {"five queued web commands, the set commands refused", 0,
         [&](LinkPace& t) {
             refuse(t, "POP02", 6);
             refuse(t, "POP00", 6);
             refuse(t, "POP01", 6);
             t.form->FromWeb = true;
             t.form->Button5Click();
             t.form->Button8Click();
             t.form->GetPRClick();
         },
         90, Expect::NoReconnect,
         [](LinkPace& t) {
             // Each priority was asked while the one before it was being
             // sent, so none replaced another: 18 refusals in one cycle.
             EXPECT_EQ(t.sent("POP02"), 6);
             EXPECT_EQ(t.sent("POP00"), 6);
             EXPECT_EQ(t.sent("POP01"), 6);
             EXPECT_GE(t.sent("QPIRI"), 1);
             EXPECT_EQ(t.sent("QPI"), 1);
         },
         [](LinkPace& t) {
             // Utility is asked once SBU is taken, Solar once Utility is.
             t.shapePlan = [&t](PollPlan& plan) {
                 t.onTaken(plan, [&t](const PendingRequest* flag) {
                     if (flag == &t.form->RequestSetSbu) t.form->Button7Click();
                     if (flag == &t.form->RequestSetUti) t.form->Button6Click();
                 });
             };
         }},
        {"a single-input inverter: every second PV query refused", 0,
         [](LinkPace& t) { t.inverter->injectFault(Fault::Nak, 1000, "QPIGS2"); }, 90, Expect::NoReconnect,
         nullptr},
        {"eight failed status cycles", 0, [](LinkPace& t) { t.inverter->injectFault(Fault::BadCrc, 1000, "QPIGS"); },
         120, Expect::BadData, [](LinkPace& t) { EXPECT_EQ(t.sent("QPIGS"), 8); }},
        {"an exchange that truly hangs", 0, [](LinkPace& t) { t.inverter->hangNextRead(); }, 60, Expect::ThreadStop,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        shapePlan = nullptr;
        if (c.shape) c.shape(*this);
        startPolling(c.measTime);
        run(6000);   // the first cycle
        ASSERT_TRUE(form->MainValuesValid);
        inverter->clearCommands();
        c.act(*this);
        run(c.seconds * 1000);
        switch (c.expect) {
        case Expect::NoReconnect:
            EXPECT_FALSE(watchdogActed());
            EXPECT_EQ(form->linkState(), TForm1::LinkState::Inverter);
            break;
        case Expect::BadData:
            EXPECT_TRUE(watchdogActed());
            EXPECT_TRUE(form->Watch.badDataReconnectPending());
            EXPECT_FALSE(form->Watch.stallReconnectPending());
            break;
        case Expect::ThreadStop:
            EXPECT_TRUE(watchdogActed());
            EXPECT_TRUE(form->Watch.stallReconnectPending());
            EXPECT_FALSE(form->Watch.badDataReconnectPending());
            break;
        }
        if (c.check) c.check(*this);
        // The reconnect the watchdog left says why, once.
        if (watchdogActed()) {
            // A stopped thread ends once the disconnect has closed the link under its read.
            ASSERT_TRUE(waitUntil([&] {
                form->MainThreadCalls.serveFor(5);
                return !form->PollThreadsEnding();
            }));
            form->TimerConnectTimer();
            const int stops = logged(QStringLiteral("AutoReconnect executed (Thread stop)."));
            const int bad = logged(QStringLiteral("AutoReconnect executed (Bad data)."));
            EXPECT_EQ(stops, c.expect == Expect::ThreadStop ? 1 : 0);
            EXPECT_EQ(bad, c.expect == Expect::BadData ? 1 : 0);
        }
    }
}

// The hang watchdog looks for an interface that stopped answering: a mode
// letter the table does not list ("(C", captured from a real inverter) is an
// answer and never leads to the reboot procedure; silence does, after
// 300 / (MeasTime + 1) failed mode queries in a row.
TEST_F(LinkPace, OnlyFailedModeQueriesLeadToTheHangProcedure)
{
    const QString fatal = QStringLiteral("**FATAL: USB or serial Interface hang-up, need a reboot.");
    const QString failed = QStringLiteral("Error receiving En. Flow. (0/0)");
    const auto stampOf = [](const QString& line) {
        return QDateTime::fromString(line.mid(1, line.indexOf(QLatin1Char(']')) - 1),
                                     QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    };
    for (int measTime : {0, 2, 9}) {
        SCOPED_TRACE(testing::Message() << "MeasTime " << measTime);
        TearDown();
        SetUp();
        const int limit = 300 / (measTime + 1);
        const qint64 pollMs = (measTime + 1) * 1000;   // the rest alone; the exchanges come on top
        startPolling(measTime);
        run(6000);
        ASSERT_TRUE(form->MainValuesValid);

        inverter->setReply("QMOD", "C");
        inverter->clearCommands();
        run((limit + 3) * (pollMs + 6000));
        EXPECT_GT(sent("QMOD"), limit);
        EXPECT_FALSE(watchdogActed());
        EXPECT_EQ(logged(fatal), 0);
        EXPECT_EQ(form->ModeText, QByteArray("Unknown"));
        EXPECT_EQ(form->ModeUnknownCount, 0);

        form->VerboseLog = true;
        inverter->injectFault(Fault::Silence, 100000, "QMOD");
        inverter->clearCommands();
        form->Memo1.clear();
        run(limit * (pollMs + 8000));
        ASSERT_TRUE(watchdogActed());
        EXPECT_EQ(logged(fatal), 1);
        EXPECT_EQ(sent("QMOD"), limit);
        EXPECT_EQ(logged(failed), limit);
        // From the end of the first failed query to the hang: limit - 1 whole
        // polls, each its rest and its exchanges (about 4.4 s without a charger).
        const QStringList lines = form->Memo1.lines();
        const auto firstWith = [&](const QString& text) {
            return *std::find_if(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(text); });
        };
        const qint64 seconds = stampOf(firstWith(failed)).secsTo(stampOf(firstWith(fatal)));
        std::printf("MeasTime %d: %d failed mode queries, %lld s from the first to the hang procedure\n", measTime,
                    limit, seconds);
        EXPECT_GE(seconds * 1000, (limit - 1) * (pollMs + 4000));
        EXPECT_LE(seconds * 1000, (limit - 1) * (pollMs + 6000));   // room for the idle clock steps of a loaded machine
    }
}

// The polling thread's charger search over four silent ports at the fastest
// period: twelve protocol queries of a quiet time each, one request.
TEST_F(LinkPace, AChargerSearchOverSilentPortsIsNoStall)
{
    PtyPair ports[4];
    QMap<int, QString> table;
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(ports[k].ok());
        table.insert(k + 1, ports[k].slavePath());
    }
    port_table::SetTable(table);
    form->Dati.EnablePCM = true;
    startPolling(0);
    run(6000);
    ASSERT_TRUE(form->MainValuesValid);
    form->PCMClick();
    ASSERT_TRUE(form->RequestPcmConnect);
    run(30000, true);
    EXPECT_FALSE(form->RequestPcmConnect);
    EXPECT_FALSE(watchdogActed());
    EXPECT_EQ(form->linkState(), TForm1::LinkState::Inverter);
    EXPECT_EQ(logged(QStringLiteral("PCM60X Attempt n. 3/3")), 4);
}

// A charger whose line babbles in place of its status reply: each of its
// reads ends at its exchange's deadline as a failed poll, the inverter's
// values keep coming every cycle, no watchdog acts, and after its eleven
// failed polls the charger is given up as for silence.
TEST_F(LinkPace, ABabblingChargerCostsItsDeadlineAndHoldsNoCycle)
{
    connectCharger();
    charger->injectFault(Fault::Babble, 1000);
    startPolling(1);
    // The times of the inverter's good readings: the thread runs on while the
    // test looks, so a cycle is measured between two of them.
    std::vector<double> reads{form->LastReadTicks};
    ASSERT_TRUE(waitUntil([&] {
        run(1000);
        if (form->LastReadTicks != reads.back()) reads.push_back(form->LastReadTicks);
        return reads.size() >= 5 || watchdogActed();
    }, 60000));
    EXPECT_FALSE(watchdogActed());
    EXPECT_TRUE(form->MainValuesValid);
    EXPECT_GE(form->PcmFailCount, 2);
    // A cycle: the charger's read to its deadline, the inverter's exchanges
    // and the rest, well within the polling period plus the read's deadline.
    const int pcmDeadlineMs = LinkHeartbeat::exchangeDeadlineMs(200, TComm::kSerialQuietMs);
    const double cycleMs = (reads.back() - reads[1]) / double(reads.size() - 2);
    EXPECT_LT(cycleMs, pcmDeadlineMs + 4300 + 2000 + 1000);
    run(120000);
    EXPECT_FALSE(watchdogActed());
    EXPECT_FALSE(form->PcmConnected);
    EXPECT_FALSE(form->PcmLink->IsOpen());
}

// Energy at the fastest periods: every interval between two good readings is
// integrated whole, with or without a charger polled in the cycle.
TEST_F(LinkPace, EnergyIsPowerTimesTimeAtTheFastestPeriods)
{
    const struct {
        int measTime;
        bool charger;
    } cases[] = {{0, false}, {0, true}, {1, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "MeasTime " << c.measTime << (c.charger ? " with a charger" : ""));
        TearDown();
        SetUp();
        if (c.charger) connectCharger();
        startPolling(c.measTime);
        run(12000);
        ASSERT_TRUE(form->MainValuesValid);
        const double e0 = form->TotalSolarEnergy, t0 = form->LastReadTicks;
        run(150000);
        ASSERT_FALSE(watchdogActed());
        const double hours = (form->LastReadTicks - t0) / 3600000.0;
        EXPECT_GT(hours * 3600, 140);
        const double expected = form->SolarPower * hours / 1000.0;
        ASSERT_GT(expected, 0);
        EXPECT_NEAR(form->TotalSolarEnergy - e0, expected, expected * 0.02);
        EXPECT_TRUE(eventTexts(form->Memo1).filter(QStringLiteral("exceed estimated time")).isEmpty());
    }
}

// A real gap (the thread parked for a minute while reading on request) is
// capped to the period and reported once.
TEST_F(LinkPace, AGapOfAMinuteIsCappedAndReportedOnce)
{
    startPolling(0);
    run(12000);
    ASSERT_TRUE(form->MainValuesValid);
    form->ReqByWeb.Checked = true;
    run(8000);   // the cycle under way ends, the thread parks
    ASSERT_TRUE(form->PollThread->Suspended());
    run(60000);
    const double e0 = form->TotalSolarEnergy;
    form->ReqByWeb.Checked = false;
    form->WakePollThreadForWeb();
    // Up to the first reading after the wake only: on a loaded machine the
    // clock's idle steps could bring a second cycle into a fixed span.
    const double lastRead = form->LastReadTicks;
    for (int i = 0; i < 60 && form->LastReadTicks == lastRead; ++i) run(100);
    ASSERT_NE(form->LastReadTicks, lastRead);
    ASSERT_GT(form->ReadInterval, 0);
    EXPECT_DOUBLE_EQ(form->ReadInterval, 1.0);
    EXPECT_NEAR(form->TotalSolarEnergy - e0, form->SolarPower / 3600.0 / 1000.0, 1e-9);
    EXPECT_EQ(eventTexts(form->Memo1).filter(QStringLiteral("exceed estimated time")).size(), 1);
}

// Reading on request, nobody on the pages: what a user asks for, and what
// writes to the inverter, goes out at once, without a polling cycle.
TEST_F(LinkPace, ReadingOnRequestWhatAUserAsksForGoesOutAtOnceWithoutACycle)
{
    struct Case {
        const char* what;
        std::function<qint64(LinkPace&)> act;   // when the request falls due, ms from now
        QByteArray frame;
        QByteArray restore;   // 8 s after the frame
    };
    const auto at0 = [](std::function<void(LinkPace&)> f) {
        return [f](LinkPace& t) -> qint64 {
            f(t);
            return 0;
        };
    };
    const Case cases[] = {
        {"web ON", at0([](LinkPace& t) { t.web("ON"); }), "PBDV48.0", "PBDV54.0"},
        {"window ForceOFF", at0([](LinkPace& t) { t.form->Button10Click(); }), "PBCV51.0", "PBCV46.0"},
        {"window SBU", at0([](LinkPace& t) { t.form->Button5Click(); }), "POP02", {}},
        {"web UTI", at0([](LinkPace& t) { t.web("UTI"); }), "POP00", {}},
        {"Status", at0([](LinkPace& t) { t.form->Button8Click(); }), "QPIRI", {}},
        {"Check", at0([](LinkPace& t) { t.form->Button1Click(); }), "QID", {}},
        {"Protocol", at0([](LinkPace& t) { t.form->GetPRClick(); }), "QPI", {}},
        {"program B at its time",
         [](LinkPace& t) -> qint64 {
             const QTime now = t.fp.clock.now().time();
             t.form->Dati.TimerB = true;
             t.form->Dati.ProgWeekly = false;
             t.form->Dati.TimeBOn = dt::fromTime(now.addSecs(5));
             t.form->Dati.OnSp = 0;
             t.form->Dati.TimeBOff = dt::fromTime(now.addSecs(3600));
             t.form->Dati.OffSp = 2;
             return 5000;
         },
         "POP01", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(startReadingOnRequest());
        const qint64 due = fp.clock.tickMs() + c.act(*this);
        const qint64 sentAt = runUntilSent(c.frame, due - fp.clock.tickMs() + 15000);
        // Within a tick, one exchange of a quiet time and the second the
        // parked clock steps, give or take the clock's idle steps (run()) on
        // a loaded machine; without a page request it would never go out.
        ASSERT_GE(sentAt, 0);
        EXPECT_GE(sentAt, due);
        EXPECT_LE(sentAt, due + 3000 + kLoadSlackMs);
        if (!c.restore.isEmpty()) {
            const qint64 restoredAt = runUntilSent(c.restore, 20000 + kLoadSlackMs);
            ASSERT_GE(restoredAt, 0);
            EXPECT_GE(restoredAt - sentAt, 7000);
            EXPECT_LE(restoredAt - sentAt, 11000 + kLoadSlackMs);
        }
        run(3000);
        EXPECT_EQ(sent(c.frame), 1);
        EXPECT_EQ(sent("QPIGS"), 0);
        EXPECT_EQ(cyclesSinceStart(), 0);
        EXPECT_TRUE(form->PollThread->Suspended());
    }
}

// The supervisor's own requests, decided on the last values read, wait for a
// page request: the minute's rating query, the charger's automatic start and
// the re-arm's Force ON. Once that Force ON went out, its restore does not wait.
TEST_F(LinkPace, ReadingOnRequestTheSupervisorsOwnRequestsWaitForAPageRequest)
{
    ASSERT_NO_FATAL_FAILURE(startReadingOnRequest());
    form->Dati.EnableTH = true;   // the PV voltage read is above it
    form->Dati.ThPcm = 80;
    run(61000);
    EXPECT_TRUE(form->RequestStatus);
    EXPECT_TRUE(form->RequestPcmConnect);
    EXPECT_TRUE(inverter->commands().isEmpty());
    EXPECT_TRUE(eventTexts(form->Memo1).filter(QStringLiteral("PCM60X Attempt")).isEmpty());
    // No charger port here: the search is not for this test.
    form->Dati.EnableTH = false;
    form->RequestPcmConnect = false;

    form->ReArmActive = true;
    form->ReArmAttemptsLeft = form->ReArmAttempts();
    form->TimerAutoReArmTimer();
    const QString attempt = QStringLiteral("Attempt executed (1/%1).").arg(form->ReArmAttempts());
    ASSERT_EQ(logged(attempt), 1);
    run(10000);
    EXPECT_TRUE(inverter->commands().isEmpty());

    // The user's "Check" goes out at once; the others keep waiting.
    form->Button1Click();
    EXPECT_GE(runUntilSent("QID", 5000 + kLoadSlackMs), 0);
    run(3000);
    EXPECT_EQ(inverter->commands(), QList<QByteArray>{"QID"});
    EXPECT_EQ(cyclesSinceStart(), 0);

    // A page request: one cycle, which serves them.
    form->WakePollThreadForWeb();
    const qint64 forcedAt = runUntilSent("PBDV48.0", 15000 + kLoadSlackMs);
    ASSERT_GE(forcedAt, 0);
    EXPECT_EQ(sent("QPIGS"), 1);
    EXPECT_EQ(sent("QPIRI"), 1);
    const qint64 restoredAt = runUntilSent("PBDV54.0", 20000 + kLoadSlackMs);
    ASSERT_GE(restoredAt, 0);
    EXPECT_GE(restoredAt - forcedAt, 7000);
    EXPECT_LE(restoredAt - forcedAt, 11000 + kLoadSlackMs);
    EXPECT_EQ(cyclesSinceStart(), 1);
}

// A Disconnect within a force's 8 s: the polling thread sends the restore at
// once (the window waits for nothing meanwhile), then the link closes. A
// request made while disconnected is not served: the thread stays parked (the
// link is no longer its own). The end that follows has nothing left to send.
TEST_F(LinkPace, ReadingOnRequestNothingIsServedWhileDisconnected)
{
    ASSERT_NO_FATAL_FAILURE(startReadingOnRequest());
    web("ON");
    const qint64 forcedAt = runUntilSent("PBDV48.0", 5000 + kLoadSlackMs);
    ASSERT_GE(forcedAt, 0);
    form->Connect1Click();   // disconnect, within the 8 s of the force
    ASSERT_TRUE(form->DisconnectRequested);
    // The click returned before the frame went out: the thread sends it.
    EXPECT_EQ(sent("PBDV54.0"), 0);
    EXPECT_TRUE(form->InverterLink->IsOpen());
    EXPECT_EQ(form->Label1.Caption, QStringLiteral("Disconnecting..."));
    EXPECT_FALSE(form->Connect1.Enabled);
    const qint64 restoredAt = runUntilSent("PBDV54.0", 8000);
    ASSERT_GE(restoredAt, 0);
    EXPECT_LT(restoredAt - forcedAt, 6000);   // not the force's own restore, 8 s on
    ASSERT_TRUE(waitUntil([&] {
        run(100);
        return form->linkState() == TForm1::LinkState::Idle;
    }));
    EXPECT_FALSE(form->InverterLink->IsOpen());
    EXPECT_EQ(form->Label1.Caption, QStringLiteral("---"));
    EXPECT_TRUE(form->Connect1.Enabled);
    EXPECT_EQ(logged(QStringLiteral("ON TH Restored [54.0]")), 1);

    // Searched at once, as "PCM60" is, and nothing is left for the next
    // connection (no charger searched for: the line's one port is the inverter's).
    form->Dati.EnablePCM = false;
    web("PCM");
    run(15000);
    EXPECT_FALSE(form->RequestRestoreOn);
    EXPECT_FALSE(form->RequestPcmConnect);
    EXPECT_TRUE(form->WebMessage.split(QLatin1Char('\n')).contains(QLatin1String("PCM60X (Not found)")))
        << form->WebMessage.toStdString();
    EXPECT_EQ(cyclesSinceStart(), 0);
    EXPECT_TRUE(form->PollThread->Suspended());

    // The end without a Connect (what SIGTERM runs).
    endProgramForShutdown(*form, 0);
    EXPECT_EQ(inverter->commands(), (QList<QByteArray>{"PBDV48.0", "PBDV54.0"}));
    EXPECT_EQ(logged(QStringLiteral("ON TH Restored [54.0]")), 1);
    EXPECT_EQ(logged(QStringLiteral("WARNING Not able to restore ON TH. ")), 0);
    EXPECT_FALSE(form->Forced.anyForced());
    EXPECT_TRUE(readAll(form->EventLogName).contains("ON TH Restored [54.0]"));
}

// File > Close, and the end that SIGTERM runs, during a force: the restore
// goes out before the link closes, and a force still queued is dropped.
TEST_F(LinkPace, ReadingOnRequestAnEndDuringAForceRestoresAndSendsNoFurtherForce)
{
    for (bool close : {true, false}) {
        SCOPED_TRACE(close ? "File > Close" : "SIGTERM");
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(startReadingOnRequest());
        web("ON");
        ASSERT_GE(runUntilSent("PBDV48.0", 5000 + kLoadSlackMs), 0);
        // Queued in the same turn of the window as the end: at most the
        // thread wakes for it and waits for the window.
        web("OFF");
        if (close) {
            form->ReallyClose = true;
            ASSERT_TRUE(form->FormClose());
            EXPECT_EQ(form->InverterLink, nullptr);
        } else {
            // What the SIGTERM handler runs (the signal itself: ForceAtTheLinePace).
            endProgramForShutdown(*form, 0);
            EXPECT_TRUE(form->EndSessionSaved);
        }
        EXPECT_EQ(inverter->commands(), (QList<QByteArray>{"PBDV48.0", "PBDV54.0"}));
        EXPECT_EQ(logged(QStringLiteral("ON TH Restored [54.0]")), 1);
        EXPECT_FALSE(form->Forced.anyForced());
    }
}

// A Disconnect within a force's 8 s while polling, then an end (File > Close,
// or what SIGTERM runs) while the restore is on the line or after the
// disconnect; an inverter that does not answer it; a charger polled too. The
// restore frame goes out once, early, before the link closes, and a restore
// with no answer stays due: one warning, never sent again by the end, and
// within the end's bound of two frames.
TEST_F(LinkPace, ADisconnectDuringAForceRestoresOnceBeforeTheLinkCloses)
{
    const struct {
        const char* what;
        bool answered, charger, endDuringRestore, close;
    } cases[] = {
        {"File > Close while the restore is on the line", true, false, true, true},
        {"SIGTERM while the restore is on the line, a charger polled", true, true, true, false},
        {"no answer, then SIGTERM", false, false, false, false},
        {"no answer, File > Close while it is on the line", false, true, true, true},
    };
    const QString restored = QStringLiteral("ON TH Restored [54.0]");
    const QString warning = QStringLiteral("WARNING Not able to restore ON TH. ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.charger) connectCharger();
        ASSERT_NO_FATAL_FAILURE(startPollingWithRating());
        if (!c.answered) inverter->injectFault(Fault::Silence, 100, "PBDV54.0");
        web("ON");
        ASSERT_GE(runUntilSent("PBDV48.0", 15000), 0);
        const int chargerPolls = c.charger ? int(charger->commands().count("QPIGS")) : 0;
        const qint64 clickAt = fp.clock.tickMs();
        form->Connect1Click();
        EXPECT_EQ(sent("PBDV54.0"), 0);
        EXPECT_EQ(form->Label1.Caption, QStringLiteral("Disconnecting..."));
        ASSERT_GE(runUntilSent("PBDV54.0", 8000), 0);
        if (!c.endDuringRestore) {
            while (form->linkState() != TForm1::LinkState::Idle && fp.clock.tickMs() < clickAt + 15000) run(100);
            ASSERT_EQ(form->linkState(), TForm1::LinkState::Idle);
            // The exchange under way, then the restore's frame and its deadline.
            EXPECT_LE(fp.clock.tickMs() - clickAt, 2 * 2500 + 3000);
        }
        if (c.close) {
            form->ReallyClose = true;
            ASSERT_TRUE(form->FormClose());
        } else {
            endProgramForShutdown(*form, 0);
        }
        EXPECT_EQ(inverter->commands().mid(inverter->commands().indexOf("PBDV48.0")),
                  (QList<QByteArray>{"PBDV48.0", "PBDV54.0"}));
        EXPECT_EQ(logged(restored), c.answered ? 1 : 0);
        EXPECT_EQ(logged(warning), c.answered ? 0 : 1);
        EXPECT_EQ(form->Forced.forced(ForcedThresholds::On), !c.answered);
        EXPECT_TRUE(readAll(form->EventLogName).contains((c.answered ? restored : warning).toUtf8()));
        if (c.charger) {
            // Not polled while the restore went out, closed with the inverter.
            EXPECT_LE(int(charger->commands().count("QPIGS")), chargerPolls + 1);
            EXPECT_FALSE(form->PcmConnected);
        }
    }
}

// The charger search asked by the "PCM60" button or the web command "PCM"
// runs at once too (one silent port: three protocol queries).
TEST_F(LinkPace, ReadingOnRequestTheChargerSearchAskedByAUserRunsAtOnce)
{
    for (bool button : {true, false}) {
        SCOPED_TRACE(button ? "PCM60" : "web PCM");
        TearDown();
        SetUp();
        PtyPair port;
        ASSERT_TRUE(port.ok());
        port_table::SetTable({{1, port.slavePath()}});
        form->Dati.EnablePCM = true;
        ASSERT_NO_FATAL_FAILURE(startReadingOnRequest());
        if (button)
            form->PCMClick();
        else
            web("PCM");
        ASSERT_TRUE(form->RequestPcmConnect);
        const QString lastAttempt = QStringLiteral("PCM60X Attempt n. 3/3");
        for (int i = 0; i < 40 && (form->RequestPcmConnect || !logged(lastAttempt)); ++i) run(250, true);
        run(500, true);
        EXPECT_FALSE(form->RequestPcmConnect);
        EXPECT_EQ(logged(lastAttempt), 1);
        EXPECT_EQ(cyclesSinceStart(), 0);
        EXPECT_TRUE(form->PollThread->Suspended());
    }
}

// A restore that got no reply or a refusal is sent again while connected: the
// first time after the next cycle whose status query was answered, then at
// most once a minute, until the inverter accepts it. One warning, one line
// when restored; the inverter answers everything else meanwhile.
TEST_F(LinkPace, ARestoreThatFailedIsSentAgainUntilAccepted)
{
    const QString warning = QStringLiteral("WARNING Not able to restore ON TH. ");
    const QString restored = QStringLiteral("ON TH Restored [54.0]");
    for (bool refusedOnce : {true, false}) {
        SCOPED_TRACE(refusedOnce ? "refused once" : "unanswered for a minute");
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(startPollingWithRating());
        inverter->injectFault(refusedOnce ? Fault::Nak : Fault::Silence, refusedOnce ? 1 : 1000, "PBDV54.0");
        web("ON");
        ASSERT_GE(runUntilSent("PBDV48.0", 15000), 0);
        const qint64 failedAt = runUntilSent("PBDV54.0", 20000);
        ASSERT_GE(failedAt, 0);
        const qint64 retriedAt = runUntilSent("PBDV54.0", 20000, 2);
        ASSERT_GE(retriedAt, 0);
        std::printf("%s: first retry %lld ms after the failed restore\n", refusedOnce ? "refused" : "unanswered",
                    retriedAt - failedAt);
        // One status cycle (about 4.3 s of line) and its rest in between.
        EXPECT_GE(retriedAt - failedAt, 3000);
        EXPECT_LE(retriedAt - failedAt, 8000 + kLoadSlackMs);
        if (!refusedOnce) {
            // The inverter answers it again; the next try waits for the minute.
            inverter->clearFaults();
            run(retriedAt + 57000 - fp.clock.tickMs());
            EXPECT_EQ(sent("PBDV54.0"), 2);
            const qint64 thirdAt = runUntilSent("PBDV54.0", 15000 + kLoadSlackMs, 3);
            ASSERT_GE(thirdAt, 0);
            std::printf("unanswered: next try %lld ms after the first retry\n", thirdAt - retriedAt);
            EXPECT_LE(thirdAt - retriedAt, 60000 + 8000 + kLoadSlackMs);
        }
        run(150000);
        EXPECT_EQ(sent("PBDV54.0"), refusedOnce ? 2 : 3);
        EXPECT_EQ(logged(warning), 1);
        EXPECT_EQ(logged(restored), 1);
        EXPECT_FALSE(form->Forced.anyForced());
        EXPECT_FALSE(watchdogActed());
        EXPECT_GT(sent("QPIGS"), 20);
    }
}

// Reading on request with nobody on the pages no cycle comes: the retry goes
// at once a minute after the failure.
TEST_F(LinkPace, ReadingOnRequestAFailedRestoreGoesAgainAMinuteLaterWithoutACycle)
{
    ASSERT_NO_FATAL_FAILURE(startReadingOnRequest());
    inverter->injectFault(Fault::Silence, 1, "PBDV54.0");
    web("ON");
    ASSERT_GE(runUntilSent("PBDV48.0", 5000 + kLoadSlackMs), 0);
    const qint64 failedAt = runUntilSent("PBDV54.0", 20000 + kLoadSlackMs);
    ASSERT_GE(failedAt, 0);
    const qint64 retriedAt = runUntilSent("PBDV54.0", 75000 + kLoadSlackMs, 2);
    ASSERT_GE(retriedAt, 0);
    std::printf("reading on request: retry %lld ms after the failed restore\n", retriedAt - failedAt);
    EXPECT_GE(retriedAt - failedAt, 57000);
    EXPECT_LE(retriedAt - failedAt, 60000 + 3000 + kLoadSlackMs);
    run(3000);
    EXPECT_EQ(sent("PBDV54.0"), 2);
    EXPECT_EQ(logged(QStringLiteral("WARNING Not able to restore ON TH. ")), 1);
    EXPECT_EQ(logged(QStringLiteral("ON TH Restored [54.0]")), 1);
    EXPECT_EQ(sent("QPIGS"), 0);
    EXPECT_EQ(cyclesSinceStart(), 0);
    EXPECT_TRUE(form->PollThread->Suspended());
}

// No retry while disconnected or while another inverter is connected; the
// restore at the next connection to its own inverter is a try, and the minute
// counts from it.
TEST_F(LinkPace, AFailedRestoreWaitsForItsOwnInverterAndTheConnectionsRestoreIsATry)
{
    ASSERT_NO_FATAL_FAILURE(startPollingWithRating());
    const QString own = form->SerialNumber;
    inverter->injectFault(Fault::Silence, 1000, "PBDV54.0");
    web("ON");
    ASSERT_GE(runUntilSent("PBDV48.0", 15000), 0);
    ASSERT_GE(runUntilSent("PBDV54.0", 20000), 0);
    ASSERT_NO_FATAL_FAILURE(disconnect());
    EXPECT_FALSE(form->TimerRestoreRetry->enabled());
    const int tries = sent("PBDV54.0");   // the first retry may have come before the disconnect
    run(150000);
    EXPECT_EQ(sent("PBDV54.0"), tries);

    ASSERT_NO_FATAL_FAILURE(reconnect(QStringLiteral("55555555555555")));
    run(150000);
    EXPECT_GT(sent("QPIGS"), 20);
    EXPECT_EQ(sent("PBDV54.0"), tries);
    EXPECT_TRUE(form->Forced.forced(ForcedThresholds::On));

    ASSERT_NO_FATAL_FAILURE(disconnect());
    ASSERT_NO_FATAL_FAILURE(reconnect(own));
    const qint64 connectionTry = runUntilSent("PBDV54.0", 15000 + kLoadSlackMs, tries + 1);
    ASSERT_GE(connectionTry, 0);
    inverter->clearFaults();
    run(connectionTry + 57000 - fp.clock.tickMs());
    EXPECT_EQ(sent("PBDV54.0"), tries + 1);
    const qint64 nextTry = runUntilSent("PBDV54.0", 15000 + kLoadSlackMs, tries + 2);
    ASSERT_GE(nextTry, 0);
    EXPECT_LE(nextTry - connectionTry, 60000 + 8000 + kLoadSlackMs);
    run(3000);
    EXPECT_EQ(logged(QStringLiteral("WARNING Not able to restore ON TH. ")), 1);
    EXPECT_EQ(logged(QStringLiteral("ON TH Restored [54.0]")), 1);
    EXPECT_FALSE(form->Forced.anyForced());
}

// A force, then the inverter stops answering and the user disconnects within
// its 8 s: the restore gets no answer and stays due through a spell in which
// only the charger is found and polled, then goes out once when the inverter
// is back.
TEST_F(LinkPace, ARestoreDueThroughAChargerOnlySpellGoesOutOnceWhenTheInverterIsBack)
{
    connectCharger();
    ASSERT_NO_FATAL_FAILURE(startPollingWithRating());
    const QString own = form->SerialNumber;
    web("ON");
    ASSERT_GE(runUntilSent("PBDV48.0", 15000), 0);
    inverter->injectFault(Fault::Silence, 100000);
    ASSERT_NO_FATAL_FAILURE(disconnect());
    EXPECT_EQ(sent("PBDV54.0"), 1);
    EXPECT_TRUE(form->Forced.forced(ForcedThresholds::On));

    ASSERT_NO_FATAL_FAILURE(reconnect(own, TForm1::ConnectOutcome::PcmOnly));
    ASSERT_EQ(form->linkState(), TForm1::LinkState::ChargerOnly);
    const int chargerPolls = int(charger->commands().count("QPIGS"));
    run(120000);
    EXPECT_GT(int(charger->commands().count("QPIGS")), chargerPolls + 10);
    EXPECT_EQ(sent("PBDV54.0"), 1);
    EXPECT_FALSE(form->RequestRestoreOn);
    EXPECT_TRUE(form->Forced.forced(ForcedThresholds::On));

    ASSERT_NO_FATAL_FAILURE(disconnect());   // "PCM dis."
    EXPECT_EQ(sent("PBDV54.0"), 1);
    inverter->clearFaults();
    ASSERT_NO_FATAL_FAILURE(reconnect(own));
    ASSERT_GE(runUntilSent("PBDV54.0", 15000 + kLoadSlackMs, 2), 0);
    run(150000);
    EXPECT_EQ(sent("PBDV54.0"), 2);
    EXPECT_EQ(logged(QStringLiteral("WARNING Not able to restore ON TH. ")), 1);
    EXPECT_EQ(logged(QStringLiteral("ON TH Restored [54.0]")), 1);
    EXPECT_FALSE(form->Forced.anyForced());
}

// A restore that keeps failing, then the reboot procedure (the interface
// stopped answering the mode query) whose restart is refused, disabled or
// fails later: its restore goes out once more before the link closes, and the
// run goes on. Neither that try nor the connection's is a new failure: one
// warning in all, and after the connection's try the next comes a minute
// later, not at the next cycle.
TEST_F(LinkPace, AFailedRestoreStaysReportedAcrossARebootProcedureThatDoesNotRestart)
{
    const QString warning = QStringLiteral("WARNING Not able to restore ON TH. ");
    const QString hang = QStringLiteral("**FATAL: USB or serial Interface hang-up, need a reboot.");
    const QString refused = QStringLiteral("The system refused to restart the PC.");
    const struct {
        const char* what;
        bool enabled, accepted;
        QString line;
    } cases[] = {
        {"restart refused", true, false, refused},
        {"restart disabled", false, true, QStringLiteral("Reboot PC not enabled: the PC is not restarted.")},
        {"restart fails later", true, true, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        form->Dati.EnableReboot = c.enabled;
        fp.rebooter.accept = c.accepted;
        fp.rebooter.calls = 0;
        ASSERT_NO_FATAL_FAILURE(startPollingWithRating());
        const QString own = form->SerialNumber;
        // The clock at each try of the restore.
        std::vector<qint64> tries;
        const auto follow = [&](qint64 ms, const std::function<bool()>& done) {
            const qint64 end = fp.clock.tickMs() + ms;
            while (!done() && fp.clock.tickMs() < end && !watchdogActed()) {
                run(100);
                while (int(tries.size()) < sent("PBDV54.0")) tries.push_back(fp.clock.tickMs());
            }
            return done();
        };
        inverter->injectFault(Fault::Silence, 100000, "PBDV54.0");
        web("ON");
        ASSERT_GE(runUntilSent("PBDV48.0", 15000), 0);
        ASSERT_TRUE(follow(20000, [&] { return sent("PBDV54.0") == 1; }));
        ASSERT_TRUE(follow(60000 + 15000 + kLoadSlackMs, [&] { return sent("PBDV54.0") == 3; }));

        // The interface stops answering the mode query: the hang takes
        // 300 failed queries, some 30 minutes of cycles and retries.
        inverter->injectFault(Fault::Silence, 100000, "QMOD");
        ASSERT_TRUE(follow(300 * 10000, [&] { return logged(hang) == 1; }));
        const size_t beforeEnd = tries.size() - 1;   // the end's try is the last
        const QList<QByteArray> commands = inverter->commands();
        EXPECT_EQ(commands.mid(commands.size() - 2), (QList<QByteArray>{"QMOD", "PBDV54.0"}));
        EXPECT_FALSE(form->InverterLink->IsOpen());
        if (c.accepted && c.enabled) {
            run(10000);
            EXPECT_EQ(fp.rebooter.calls, 1);
            fp.rebooter.failLater();
        }
        ASSERT_TRUE(watchdogActed());
        EXPECT_EQ(logged(c.line), 1);
        EXPECT_EQ(logged(warning), 1);
        for (size_t i = 2; i < beforeEnd; ++i) {
            SCOPED_TRACE(testing::Message() << "try " << i);
            EXPECT_GE(tries[i] - tries[i - 1], 57000);
            EXPECT_LE(tries[i] - tries[i - 1], 60000 + 8000 + kLoadSlackMs);
        }

        // Its reconnect 5 s later finds the same inverter.
        form->TimerConnect->setEnabled(false);
        fp.clock.advance(5000);
        inverter->clearFaults();
        inverter->injectFault(Fault::Silence, 100000, "PBDV54.0");
        ASSERT_NO_FATAL_FAILURE(reconnect(own));
        const size_t connection = tries.size();
        ASSERT_TRUE(follow(15000 + kLoadSlackMs, [&] { return size_t(sent("PBDV54.0")) == connection + 1; }));
        ASSERT_TRUE(follow(2 * (60000 + 8000 + kLoadSlackMs),
                           [&] { return size_t(sent("PBDV54.0")) == connection + 3; }));
        for (size_t i = connection + 1; i < tries.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "try " << i << " after the connection's");
            EXPECT_GE(tries[i] - tries[i - 1], 57000);
            EXPECT_LE(tries[i] - tries[i - 1], 60000 + 8000 + kLoadSlackMs);
        }
        std::printf("%s: %zu tries; the end's %lld ms after the one before; after the connection's, the next "
                    "%lld ms later\n",
                    c.what, tries.size(), tries[beforeEnd] - tries[beforeEnd - 1],
                    tries[connection + 1] - tries[connection]);
        inverter->clearFaults();
        const QString restored = QStringLiteral("ON TH Restored [54.0]");
        ASSERT_TRUE(follow(60000 + 8000 + kLoadSlackMs, [&] { return logged(restored) == 1; }));
        EXPECT_EQ(logged(warning), 1);
        EXPECT_FALSE(form->Forced.anyForced());
        EXPECT_GT(sent("QPIGS"), 20);
    }
}

// A Force ON and an output priority queued while a cycle is under way, then
// the disconnect (the stall watchdog's, the read never ends): neither goes out
// later; each says so once, and the browser that waits learns it.
TEST_F(LinkPace, AForceAndAPriorityQueuedBeforeADisconnectAreDropped)
{
    ASSERT_NO_FATAL_FAILURE(startPollingWithRating());
    inverter->hangNextRead();
    run(2000);
    web("ON");
    form->Button5Click();
    form->PCMClick();
    ASSERT_TRUE(form->RequestForceOn);
    ASSERT_FALSE(form->Button5.Enabled);
    ASSERT_FALSE(form->PCM.Enabled);
    run(60000);
    ASSERT_TRUE(watchdogActed());
    EXPECT_EQ(form->linkState(), TForm1::LinkState::Idle);
    const QString force = QStringLiteral("Force ON not sent: disconnected first.");
    EXPECT_EQ(logged(force), 1);
    EXPECT_EQ(logged(QStringLiteral("SBU priority not sent: disconnected first.")), 1);
    // The charger's search is not left for the next connection either.
    EXPECT_EQ(logged(QStringLiteral("PCM60X connection not sent: disconnected first.")), 1);
    EXPECT_TRUE(form->WebMessage.contains(force)) << form->WebMessage.toStdString();
    EXPECT_TRUE(form->Button5.Enabled);
    EXPECT_TRUE(form->PCM.Enabled);
    EXPECT_FALSE(form->RequestForceOn);
    EXPECT_FALSE(form->RequestSetSbu);
    EXPECT_FALSE(form->RequestPcmConnect);
    ASSERT_TRUE(waitUntil([&] {
        form->MainThreadCalls.serveFor(5);
        return !form->PollThreadsEnding();
    }));
    EXPECT_EQ(sent("PBDV48.0"), 0);
    EXPECT_EQ(sent("POP02"), 0);
    EXPECT_TRUE(eventTexts(form->Memo1).filter(QStringLiteral("Not able to force")).isEmpty());
}

// Two requests that contradict each other, asked within one polling cycle:
// the inverter ends on the one asked last, whoever asked. The requests are
// asked from inside the cycle, while the thread waits between its exchanges
// and its requests, or while it serves the first one.
namespace {

class AskedLast;
using Ask = void (*)(AskedLast&);

struct AskedLastCase {
    const char* what;
    Ask first;
    Ask second;                                // nullptr: the first asks both
    PendingRequest TForm1::*secondWhenTaken;   // the second comes once the thread serves this one
    QList<QByteArray> frames;                  // priorities and forces sent, in order
    const char* line;                          // the "not sent" line, if any
    TButton TForm1::*enabled;                  // right after the second request
    TButton TForm1::*disabled;
    const char* web;                           // what the browser gets in the end, if it asked
    int attempts;                              // re-arm attempts logged
};

class AskedLast : public LinkPace, public ::testing::WithParamInterface<AskedLastCase> {
public:
    void SetUp() override
    {
        LinkPace::SetUp();
        shapePlan = [this](PollPlan& plan) {
            plan.cycle.push_back([this] { form->Synchronize([this] { runHook(atCycleEnd); }); });
            onTaken(plan, [this](const PendingRequest* flag) {
                if (flag == takenFlag) runHook(whenTaken);
            });
        };
    }
    static void runHook(std::function<void()>& hook)
    {
        if (hook) std::exchange(hook, nullptr)();
    }
    // Time program B's ON and OFF, each crossed at this tick unless its code is -1.
    void programB(int onCode, int offCode)
    {
        TDati& d = form->Dati;
        d.TimerB = true;
        d.ProgWeekly = false;
        const TDateTime crossed = form->TickTime, notCrossed = form->TickTime + 0.5;
        d.TimeBOn = onCode < 0 ? notCrossed : crossed;
        d.TimeBOff = offCode < 0 ? notCrossed : crossed;
        d.OnSp = onCode;
        d.OffSp = offCode;
        form->PreviousTickTime = form->TickTime - 1.0 / 86400;   // the tick a second before
        form->RunTimeProgramB();
        d.TimerB = false;
    }
    // One re-arm interval with the load below the threshold: it asks for Force ON.
    void reArm()
    {
        form->Dati.NumOfAttempt = 1;    // 2 attempts
        form->Dati.PowerThreshold = 3;  // 300 W
        form->StartAutoReArm();
        form->BasicValues[Basic::ActivePower] = QStringLiteral("100");
        form->Panel22.Caption = QStringLiteral("Line");
        form->TimerAutoReArmTimer();
    }
    QList<QByteArray> setFrames() const
    {
        QList<QByteArray> frames;
        for (const QByteArray& c : inverter->commands())
            if (c.startsWith("POP") || c == "PBDV48.0" || c == "PBCV51.0") frames << c;
        return frames;
    }

    std::function<void()> atCycleEnd, whenTaken;
    PendingRequest* takenFlag = nullptr;
};

void sbuButton(AskedLast& t) { t.form->Button5Click(); }
void solButton(AskedLast& t) { t.form->Button6Click(); }
void utiButton(AskedLast& t) { t.form->Button7Click(); }
void onButton(AskedLast& t) { t.form->Button9Click(); }
void offButton(AskedLast& t) { t.form->Button10Click(); }
void sbuWeb(AskedLast& t) { t.web("SBU"); }
void solWeb(AskedLast& t) { t.web("SOL"); }
void utiWeb(AskedLast& t) { t.web("UTI"); }
void onWeb(AskedLast& t) { t.web("ON"); }
void offWeb(AskedLast& t) { t.web("OFF"); }
void programBSolThenSbu(AskedLast& t) { t.programB(0, 1); }
void programBSol(AskedLast& t) { t.programB(0, -1); }
void askReArm(AskedLast& t) { t.reArm(); }

using F = TForm1;
const char* const kSolarDone = "Solar source priority successfully set.";
const char* const kOffDone = "Force OFF executed. [try OFF TH = 51.0]";

const AskedLastCase kAskedLast[] = {
    {"SbuThenUtiButtons", sbuButton, utiButton, nullptr, {"POP00"},
     "SBU priority not sent: replaced by Utility priority.", &F::Button5, &F::Button7, nullptr, 0},
    {"SbuThenSolWeb", sbuWeb, solWeb, nullptr, {"POP01"}, "SBU priority not sent: replaced by Solar priority.",
     &F::Button5, &F::Button6, "SBU priority not sent: replaced by Solar priority.\nSolar source priority successfully set.",
     0},
    {"UtiWebThenSbuButton", utiWeb, sbuButton, nullptr, {"POP02"},
     "Utility priority not sent: replaced by SBU priority.", &F::Button7, &F::Button5,
     "Utility priority not sent: replaced by SBU priority.", 0},
    {"UtiButtonThenSolWeb", utiButton, solWeb, nullptr, {"POP01"},
     "Utility priority not sent: replaced by Solar priority.", &F::Button7, &F::Button6, kSolarDone, 0},
    {"SolThenSbuButtons", solButton, sbuButton, nullptr, {"POP02"},
     "Solar priority not sent: replaced by SBU priority.", &F::Button6, &F::Button5, nullptr, 0},
    {"SolThenUtiWeb", solWeb, utiWeb, nullptr, {"POP00"}, "Solar priority not sent: replaced by Utility priority.",
     &F::Button6, &F::Button7,
     "Solar priority not sent: replaced by Utility priority.\nUtility source priority successfully set.", 0},
    {"ForceOffThenOnWeb", offWeb, onWeb, nullptr, {"PBDV48.0"}, "Force OFF not sent: replaced by Force ON.", nullptr,
     nullptr, "Force OFF not sent: replaced by Force ON.\nForce ON executed. [try ON TH = 48.0]", 0},
    {"ForceOnThenOffButtons", onButton, offButton, nullptr, {"PBCV51.0"}, "Force ON not sent: replaced by Force OFF.",
     nullptr, nullptr, nullptr, 0},
    // Requests of different kinds keep the thread's order.
    {"ForceOnThenSbuKeepTheirOrder", onButton, sbuButton, nullptr, {"POP02", "PBDV48.0"}, nullptr, nullptr, &F::Button5,
     nullptr, 0},
    {"SolUnderWayThenUti", solButton, utiButton, &F::RequestSetSol, {"POP01", "POP00"}, nullptr, nullptr, &F::Button7,
     nullptr, 0},
    {"ForceOnUnderWayThenOffWeb", onButton, offWeb, &F::RequestForceOn, {"PBDV48.0", "PBCV51.0"}, nullptr, nullptr,
     nullptr, kOffDone, 0},
    {"ProgramBOnSolAndOffSbuInOneTick", programBSolThenSbu, nullptr, nullptr, {"POP02"},
     "Solar priority not sent: replaced by SBU priority.", nullptr, nullptr, nullptr, 0},
    {"ProgramBSolThenUtiWeb", programBSol, utiWeb, nullptr, {"POP00"},
     "Solar priority not sent: replaced by Utility priority.", nullptr, &F::Button7,
     "Utility source priority successfully set.", 0},
    // The re-arm never undoes a person's Force OFF, waiting or under way.
    {"ForceOffThenReArmGivesWay", offButton, askReArm, nullptr, {"PBCV51.0"}, "Force ON not sent: replaced by Force OFF.",
     nullptr, nullptr, nullptr, 0},
    {"ForceOffUnderWayThenReArmGivesWay", offButton, askReArm, &F::RequestForceOff, {"PBCV51.0"},
     "Force ON not sent: replaced by Force OFF.", nullptr, nullptr, nullptr, 0},
    {"ReArmThenForceOffWeb", askReArm, offWeb, nullptr, {"PBCV51.0"}, "Force ON not sent: replaced by Force OFF.",
     nullptr, nullptr, kOffDone, 1},
};

} // namespace

TEST_P(AskedLast, TheInverterEndsOnTheRequestAskedLast)
{
    const AskedLastCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startPollingWithRating());
    bool asked = false;
    const auto second = [&] {
        if (c.second) c.second(*this);
        if (c.enabled) {
            EXPECT_TRUE((form.get()->*c.enabled).Enabled);
        }
        if (c.disabled) {
            EXPECT_FALSE((form.get()->*c.disabled).Enabled);
        }
        asked = true;
    };
    atCycleEnd = [&] {
        c.first(*this);
        if (!c.secondWhenTaken) {
            second();
            return;
        }
        takenFlag = &(form.get()->*c.secondWhenTaken);
        whenTaken = second;
    };
    const qint64 end = fp.clock.tickMs() + 30000;
    while (setFrames().size() < c.frames.size() && fp.clock.tickMs() < end) run(100);
    run(10000);   // two more cycles: nothing else goes out
    ASSERT_TRUE(asked);
    EXPECT_EQ(setFrames(), c.frames);
    const QStringList notSent = eventTexts(form->Memo1).filter(QStringLiteral(" not sent: "));
    EXPECT_EQ(notSent, c.line ? QStringList{QString::fromLatin1(c.line)} : QStringList{});
    if (c.web) {
        EXPECT_EQ(form->WebMessage, QString::fromLatin1(c.web));
    }
    // An attempt that gave way is none; no Force ON of the re-arm was accepted.
    EXPECT_EQ(eventTexts(form->Memo1).filter(QStringLiteral("Attempt executed (")).size(), c.attempts);
    if (c.first == askReArm || c.second == askReArm) {
        EXPECT_EQ(form->ReArmAttemptsLeft, 2 - c.attempts);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, AskedLast, ::testing::ValuesIn(kAskedLast),
                         [](const ::testing::TestParamInfo<AskedLastCase>& info) { return std::string(info.param.what); });
