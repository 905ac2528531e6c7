#include "automation/mail_queue.h"

#include <chrono>

MailQueue::MailQueue(std::unique_ptr<MailSender> sender, QObject* parent)
    : QObject(parent), sender_(std::move(sender))
{
    worker_ = std::thread([this] { run(); });
}

MailQueue::~MailQueue()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        jobs_.clear();
    }
    sender_->cancel();
    wake_.notify_all();
    worker_.join();
}

void MailQueue::enqueue(MailJob job, bool interactive)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back({std::move(job), interactive});
    }
    wake_.notify_one();
}

bool MailQueue::waitIdle(int ms)
{
    bool empty;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        empty = done_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                               [this] { return jobs_.empty() && !busy_; });
    }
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
            if (stop_) return;
            next = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
        }
        const bool interactive = next.interactive;
        const MailResult result = sender_->send(next.job, [this, interactive](MailStep step) {
            post({false, step, MailResult(), interactive});
        });
        post({true, MailStep::Resolving, result, interactive});
        {
            std::lock_guard<std::mutex> lock(mutex_);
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
            events.swap(events_);
        }
        if (events.empty()) break;
        for (const Event& e : events) {
            if (e.finished) {
                if (onFinished) onFinished(e.result, e.interactive);
            } else if (onStep) {
                onStep(e.step, e.interactive);
            }
        }
    }
    delivering_ = false;
}
