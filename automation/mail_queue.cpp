/*
 * Sends queued mail jobs one at a time on a worker thread and hands progress and outcomes back to
 * the thread that owns the QObject. enqueue, waitIdle and finish run on that thread; run takes
 * jobs under mutex_, sends each through the MailSender and posts events, each post queueing a
 * deliver call that drains events_ into onStep and onFinished. finish and the destructor set
 * stop_, cancel the sender and join the worker; finish reports each dropped job as NotSent, the
 * destructor drops them unreported.
 */
#include "automation/mail_queue.h"

#include <chrono>

MailQueue::MailQueue(std::unique_ptr<MailSender> sender, QObject* parent)
    : QObject(parent), sender_(std::move(sender))
{
    // Started in the body, after sender_ is set, since run uses it at once.
    worker_ = std::thread([this] { run(); });
}

MailQueue::~MailQueue()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        jobs_.clear();
    }
    // Outside the lock: the worker sends without holding it, and cancel ends the send under way so
    // the join does not wait out a transfer.
    sender_->cancel();
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

namespace {
MailResult notSent(const MailJob& job) { return {MailOutcome::NotSent, job.firstLine}; }
} // namespace

void MailQueue::enqueue(MailJob job, bool interactive)
{
    bool ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended = stop_;
        if (ended) {
            // The worker is gone, so the job's NotSent outcome is made here; the step field is
            // unused for finished events.
            events_.push_back({true, MailStep::Resolving, notSent(job), interactive});
        } else {
            jobs_.push_back({std::move(job), interactive});
        }
    }
    if (ended)
        deliver();
    else
        wake_.notify_one();
}

int MailQueue::finish(int ms)
{
    // reported_ counts every onFinished call, so the difference covers outcomes delivered by
    // waitIdle and by the final deliver.
    const int before = reported_;
    waitIdle(ms);
    std::deque<Queued> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        // Taken under the lock with stop_ set; the worker checks stop_ before taking a job, so it
        // starts none of these.
        left.swap(jobs_);
    }
    sender_->cancel();
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();   // the mail under way has posted its outcome
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Pushed after the join, so these NotSent outcomes follow the outcome of the mail that was
        // under way.
        for (const Queued& q : left) events_.push_back({true, MailStep::Resolving, notSent(q.job), q.interactive});
    }
    deliver();
    return reported_ - before;
}

bool MailQueue::waitIdle(int ms)
{
    bool empty;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is checked first, so ms of 0 or less just tells whether the queue is idle
        // now.
        empty = done_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                               [this] { return jobs_.empty() && !busy_; });
    }
    // Delivered even on timeout, so outcomes already posted are reported before the caller goes
    // on.
    deliver();
    return empty;
}

void MailQueue::run()
{
    for (;;) {
        Queued next;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            // Stop wins over queued jobs: finish or the destructor deals with what is left.
            if (stop_) return;
            next = std::move(jobs_.front());
            jobs_.pop_front();
            // Set under the same lock as the pop, so waitIdle never sees an empty queue and an
            // idle worker while a mail is in hand.
            busy_ = true;
        }
        const bool interactive = next.interactive;
        MailResult result = sender_->send(next.job, [this, interactive](MailStep step) {
            post({false, step, MailResult(), interactive});
        });
        {
            // Cut short by the end: whatever failure the cut caused, the mail simply never went.
            std::lock_guard<std::mutex> lock(mutex_);
            // A mail that went out before the cut keeps its Sent or RelaySent outcome.
            if (stop_ && result.outcome != MailOutcome::Sent && result.outcome != MailOutcome::RelaySent)
                result = notSent(next.job);
        }
        post({true, MailStep::Resolving, result, interactive});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Cleared only after the outcome is posted, so a waitIdle that returns true finds it
            // in events_ and reports it.
            busy_ = false;
        }
        done_.notify_all();
    }
}

void MailQueue::post(Event event)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Runs on the owning thread; several posts may queue several calls, and a later one finds
    // events_ empty.
    QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
}

void MailQueue::deliver()
{
    // A callback that waits for the queue itself finds the events taken.
    if (delivering_) return;
    delivering_ = true;
    for (;;) {
        std::vector<Event> events;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Swapped out so callbacks run without the lock; the loop then picks up events posted
            // meanwhile, also by an enqueue inside a callback.
            events.swap(events_);
        }
        if (events.empty()) break;
        for (const Event& e : events) {
            if (e.finished) {
                ++reported_;
                if (onFinished) onFinished(e.result, e.interactive);
            } else if (onStep) {
                onStep(e.step, e.interactive);
            }
        }
    }
    delivering_ = false;
}
