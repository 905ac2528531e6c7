// The supervisor's two link watchdogs: a polling thread that stops counting
// cycles, and a link that keeps returning bad data. Both disconnect and leave
// TimerConnect to connect again; -1 in the counter marks the reason until the
// reconnect has run.
#include "core/form1.h"

#include "link/read_plot.h"

bool TForm1::PollThreadStalled()
{
    if (!PollThread) return false;
    if (PollThread->RoundCount != LastRoundSeen) {
        RoundWaitTicks = 0;
        return false;
    }
    // The polling period in whole seconds ("MeasTime" + 1).
    const int secs = Timer1->interval() / 1000;
    if (secs < 2) return true;
    ++RoundWaitTicks;
    return RoundWaitTicks >= 2 * secs;
}

namespace {
// Both watchdogs may give up in the same tick; only the first disconnects. A
// second Connect1Click would find the button reading "Connect" and connect
// again at once, and TimerConnect would then disconnect 5 s later.
bool stillConnected(const TForm1& form) { return form.linkState() != TForm1::LinkState::Idle; }
} // namespace

void TForm1::StallWatchdog(bool stalled)
{
    if (!(Dati.AutoReConnect && stalled && StallTicks >= 0)) {
        StallTicks = 0;
        return;
    }
    if (++StallTicks < 8) return;
    StallTicks = -1;
    StopPollThread();
    if (stillConnected(*this)) Connect1Click();
    TimerConnect->setEnabled(true);
}

void TForm1::BadDataWatchdog()
{
    if (!(Dati.AutoReConnect && ReadErrorTicks >= 0 && ReadFailed)) {
        ReadErrorTicks = 0;
        return;
    }
    ReadFailed = false;
    if (++ReadErrorTicks < 8) return;
    ReadErrorTicks = -1;
    // The thread is left alone: the disconnect makes it park itself.
    if (stillConnected(*this)) Connect1Click();
    TimerConnect->setEnabled(true);
}
