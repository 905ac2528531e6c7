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
    threadRunning_ = true;
    const int generation = ++generation_;
    thread_ = std::thread([this, context, generation, job = std::move(job), done = std::move(done)] {
        try {
            job();
        } catch (const PollCancelled&) {
            // The form goes away: nothing more to report.
        } catch (...) {
        }
        // The job counts as running until `done` has run on the GUI thread,
        // so no other job can start in between and have this one's notice
        // dropped (which would leave its buttons disabled).
        QMetaObject::invokeMethod(
            context,
            [this, generation, done] {
                if (generation != generation_ || dropDone_) return;
                if (thread_.joinable()) thread_.join();
                running_ = false;
                done();
            },
            Qt::QueuedConnection);
        threadRunning_ = false;
        gui_.wake();
    });
    return true;
}

void DeviceJob::wait(const std::function<void()>& whileWaiting)
{
    dropDone_ = true;
    while (threadRunning_) {
        if (whileWaiting) whileWaiting();
        gui_.serveFor(20);
    }
    if (thread_.joinable()) thread_.join();
    running_ = false;
}
