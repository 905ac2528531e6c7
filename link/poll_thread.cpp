// Starting, stopping and feeding the polling thread.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include "core/clock.h"
#include "core/form1.h"
#include "link/comm.h"
#include "link/read_plot.h"

void TForm1::ReadInverterCycle()
{
    // Each exchange purges its port only once it has decided to use the link.
    const PcmStatusExchange pcm = ExchangePcmStatus();
    const GeneralStatusExchange status = ExchangeGeneralStatus();
    const ModeExchange mode = ExchangeMode();
    // Everything the display, the web replies and the automation read
    // changes here, at once: they see the last whole cycle or this one. The
    // charger comes first, as its poll opens the cycle: the battery-current
    // correction and the solar power mix its values with the inverter's.
    bool pcmGivenUp = false;
    Synchronize([&] {
        pcmGivenUp = PublishPcmStatus(pcm);
        PublishGeneralStatus(status);
        PublishMode(mode);
        if (status.path == ExchangePath::Skipped) return;
        // Only the status query counts as data: a silent or refused second
        // PV input query means the inverter has none.
        if (status.path == ExchangePath::Device) Watch.cycleRead(ReadFailed);
        // The inverter answers again: a restore that failed may go now.
        if (status.path == ExchangePath::Device && !ReadFailed) QueueRestoreRetries();
        ComputeEnergy();
        if ((ModeValid && MainValuesValid) || PcmConnected) {
            const QDateTime now = platform().clock->now();
            LastReadingText = dt::dateText(now.date()) + QStringLiteral(" - ") + dt::timeText(now.time()) + RefreshText;
        }
        // The panels follow at once: the web replies read some values from
        // them, and a second's wait for the tick would pair them with the
        // values of the cycle before.
        RefreshDisplay();
        // The first record after a connect may be waiting for this cycle.
        FirstRecord.cycleEnded();
        FirstRecordCheck();
    });
    if (pcmGivenUp) PcmLink->Close();
}

PollPlan TForm1::MakePollPlan()
{
    PollPlan plan;
    plan.cycle = {[this] { ReadInverterCycle(); }};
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
        {&RequestPcmConnect, [this] { ConnectPcm(); }, nullptr, true},
        {&RequestProtocol, [this] { ReadProtocolId(); }, nullptr},
    };
    plan.sleepMs = [this] {
        int ms = 0;
        Synchronize([&] { ms = RequestApplySettings ? 500 : std::max(0, Timer1->interval()); });
        return ms;
    };
    plan.apply = {&RequestApplySettings, [this] { ApplySettingsFromThread(); }, nullptr, true};
    plan.parkForWeb = [this] {
        bool park = false;
        Synchronize([&] { park = ReqByWeb.Checked; });
        return park;
    };
    // A disconnect under way: the link is no longer the thread's to use.
    plan.requestsMayWake = [this] { return !DisconnectRequested.load(); };
    plan.parkForDisconnect = [this] { return DisconnectRequested.load(); };
    plan.leaveForDisconnect = [this] { return DisconnectRestoring.load(); };
    plan.beforeDisconnect = [this] { RestoreBeforeDisconnect(); };
    plan.heartbeat = Heartbeat.get();
    return plan;
}

void TForm1::StartPollThread()
{
    ReapRetiredPollThreads();
    if (PollThread) StopPollThread();
    // Created now, started once every old thread has ended (from their
    // finished signal), so two threads never poll at once and the GUI
    // thread never waits for one.
    PollThread = std::make_unique<ReadPlot>(*this, true);
    PollThreadStartPending = true;
    StartPendingPollThread();
    RefreshDisplay();
}

void TForm1::StartPendingPollThread()
{
    if (!PollThreadStartPending || !PollThread || PollThreadsEnding()) return;
    PollThreadStartPending = false;
    LastReadTicks = double(platform().clock->tickMs());
    Heartbeat->restart();
    PollThread->Resume();
}

void TForm1::StopPollThread()
{
    // The thread ends on its own: a stop cuts its rest short, and it starts
    // no new cycle and serves no further request once told to end. Its
    // synchronise calls keep being served by the event loop meanwhile.
    PollThreadStartPending = false;
    DetachPollThread();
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
    // It may have ended before the connection was made.
    if (thread->isFinished())
        QMetaObject::invokeMethod(this, [this] { ReapRetiredPollThreads(); }, Qt::QueuedConnection);
}

bool TForm1::PollThreadsEnding() const
{
    for (const auto& thread : RetiredPollThreads)
        if (!thread->isFinished()) return true;
    return false;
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
    StartPendingPollThread();
}

void TForm1::WaitForRetiredPollThreads()
{
    for (;;) {
        bool ending = false;
        Synchronize([&] { ending = PollThreadsEnding(); });
        if (!ending || SearchCancelled()) return;
        QThread::msleep(10);
    }
}

void TForm1::EndPollThreadsForClose(bool serveEvents)
{
    PollClosing = true;
    StopPollThread();
    // The thread finishes the exchange under way (it ends at its deadline,
    // whatever the line sends) and starts no other; the window keeps painting
    // meanwhile. Past the bound a device holds its read some other way: the
    // links are closed under it, so the restores that follow cannot go out,
    // but the end and its save come within a bound.
    QElapsedTimer waited;
    waited.start();
    bool cut = false;
    while (PollThreadsEnding() && waited.elapsed() < kThreadEndBoundMs + kThreadEndCutMs) {
        if (!cut && waited.elapsed() >= kThreadEndBoundMs) {
            cut = true;
            if (InverterLink) InverterLink->Close();
            if (PcmLink) PcmLink->Close();
        }
        MainThreadCalls.serveFor(10);
        if (serveEvents) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ReapRetiredPollThreads();
    PollClosing = false;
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
    WakeParkedPollThread();
}

void TForm1::WakeParkedPollThread()
{
    // A parked thread may be woken only while its link is its own: never
    // during a connect search, which probes that very link. The thread itself
    // keeps a wake that comes while it serves a request in its park.
    if (linkState() == LinkState::Searching) return;
    if (PollThread && PollThread->Started()) PollThread->Resume();
}

void TForm1::RingForRequests()
{
    // Every request the thread serves, so none is left out.
    for (const PollPlan::Request& r : MakePollPlan().requests)
        if (r.flag) r.flag->ringOn([this] { WakePollThreadForRequests(); });
}

void TForm1::WakePollThreadForRequests()
{
    // The thread pointer is the GUI thread's: a request queued elsewhere
    // wakes from there (the thread looks at the requests before it parks).
    if (!MainThreadCalls.onGuiThread()) {
        QMetaObject::invokeMethod(this, [this] { WakePollThreadForRequests(); }, Qt::QueuedConnection);
        return;
    }
    if (linkState() == LinkState::Searching) return;
    if (PollThread && PollThread->Started()) PollThread->RequestQueued();
}
