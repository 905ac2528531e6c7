// Starting, stopping and feeding the polling thread.
#include <QThread>

#include "app/clock.h"
#include "app/form1.h"
#include "link/comm.h"
#include "link/read_plot.h"

PollPlan TForm1::MakePollPlan()
{
    PollPlan plan;
    plan.cycle = {
        [this] {
            bool pcm = false;
            Synchronize([&] { pcm = PcmConnected; });
            if (!pcm) return;
            PcmLink->Purge();
            ReadPcmStatus();
        },
        [this] {
            InverterLink->Purge();
            ReadGeneralStatus();
        },
        [this] {
            InverterLink->Purge();
            ReadMode();
        },
        [this] {
            Synchronize([this] {
                ComputeEnergy();
                if ((ModeValid && MainValuesValid) || PcmConnected) {
                    const QDateTime now = platform().clock->now();
                    LastReadingText = dt::dateText(now.date()) + QStringLiteral(" - ") + dt::timeText(now.time()) +
                                      RefreshText;
                }
            });
        },
    };
    plan.requests = {
        {&RequestSetSbu, [this] { SetPrioritySbu(); }, nullptr},
        {&RequestSetUti, [this] { SetPriorityUtility(); }, nullptr},
        {&RequestSetSol, [this] { SetPrioritySolar(); }, nullptr},
        {&RequestStatus,
         [this] {
             InverterLink->Purge();
             ReadRating();
         },
         [this] { Synchronize([this] { Button8.Enabled = true; }); }},
        {&RequestCheck, [this] { CheckConnection(); }, nullptr},
        {&RequestForceOn, [this] { ForceOn(); }, nullptr},
        {&RequestForceOff, [this] { ForceOff(); }, nullptr},
        {&RequestRestoreOn, [this] { RestoreOnThreshold(); }, nullptr},
        {&RequestRestoreOff, [this] { RestoreOffThreshold(); }, nullptr},
        {&RequestPcmConnect, [this] { ConnectPcm(); }, nullptr},
        {&RequestProtocol, [this] { ReadProtocolId(); }, nullptr},
    };
    plan.sleepMs = [this] {
        int ms = 0;
        Synchronize([&] { ms = RequestApplySettings ? 500 : std::max(0, Timer1->interval()); });
        return ms;
    };
    plan.apply = {&RequestApplySettings, [this] { ApplySettingsFromThread(); }, nullptr};
    plan.parkForWeb = [this] {
        bool park = false;
        Synchronize([&] { park = ReqByWeb.Checked; });
        return park;
    };
    plan.parkForDisconnect = [this] { return DisconnectRequested.load(); };
    return plan;
}

void TForm1::StartPollThread()
{
    ReapRetiredPollThreads();
    LastReadTicks = double(platform().clock->tickMs());
    PollThread = std::make_unique<ReadPlot>(*this, true);
    PollThread->Resume();
    RefreshDisplay();
}

void TForm1::StopPollThread()
{
    if (!PollThread) return;
    if (MainThreadCalls.insideCall()) {
        // Reached from inside a thread's synchronised call (a nested event
        // loop): waiting here could never end, so the thread ends on its own.
        DetachPollThread();
        return;
    }
    // The thread ends at its next termination check, possibly after one more
    // whole cycle; meanwhile its synchronise calls are served here.
    PollThread->Terminate();
    if (!PollThread->Started()) PollThread->Resume();
    while (PollThread->isRunning()) MainThreadCalls.serveFor(10);
    PollThread->wait();
    PollThread.reset();
    ReapRetiredPollThreads();
}

void TForm1::DetachPollThread()
{
    if (!PollThread) return;
    PollThread->Terminate();
    if (!PollThread->Started()) {
        PollThread.reset();
        return;
    }
    ReadPlot* thread = PollThread.get();
    RetiredPollThreads.push_back(std::move(PollThread));
    connect(thread, &QThread::finished, this, [this] { ReapRetiredPollThreads(); }, Qt::QueuedConnection);
}

void TForm1::ReapRetiredPollThreads()
{
    for (auto it = RetiredPollThreads.begin(); it != RetiredPollThreads.end();) {
        if ((*it)->isFinished()) {
            (*it)->wait();
            it = RetiredPollThreads.erase(it);
        } else {
            ++it;
        }
    }
}

void TForm1::EndPollThreads()
{
    // The form goes away: no synchronise call may run any more, and a read in
    // progress is cut short, so the threads end at once.
    MainThreadCalls.shutdown();
    if (InverterLink) InverterLink->Close();
    if (PcmLink) PcmLink->Close();
    PollThread.reset();
    RetiredPollThreads.clear();
}

void TForm1::WakePollThreadForWeb()
{
    // A resume reaches only a parked thread: one cycle per main-page request.
    // The constructor's first thread is never started: it would poll a closed link.
    if (PollThread && PollThread->Started() && PollThread->Suspended()) PollThread->Resume();
}
