#include "link/read_plot.h"

#include <chrono>

#include "core/form1.h"
#include "link/link_heartbeat.h"

ReadPlot::ReadPlot(TForm1& form, bool createParked) : ReadPlot(form.MakePollPlan(), form.MainThreadCalls, createParked) {}

ReadPlot::ReadPlot(PollPlan plan, GuiCallQueue& gui, bool createParked) : plan_(std::move(plan)), gui_(gui)
{
    if (!createParked) Resume();
}

ReadPlot::~ReadPlot()
{
    if (!isRunning()) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        terminated_ = true;
        cancelled_ = true;
        cv_.notify_all();
    }
    while (!wait(5)) gui_.serveFor(20);
}

void ReadPlot::Resume()
{
    std::lock_guard<std::mutex> lock(m_);
    if (!started_) {
        started_ = true;
        start();
        return;
    }
    if (parked_ || inWebPark_) {
        wakeRequested_ = true;
        cv_.notify_all();
    }
}

void ReadPlot::RequestQueued()
{
    // The flag is set already: taking the lock orders this wake after the
    // thread's own look at the flags, so the wake cannot fall between that
    // look and its wait.
    std::lock_guard<std::mutex> lock(m_);
    cv_.notify_all();
}

void ReadPlot::LeaveForDisconnect()
{
    // The flag is set already; under the lock the wake cannot fall between
    // the thread's look at it and its wait.
    std::lock_guard<std::mutex> lock(m_);
    cv_.notify_all();
}

bool ReadPlot::leaving() const { return plan_.leaveForDisconnect && plan_.leaveForDisconnect(); }

void ReadPlot::sendBeforeDisconnect()
{
    // A thread told to end leaves the restores to the end.
    if (terminated_ || !plan_.beforeDisconnect || !leaving()) return;
    if (plan_.heartbeat) plan_.heartbeat->requestStarted();
    plan_.beforeDisconnect();
    if (plan_.heartbeat) plan_.heartbeat->requestEnded();
}

bool ReadPlot::Suspended() const
{
    std::lock_guard<std::mutex> lock(m_);
    // A thread woken but not yet back on a processor is no longer parked: it
    // has work to do, however long the system takes to run it.
    return !started_ || (parked_ && !wakeDue());
}

bool ReadPlot::RequestApply()
{
    std::lock_guard<std::mutex> lock(m_);
    if (!plan_.apply.flag || !started_ || parked_ || terminated_) return false;
    plan_.apply.flag->store(true);
    return true;
}

void ReadPlot::Terminate()
{
    std::lock_guard<std::mutex> lock(m_);
    terminated_ = true;
    cv_.notify_all();
}

void ReadPlot::run()
{
    try {
        Execute();
    } catch (const PollCancelled&) {
        // The form goes away: end without another call.
    }
    gui_.wake();
}

void ReadPlot::Serve(PollPlan::Request& r, LinkHeartbeat* heartbeat)
{
    if (!r.flag || !r.flag->take()) return;
    if (heartbeat) heartbeat->requestStarted();
    if (r.serve) r.serve();
    if (!r.serveClearsFlag) r.flag->store(false);
    if (r.afterClear) r.afterClear();
    if (heartbeat) heartbeat->requestEnded();
}

void ReadPlot::Execute()
{
    RoundCount = 0;
    for (;;) {
        // Told to end, the thread starts no further step, request or cycle:
        // a step publishes whole, so nothing is left half done.
        for (auto& step : plan_.cycle) {
            if (terminated_ || leaving()) break;
            step();
        }
        for (auto& request : plan_.requests) {
            if (terminated_) break;
            // A disconnect's restores go before anything else the link would
            // carry; the requests after them find the link closed, as after
            // any disconnect.
            sendBeforeDisconnect();
            Serve(request, plan_.heartbeat);
        }
        ++RoundCount;
        if (plan_.heartbeat) plan_.heartbeat->beat();
        if (!terminated_) rest(plan_.sleepMs ? std::max(0, plan_.sleepMs()) : 0);
        // Settings waiting to be applied are applied even by an ending thread
        // (no device is used): the dialog waits for them.
        Serve(plan_.apply, plan_.heartbeat);
        if (terminated_) break;
        parkForWeb();
        sendBeforeDisconnect();
        if (!terminated_ && plan_.parkForDisconnect && plan_.parkForDisconnect()) park(Park::ForDisconnect);
        if (terminated_) break;
    }
}

void ReadPlot::parkForWeb()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        inWebPark_ = true;
        wakeRequested_ = false;
    }
    // An apply or a request may have ended the read-on-request mode, so it
    // is asked again after each.
    while (!terminated_ && !leaving() && plan_.parkForWeb && plan_.parkForWeb()) {
        const Wake wake = park(Park::ForWeb);
        if (wake == Wake::Cycle) break;
        if (wake == Wake::Apply)
            Serve(plan_.apply, plan_.heartbeat);
        else
            serveAtOnce();
    }
    std::lock_guard<std::mutex> lock(m_);
    inWebPark_ = false;
    wakeRequested_ = false;
}

bool ReadPlot::wakeDue() const
{
    return wakeRequested_ || terminated_ || (parkedForWeb_ && (atOnceQueued() || leaving()));
}

bool ReadPlot::atOnceQueued() const
{
    if (plan_.requestsMayWake && !plan_.requestsMayWake()) return false;
    for (const auto& request : plan_.requests)
        if (request.flag && request.flag->atOnce()) return true;
    return false;
}

void ReadPlot::serveAtOnce()
{
    // In the cycle's order; the requests for the next cycle wait for it.
    for (auto& request : plan_.requests) {
        if (terminated_ || (plan_.requestsMayWake && !plan_.requestsMayWake())) break;
        if (request.flag && request.flag->atOnce()) Serve(request, plan_.heartbeat);
    }
}

void ReadPlot::rest(int ms)
{
    // A stop cuts the rest short (the thread ends without another cycle), and
    // so does a disconnect that waits for the thread's restores.
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return cancelled_ || terminated_.load() || leaving(); });
}

ReadPlot::Wake ReadPlot::park(Park why)
{
    std::unique_lock<std::mutex> lock(m_);
    const bool forWeb = why == Park::ForWeb;
    // The disconnect park waits for a wake of its own.
    if (!forWeb) wakeRequested_ = false;
    const auto woken = [&] { return wakeRequested_ || terminated_ || (forWeb && leaving()); };
    if (woken()) {   // a thread asked to end never parks
        wakeRequested_ = false;
        return Wake::Cycle;
    }
    if (forWeb) {
        // RequestApply sets the flag only under this lock and never for a
        // parked thread, so a flag seen here was set before the thread parked.
        if (plan_.apply.flag && plan_.apply.flag->load()) return Wake::Apply;
        if (atOnceQueued()) return Wake::Requests;
    }
    parked_ = true;
    parkedForWeb_ = forWeb;
    if (plan_.heartbeat) plan_.heartbeat->parked(true);
    cv_.wait(lock, [&] { return wakeDue(); });
    parked_ = false;
    if (plan_.heartbeat) plan_.heartbeat->parked(false);
    if (woken()) {
        wakeRequested_ = false;
        return Wake::Cycle;
    }
    return Wake::Requests;
}
