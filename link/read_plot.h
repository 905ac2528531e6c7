#pragma once
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "link/gui_call_queue.h"
#include "link/pending_request.h"

class LinkHeartbeat;
class TForm1;

// What one polling cycle runs. Every function here is called on the polling
// thread; the ones that touch form state do so through the synchronise call.
struct PollPlan {
    struct Request {
        PendingRequest* flag = nullptr;
        std::function<void()> serve;        // runs while the request is queued
        std::function<void()> afterClear;   // optional, after the request was cleared
        bool serveClearsFlag = false;       // the call clears the request itself, on the GUI thread
    };
    std::vector<std::function<void()>> cycle;   // transactions, energy, time stamp
    std::vector<Request> requests;              // served in this order, each cleared after its call
    std::function<int()> sleepMs;               // the rest between cycles
    Request apply;                              // served after the sleep
    std::function<bool()> parkForWeb;           // park until a wake (read on request)
    // Whether a request queued at once may be served in the read-on-request
    // park (none: always). Asked under the thread's lock: it must not block.
    std::function<bool()> requestsMayWake;
    std::function<bool()> parkForDisconnect;    // park until a wake (disconnect under way)
    // A disconnect that has the thread send something first (the restores
    // due). While `leaveForDisconnect` holds (asked under the thread's lock:
    // it must not block), the thread starts no further cycle step or request,
    // cuts its rest and its read-on-request park short, and runs
    // `beforeDisconnect`, which ends the disconnect.
    std::function<bool()> leaveForDisconnect;
    std::function<void()> beforeDisconnect;
    LinkHeartbeat* heartbeat = nullptr;         // marks the requests, the parks and the cycles' ends
};

// The polling thread.
//
// How a device transaction runs (every transaction of the inverter and the
// charger follows this pattern, the set commands included):
//   * The polling thread calls the transaction method of TForm1 directly
//     (ReadGeneralStatus, ReadMode, SetPrioritySbu, ReadRating, ...).
//   * Every read or write of form state, every log line and every decision
//     that depends on state (test mode, connected, verbose) goes inside
//     TForm1::Synchronize([&] { ... }): it runs on the GUI thread while the
//     polling thread waits, so frames, log lines and state changes keep their
//     order while the window stays responsive.
//   * The device I/O (purge, one frame written in one call, the reply read into
//     a bounded buffer) runs outside it, on the polling thread, through
//     ExchangeFrame (link/link_exchange.h). Pauses between retries (QThread::msleep) also stay
//     outside it.
//   Typical shape:
//       bool send = false;
//       Synchronize([&] { send = !Test.Checked && IsInverterConnected(); ... });
//       if (!send) return;
//       const LinkReply r = ExchangeFrame(*InverterLink, "POP02", 20, 0, true);
//       Synchronize([&] { ok = FinishXxx(r); });   // judge, parse, log, change state
//   Called on the GUI thread (tests, code that already runs there), the same
//   method works: Synchronize then runs its call at once.
//   A polling cycle goes one step further: the device halves of the charger's
//   status, the inverter's status and mode transactions run first and their
//   GUI halves publish together
//   with the energy step in one call (TForm1::ReadInverterCycle), so readers
//   on the GUI thread only ever see whole cycles.
//   Rules: no I/O inside a synchronised call; never wait for the polling thread
//   from inside one (use TForm1::DetachPollThread, which does not wait).
class ReadPlot : public QThread {
    Q_OBJECT
public:
    // createParked: the thread does not run until Resume().
    ReadPlot(TForm1& form, bool createParked);
    ReadPlot(PollPlan plan, GuiCallQueue& gui, bool createParked);
    // A thread still running is told to end; its pending and later synchronise
    // calls are served while it is waited for.
    ~ReadPlot() override;

    // Polling cycles completed (the supervisor's watchdog reads it).
    std::atomic<int> RoundCount{0};

    // Starts a thread created parked, or wakes a parked one for its next
    // cycle; a thread that is running its cycle or resting is not affected and
    // nothing is remembered. In the read-on-request park a wake that comes
    // while the thread serves a request (below) is kept for when it is done.
    void Resume();
    // A request was queued at once (PendingRequest rings for it). In the
    // read-on-request park the thread serves the requests queued at once,
    // without a cycle, and parks again; one queued while the thread runs,
    // rests or is on its way to that park is served before it parks. The
    // disconnect park is not woken.
    void RequestQueued();
    // A disconnect waits for the plan's beforeDisconnect: a rest or a
    // read-on-request park ends for it at once.
    void LeaveForDisconnect();
    // Created parked and never started, or parked right now with no wake on
    // its way (a thread woken but not yet running is not parked).
    bool Suspended() const;
    // Sets the plan's apply flag for the thread to serve after its rest, and
    // returns true; returns false and sets nothing when the thread will not
    // come to it (not started, parked, or told to end): the caller applies
    // itself then. A thread on its way to park serves it before it parks.
    bool RequestApply();
    // Asks the thread to end: a rest or a park ends at once, and no further
    // step, request or cycle starts; the step under way finishes.
    void Terminate();
    bool Terminated() const { return terminated_; }
    bool Started() const { return started_; }

    // Serves one request as a cycle does: a queued one is taken (a drop then
    // leaves it to this serve), served, then cleared with its web mark (a
    // request queued again while it was served is cleared with it). The heartbeat, when given, counts the time as served.
    static void Serve(PollPlan::Request& r, LinkHeartbeat* heartbeat = nullptr);

protected:
    void run() override;

private:
    void Execute();
    void rest(int ms);
    enum class Park { ForWeb, ForDisconnect };
    enum class Wake { Cycle, Apply, Requests };   // Cycle also for the end
    // The read-on-request park: until a page request (or the mode ends), the
    // requests queued at once and an apply are served as they come.
    void parkForWeb();
    // Waits for a wake or the end. In the read-on-request park it returns
    // at once, without parking, for an apply or a request queued at once.
    Wake park(Park why);
    bool atOnceQueued() const;   // under m_
    bool wakeDue() const;        // under m_: what ends the park under way
    void serveAtOnce();
    bool leaving() const;
    void sendBeforeDisconnect();

    PollPlan plan_;
    GuiCallQueue& gui_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool parked_ = false;
    bool parkedForWeb_ = false;   // the park under way is the read-on-request one
    bool inWebPark_ = false;   // from the read-on-request park's start to its end
    bool wakeRequested_ = false;
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    bool cancelled_ = false;   // the destructor gave up on the thread: no rest, no park
};
