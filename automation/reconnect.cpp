// The reconnect that a watchdog leaves behind, and the end of a hold.
#include "core/form1.h"

#include <algorithm>

#include "link/read_plot.h"

void TForm1::TimerConnectTimer()
{
    // A thread the reboot procedure let go may still be ending its cycle on
    // the link: the reconnect waits for the next round of the timer.
    if (std::any_of(RetiredPollThreads.begin(), RetiredPollThreads.end(),
                    [](const std::unique_ptr<ReadPlot>& t) { return t->isRunning(); }))
        return;
    TimerConnect->setEnabled(false);
    if (PortSearchRunning() || DisconnectRestoring) {
        // A search under way (the "PCM60" button's) or a disconnect sending
        // its restores: the reconnect runs, and is logged, when it has ended.
        QueuedConnectClicks.push_back(true);
        return;
    }
    Connect1Click();
    // Logged whatever the connect gave: the watch kept the reason.
    if (Watch.takeStallReconnect()) LogEvent(QStringLiteral("AutoReconnect executed (Thread stop)."));
    if (Watch.takeBadDataReconnect()) LogEvent(QStringLiteral("AutoReconnect executed (Bad data)."));
}

void TForm1::TimerOffTimer()
{
    TimerOff->setEnabled(false);
    Dati.ConditionArmed = false;
}
