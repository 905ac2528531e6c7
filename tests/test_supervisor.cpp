#include <gtest/gtest.h>

#include "link/read_plot.h"
#include "support/automation_fixture.h"

class Supervisor : public AutomationTest {};

TEST_F(Supervisor, ClockPanelAndStatusRequestEverySixtyTicks)
{
    form->StatusTickCount = 0;
    tick(59);
    EXPECT_FALSE(form->RequestStatus);
    EXPECT_EQ(form->Panel3.Caption, QStringLiteral("14/03/2026 12:00:59"));
    tick();
    EXPECT_TRUE(form->RequestStatus);
    EXPECT_EQ(form->StatusTickCount, 0);
    form->RequestStatus = false;
    tick(59);
    EXPECT_FALSE(form->RequestStatus);
    tick();
    EXPECT_TRUE(form->RequestStatus);
}

// The stall watchdog at the form: a thread that makes no step (here the
// form's first thread, never started) counts as stalled once the polling
// period and the margin have passed since the tick first saw it; the eighth
// stalled tick stops it and starts the reconnect.
TEST_F(Supervisor, StallWatchdogCountsByThePollingPeriod)
{
    const struct {
        int measTime;
        int triggerTick;   // the tick that stops the thread and starts the reconnect
    } cases[] = {
        {0, 12},   // one second: stalled from the 5th tick (4 s > 1 s + 2 s)
        {1, 13},   // two seconds: stalled from the 6th tick
        {2, 14},   // three seconds: stalled from the 7th tick
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measTime);
        startAt(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)));
        form->Dati.AutoReConnect = true;
        form->Timer1->setInterval(c.measTime * 1000 + 1000);
        tick(c.triggerTick - 1);
        EXPECT_TRUE(form->PollThread);
        EXPECT_FALSE(form->TimerConnect->enabled());
        EXPECT_EQ(form->Watch.stallTicks(), 7);
        tick();
        EXPECT_FALSE(form->PollThread);
        EXPECT_TRUE(form->Watch.stallReconnectPending());
        EXPECT_TRUE(form->TimerConnect->enabled());
    }
}

TEST_F(Supervisor, AStepOfTheThreadRestartsTheStallCount)
{
    form->Dati.AutoReConnect = true;
    form->Timer1->setInterval(3000);
    tick(13);
    EXPECT_EQ(form->Watch.stallTicks(), 7);
    form->Heartbeat->beat();
    tick();
    EXPECT_FALSE(form->Watch.stalled());
    EXPECT_EQ(form->Watch.stallTicks(), 0);
    tick(12);
    EXPECT_TRUE(form->PollThread);
    tick();
    EXPECT_FALSE(form->PollThread);
}

TEST_F(Supervisor, WatchdogsSleepWithoutAutoReconnect)
{
    form->Dati.AutoReConnect = false;
    for (int i = 0; i < 20; ++i) {
        form->Watch.cycleRead(true);
        tick();
    }
    EXPECT_TRUE(form->PollThread);
    EXPECT_EQ(form->Watch.stallTicks(), 0);
    EXPECT_EQ(form->Watch.failedCycles(), 0);
    EXPECT_FALSE(form->TimerConnect->enabled());
}

