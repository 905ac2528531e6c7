/*
 * Hands calls from worker threads to the GUI thread and blocks each worker until its call has run.
 * run() queues a pointer to a Call on the worker's own stack under the mutex and posts at most one
 * drain at a time; drain() runs the calls on the GUI thread and signals done, and serveFor() lets
 * the GUI thread drain while it waits for a worker. shutdown() marks the queued calls cancelled,
 * so their workers throw PollCancelled instead of waiting forever.
 */
#include "link/gui_call_queue.h"

#include <QThread>
#include <chrono>

GuiCallQueue::GuiCallQueue(QObject* guiObject) : gui_(guiObject) {}

GuiCallQueue::~GuiCallQueue()
{
    shutdown();
}

bool GuiCallQueue::onGuiThread() const
{
    return QThread::currentThread() == gui_->thread();
}

void GuiCallQueue::run(const std::function<void()>& fn)
{
    if (onGuiThread()) {
        fn();
        return;
    }
    Call call;
    call.fn = &fn;
    std::unique_lock<std::mutex> lock(m_);
    if (shut_) throw PollCancelled{};
    queue_.push_back(&call);
    workCv_.notify_all();
    if (!postPending_) {
        postPending_ = true;
        QMetaObject::invokeMethod(gui_, [this] { drain(); }, Qt::QueuedConnection);
    }
    // The Call stays on this stack until done or cancelled is set, so the pointer that drain or
    // shutdown holds stays valid.
    doneCv_.wait(lock, [&] { return call.done || call.cancelled; });
    if (call.cancelled) throw PollCancelled{};
    if (call.error) std::rethrow_exception(call.error);
}

int GuiCallQueue::drain()
{
    int ran = 0;
    std::unique_lock<std::mutex> lock(m_);
    postPending_ = false;
    while (!queue_.empty()) {
        Call* call = queue_.front();
        queue_.pop_front();
        lock.unlock();
        ++running_;
        try {
            (*call->fn)();
        } catch (...) {
            call->error = std::current_exception();
        }
        --running_;
        lock.lock();
        call->done = true;
        doneCv_.notify_all();
        ++ran;
    }
    return ran;
}

void GuiCallQueue::serveFor(int ms)
{
    {
        std::unique_lock<std::mutex> lock(m_);
        workCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !queue_.empty() || woken_ || shut_; });
        woken_ = false;
    }
    drain();
}

void GuiCallQueue::wake()
{
    std::lock_guard<std::mutex> lock(m_);
    woken_ = true;
    workCv_.notify_all();
}

void GuiCallQueue::shutdown()
{
    std::lock_guard<std::mutex> lock(m_);
    shut_ = true;
    for (Call* call : queue_) call->cancelled = true;
    queue_.clear();
    doneCv_.notify_all();
    workCv_.notify_all();
}
