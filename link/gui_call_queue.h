#pragma once
#include <QObject>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

// Thrown into a worker thread whose call the GUI thread will never run (the
// queue was shut down because the form goes away). The worker lets it end its loop.
struct PollCancelled {};

// The "synchronise" call: a worker thread hands a call to the GUI thread and
// waits until it has run. The GUI thread runs the queued calls from a posted
// event, and also from inside any wait of its own for a worker (serveFor), so
// that a worker blocked in run() never deadlocks against a GUI thread that
// waits for it.
class GuiCallQueue {
public:
    explicit GuiCallQueue(QObject* guiObject);
    ~GuiCallQueue();
    GuiCallQueue(const GuiCallQueue&) = delete;
    GuiCallQueue& operator=(const GuiCallQueue&) = delete;

    // Runs fn on the GUI thread and returns when it has run; an exception it
    // throws comes out here. On the GUI thread itself fn runs at once.
    // Throws PollCancelled from a worker once the queue is shut down.
    void run(const std::function<void()>& fn);

    // GUI thread: runs every queued call; returns how many ran.
    int drain();
    // GUI thread: waits up to ms for a queued call or a wake(), then drains.
    void serveFor(int ms);
    // Ends a serveFor wait early (a worker that has finished calls it).
    void wake();
    // Refuses new calls and cancels the queued ones.
    void shutdown();

    bool onGuiThread() const;
    // GUI thread: a worker's call is running right now (a wait for a worker
    // from in here could never end).
    bool insideCall() const { return running_ > 0; }

private:
    struct Call {
        const std::function<void()>* fn = nullptr;
        bool done = false;
        bool cancelled = false;
        std::exception_ptr error;
    };

    QObject* gui_;
    std::mutex m_;
    std::condition_variable doneCv_;
    std::condition_variable workCv_;
    std::deque<Call*> queue_;
    bool shut_ = false;
    bool woken_ = false;
    bool postPending_ = false;
    int running_ = 0;   // GUI thread only
};