TEST_F(Supervisor, BadDataWatchdogNeedsEightFailedCyclesInARow)
{
    form->Dati.AutoReConnect = true;
    // A cycle at the line's pace spans five ticks; the ticks between the
    // cycles neither count nor clear the failures.
    const auto cycle = [this](bool failed) {
        form->Heartbeat->beat();   // the thread is alive
        form->Watch.cycleRead(failed);
        tick(5);
    };
    for (int i = 0; i < 7; ++i) cycle(true);
    EXPECT_EQ(form->Watch.failedCycles(), 7);
    cycle(false);
    EXPECT_EQ(form->Watch.failedCycles(), 0);
    for (int i = 0; i < 7; ++i) cycle(true);
    EXPECT_FALSE(form->TimerConnect->enabled());
    form->Heartbeat->beat();
    form->Watch.cycleRead(true);
    tick();
    EXPECT_TRUE(form->Watch.badDataReconnectPending());
    EXPECT_TRUE(form->TimerConnect->enabled());
    EXPECT_TRUE(form->PollThread);   // left to park itself

    // The disconnect stops the supervisor; 5 s later the reconnect runs and
    // says why.
    form->Timer->setEnabled(false);
    fp.clock.advance(4999);
    EXPECT_FALSE(logged(QStringLiteral("AutoReconnect executed (Bad data).")));
    fp.clock.advance(1);
    EXPECT_TRUE(logged(QStringLiteral("AutoReconnect executed (Bad data).")));
    EXPECT_FALSE(logged(QStringLiteral("AutoReconnect executed (Thread stop).")));
    EXPECT_FALSE(form->Watch.badDataReconnectPending());
    EXPECT_FALSE(form->TimerConnect->enabled());
}

TEST_F(Supervisor, StallReconnectSaysThreadStop)
{
    form->Dati.AutoReConnect = true;
    tick(12);
    form->Timer->setEnabled(false);
    fp.clock.advance(5000);
    EXPECT_TRUE(logged(QStringLiteral("AutoReconnect executed (Thread stop).")));
    EXPECT_FALSE(form->Watch.stallReconnectPending());
}

TEST_F(Supervisor, BothWatchdogsGivingUpInOneTickDisconnectOnceAndReconnectOnce)
{
    // Test mode: the disconnect and the connect each log a line of their own.
    form->Test.Checked = true;
    form->Dati.AutoReConnect = true;
    // A thread that never runs a step.
    PollPlan idle;
    idle.sleepMs = [] { return 0; };
    form->PollThread = std::make_unique<ReadPlot>(std::move(idle), form->MainThreadCalls, true);
    // Failed cycles come in up to the tick the stall gives up at.
    tick(11);
    ASSERT_EQ(form->Watch.stallTicks(), 7);
    for (int i = 0; i < 8; ++i) form->Watch.cycleRead(true);
    const int m = mark();
    tick();
    EXPECT_TRUE(form->Watch.stallReconnectPending());
    EXPECT_TRUE(form->Watch.badDataReconnectPending());
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Connect"));
    EXPECT_EQ(messagesSince(m), QStringList{QStringLiteral("Disconnected in Test Mode.")});
    EXPECT_TRUE(form->TimerConnect->enabled());

    const int r = mark();
    fp.clock.advance(5000);
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Disconnect"));
    EXPECT_EQ(messagesSince(r), (QStringList{QStringLiteral("Connected in Test Mode."),
                                             QStringLiteral("AutoReconnect executed (Thread stop)."),
                                             QStringLiteral("AutoReconnect executed (Bad data).")}));
    EXPECT_FALSE(form->TimerConnect->enabled());
}

TEST_F(Supervisor, SwitchEventsAreLoggedAndLineToBatteryStartsNoReArm)
{
    form->Dati.AutoreArm = true;
    form->SwitchEvent = 1;
    tick();
    EXPECT_EQ(messages().last(), QStringLiteral("Inverter switched from Line-bypass to Battery: 14/03/2026 12:00:01"));
    EXPECT_EQ(form->SwitchEvent, 0);
    EXPECT_FALSE(form->ReArmActive);

    form->Dati.AutoreArm = false;
    form->SwitchEvent = 2;
    tick();
    EXPECT_EQ(messages().last(), QStringLiteral("Inverter switched from Battery To Line-Bypass: 14/03/2026 12:00:02"));
    EXPECT_FALSE(form->ReArmActive);
    EXPECT_FALSE(form->TimerAutoReArm->enabled());
}

