// The supervisor's two link watchdogs: a polling thread that makes no
// progress, and a link that keeps returning bad data. The watch of the link
// (automation/link_watch.h) gives the verdicts; both disconnect and leave
// TimerConnect to connect again, the watch keeping the reason until the
// reconnect has run.
#include "core/form1.h"

#include "link/read_plot.h"

namespace {
// Both watchdogs may give up in the same tick; only the first disconnects. A
// second Connect1Click would find the button reading "Connect" and connect
// again at once, and TimerConnect would then disconnect 5 s later.
bool stillConnected(const TForm1& form) { return form.linkState() != TForm1::LinkState::Idle; }
} // namespace

void TForm1::StallWatchdog(bool giveUp)
{
    if (!giveUp) return;
    StopPollThread();
    // The link is dead: the reconnect sends the restores due.
    if (stillConnected(*this)) ToggleConnection(false);
    TimerConnect->setEnabled(true);
}

void TForm1::BadDataWatchdog(bool giveUp)
{
    if (!giveUp) return;
    // The thread is left alone: the disconnect makes it park itself.
    if (stillConnected(*this)) ToggleConnection(false);
    TimerConnect->setEnabled(true);
}
