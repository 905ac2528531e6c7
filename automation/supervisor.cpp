// The 1-second supervisor: one tick keeps the clock, asks the polling thread
// for the periodic status, refreshes the window, watches the thread and the
// link, runs the time programs, rolls the logs over and reports switch events
// and line faults. It talks to no device itself.
#include "core/form1.h"

#include "core/clock.h"
#include "link/read_plot.h"

void TForm1::WireAutomationTimers()
{
    Timer->OnTimer = [this] { TimerTimer(); };
    TimerForce->OnTimer = [this] { TimerForceTimer(); };
    TimerRestoreRetry->OnTimer = [this] { TimerRestoreRetryTimer(); };
    TimerAutoReArm->OnTimer = [this] { TimerAutoReArmTimer(); };
    TimerConnect->OnTimer = [this] { TimerConnectTimer(); };
    TimerOff->OnTimer = [this] { TimerOffTimer(); };
}

void TForm1::TimerTimer()
{
    // Every step runs, also after an earlier one disconnected: the reports of
    // this tick still belong to the samples it saw.
    const QDateTime now = platform().clock->now();
    TickDateTime = dt::fromDateTime(now);
    PreviousTickTime = TickTime;
    TickTime = dt::fromTime(now.time());
    Panel3.Caption = dt::dateTimeText(now);

    // The minute's rating query comes with the next cycle: while reading on
    // request it waits for a page request, unlike the user's "Status".
    if (++StatusTickCount >= 60) {
        StatusTickCount = 0;
        RequestStatus.queue(RequestTiming::NextCycle);
    }

    RefreshDisplay();
    FirstRecordCheck();   // a first record that waited long enough for its cycle

    // The thread's progress as it was at the start of the tick: the charger
    // start below may hand it a request.
    std::optional<LinkHeartbeat::Sample> thread;
    if (PollThread) {
        thread = Heartbeat->sample();
        // A thread not started yet makes no progress (an old one has not
        // ended); one parked waits for a wake.
        if (!PollThread->Started()) thread->state = LinkHeartbeat::State::Working;
        else if (PollThread->Suspended()) thread->state = LinkHeartbeat::State::Parked;
    }
    const LinkWatch::Verdict verdict =
        Watch.tick(platform().clock->tickMs(), thread, Timer1->interval(), Dati.AutoReConnect);
    StartPcmByTime();
    StartPcmByPvVoltage();
    StallWatchdog(verdict.stall);
    BadDataWatchdog(verdict.badData);

    RunTimeProgramA();
    RunTimeProgramB();

    Today = dt::fromDateTime(platform().clock->now());
    HourChange();
    DayChange();

    ReportSwitchEvent();
    CheckLineFault();

    TotalsHistoryDate();
    NotifyDisplay();
}