TEST_F(Supervisor, BatteryToLineStartsTheReArmWithItsSettings)
{
    form->Dati.AutoreArm = true;
    form->Dati.NumOfAttempt = 4;   // 5 attempts
    form->Dati.Interval = 1;       // 15 minutes
    form->SwitchEvent = 2;
    const int from = mark();
    tick();
    EXPECT_EQ(messagesSince(from),
              (QStringList{QStringLiteral("Inverter switched from Battery To Line-Bypass: 14/03/2026 12:00:01"),
                           QStringLiteral("Entering auto re-arm mode.")}));
    EXPECT_TRUE(form->ReArmActive);
    EXPECT_EQ(form->ReArmAttemptsLeft, 5);
    EXPECT_EQ(form->TimerAutoReArm->interval(), 15 * 60000);
    EXPECT_TRUE(form->TimerAutoReArm->enabled());

    // A second fall to line 5 minutes later: the full count again, the same rhythm.
    form->Timer->setEnabled(false);
    fp.clock.advance(5 * 60000);
    form->ReArmAttemptsLeft = 3;
    form->SwitchEvent = 2;
    form->TimerTimer();
    EXPECT_EQ(form->ReArmAttemptsLeft, 5);
    form->BasicValues[Basic::ActivePower] = QStringLiteral("2000");   // too much load: the attempt is only counted
    fp.clock.advance(10 * 60000 - 1);
    EXPECT_EQ(form->ReArmAttemptsLeft, 5);
    fp.clock.advance(1);
    EXPECT_EQ(form->ReArmAttemptsLeft, 4);
}

TEST_F(Supervisor, LineFaultIsReportedOnceAndRestoreResetsTheCounters)
{
    const struct {
        int counter;
        const char* line;   // logged text before the time stamp, or none
    } steps[] = {
        {-4, nullptr}, {-5, "Line Fault: "}, {-6, nullptr}, {-7, nullptr}, {4, nullptr}, {5, "Line restored: "},
        {5, "Line restored: "},   // a restore is reported even without a fault before it
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.counter);
        form->Line.LineFaultCounter = s.counter;
        form->Line.OutageLength = 12;
        const int from = mark();
        tick();
        const QStringList got = messagesSince(from);
        if (!s.line) {
            EXPECT_TRUE(got.isEmpty()) << got.join(QLatin1Char('|')).toStdString();
            continue;
        }
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got[0], QLatin1String(s.line) + form->Panel3.Caption);
        const WebTables& web = form->Web;
        const bool down = s.counter < 0;
        EXPECT_EQ(web.MainPage.line(web.FlowColorLine), QByteArray(down ? "#FF0000" : "#0000FF"));
        EXPECT_EQ(web.MainPage.line(web.FlowTitleLine),
                  QByteArray(down ? "Energy flow -- **WARNING** Line down --" : "Energy flow"));
        if (s.counter >= 5) {
            EXPECT_EQ(form->Line.LineFaultCounter, 0);
            EXPECT_EQ(form->Line.OutageLength, 0);
            EXPECT_FALSE(form->Line.LineFaultLatched);
        } else {
            EXPECT_TRUE(form->Line.LineFaultLatched);
        }
    }
}

TEST_F(Supervisor, MidnightSavesAndRollsTheDayOverOnce)
{
    startAt(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 58, 500)));
    form->VerboseLog = true;
    form->SolarEnergy24h = 5.5;
    form->Maxima.MAXPower = 900;
    form->TotalSolarEnergy = 12;
    tick();   // 23:59:59.5
    EXPECT_EQ(form->SolarEnergy24h, 5.5);
    EXPECT_FALSE(logged(QStringLiteral("Change hour, data saved.")));
    tick();   // 00:00:00.5
    EXPECT_EQ(form->SolarEnergy24h, 0);
    EXPECT_EQ(form->Maxima.MAXPower, 0);
    EXPECT_EQ(form->TotalSolarEnergy, 12);   // the running totals only grow
    EXPECT_EQ(dt::toDate(form->LastDay), QDate(2026, 3, 15));
    EXPECT_EQ(dt::toTime(form->LastHourSave), QTime(0, 0, 0, 500));
    // The hour's save line went with the ended day's event log.
    EXPECT_TRUE(messages().isEmpty());
    tick(5);
    EXPECT_TRUE(messages().isEmpty());
}
