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

// The stall watchdog: ticks in a row without a new polling cycle.
TEST_F(Supervisor, StallWatchdogCountsByThePollingPeriod)
{
    const struct {
        int measTime;
        int triggerTick;   // the tick that stops the thread and starts the reconnect
    } cases[] = {
        {0, 8},    // one second: every tick without a cycle is a stalled one
        {1, 11},   // two seconds: stalled from the 4th tick
        {2, 13},   // three seconds: stalled from the 6th tick
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measTime);
        startAt(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)));
        form->Dati.AutoReConnect = true;
        form->Timer1->setInterval(c.measTime * 1000 + 1000);
        tick(c.triggerTick - 1);
        EXPECT_TRUE(form->PollThread);
        EXPECT_FALSE(form->TimerConnect->enabled());
        EXPECT_EQ(form->StallTicks, 7);
        tick();
        EXPECT_FALSE(form->PollThread);
        EXPECT_EQ(form->StallTicks, -1);
        EXPECT_TRUE(form->TimerConnect->enabled());
    }
}

TEST_F(Supervisor, ANewCycleRestartsTheStallCount)
{
    form->Dati.AutoReConnect = true;
    form->Timer1->setInterval(3000);
    tick(12);
    EXPECT_EQ(form->StallTicks, 7);
    form->PollThread->RoundCount++;
    tick();
    EXPECT_EQ(form->RoundWaitTicks, 0);
    EXPECT_EQ(form->StallTicks, 0);
    tick(12);
    EXPECT_TRUE(form->PollThread);
    tick();
    EXPECT_FALSE(form->PollThread);
}

TEST_F(Supervisor, WatchdogsSleepWithoutAutoReconnect)
{
    form->Dati.AutoReConnect = false;
    for (int i = 0; i < 20; ++i) {
        form->ReadFailed = true;
        tick();
    }
    EXPECT_TRUE(form->PollThread);
    EXPECT_EQ(form->StallTicks, 0);
    EXPECT_EQ(form->ReadErrorTicks, 0);
    EXPECT_FALSE(form->TimerConnect->enabled());
}

TEST_F(Supervisor, BadDataWatchdogNeedsEightFailedTicksInARow)
{
    form->Dati.AutoReConnect = true;
    const auto cycle = [this](bool failed) {
        form->PollThread->RoundCount++;   // the thread is alive
        form->ReadFailed = failed;
        tick();
    };
    for (int i = 0; i < 7; ++i) cycle(true);
    EXPECT_EQ(form->ReadErrorTicks, 7);
    EXPECT_FALSE(form->ReadFailed);   // the tick clears what it counted
    cycle(false);
    EXPECT_EQ(form->ReadErrorTicks, 0);
    for (int i = 0; i < 7; ++i) cycle(true);
    EXPECT_FALSE(form->TimerConnect->enabled());
    cycle(true);
    EXPECT_EQ(form->ReadErrorTicks, -1);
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
    EXPECT_EQ(form->ReadErrorTicks, 0);
    EXPECT_FALSE(form->TimerConnect->enabled());
}

TEST_F(Supervisor, StallReconnectSaysThreadStop)
{
    form->Dati.AutoReConnect = true;
    tick(8);
    form->Timer->setEnabled(false);
    fp.clock.advance(5000);
    EXPECT_TRUE(logged(QStringLiteral("AutoReconnect executed (Thread stop).")));
    EXPECT_EQ(form->StallTicks, 0);
}

TEST_F(Supervisor, BothWatchdogsGivingUpInOneTickDisconnectOnceAndReconnectOnce)
{
    // Test mode: the disconnect and the connect each log a line of their own.
    form->Test.Checked = true;
    form->Dati.AutoReConnect = true;
    // A stalled thread whose last cycle (run when the watchdog stops it)
    // reads nothing, so the bad data stays flagged for the second watchdog.
    PollPlan idle;
    idle.sleepMs = [] { return 0; };
    form->PollThread = std::make_unique<ReadPlot>(std::move(idle), form->MainThreadCalls, true);
    // No new polling cycle and bad data in every tick: both counters climb
    // together up to the same giving-up tick.
    for (int i = 0; i < 7; ++i) {
        form->ReadFailed = true;
        tick();
    }
    ASSERT_EQ(form->StallTicks, 7);
    ASSERT_EQ(form->ReadErrorTicks, 7);
    const int m = mark();
    form->ReadFailed = true;
    tick();
    EXPECT_EQ(form->StallTicks, -1);
    EXPECT_EQ(form->ReadErrorTicks, -1);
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
