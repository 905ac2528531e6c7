#include "link/device_job.h"

#include <QMetaObject>

#include "link/gui_call_queue.h"

DeviceJob::~DeviceJob()
{
    cancel();
    wait();
}

bool DeviceJob::start(QObject* context, std::function<void()> job, std::function<void()> done)
{
    if (running_) return false;
    if (thread_.joinable()) thread_.join();
    cancel_ = false;
    dropDone_ = false;
    running_ = true;
    const int generation = ++generation_;
    thread_ = std::thread([this, context, generation, job = std::move(job), done = std::move(done)] {
        try {
            job();
        } catch (const PollCancelled&) {
            // The form goes away: nothing more to report.
        } catch (...) {
        }
        // `done` is queued before the job counts as ended, so a waiter that
        // sees the end can drop it.
        QMetaObject::invokeMethod(
            context,
            [this, generation, done] {
                if (generation != generation_ || dropDone_) return;
                if (thread_.joinable()) thread_.join();
                done();
            },
            Qt::QueuedConnection);
        running_ = false;
        gui_.wake();
    });
    return true;
}

void DeviceJob::wait(const std::function<void()>& whileWaiting)
{
    dropDone_ = true;
    while (running_) {
        if (whileWaiting) whileWaiting();
        gui_.serveFor(20);
    }
    if (thread_.joinable()) thread_.join();
}
