#pragma once
#include <QObject>
#include <atomic>
#include <functional>
#include <thread>

class GuiCallQueue;

// One device job at a time (the connect search, the charger search of the
// "PCM60" button) on a thread of its own, so the window never waits for a
// port. The job reaches form state only through the synchronise call; when it
// has ended, `done` runs on the GUI thread from the event loop.
class DeviceJob {
public:
    explicit DeviceJob(GuiCallQueue& gui) : gui_(gui) {}
    // Cancels a job still running and waits for it.
    ~DeviceJob();
    DeviceJob(const DeviceJob&) = delete;
    DeviceJob& operator=(const DeviceJob&) = delete;

    // False (and nothing started) while another job runs.
    bool start(QObject* context, std::function<void()> job, std::function<void()> done);
    // From the start until its `done` has run (or was dropped by wait()).
    bool running() const { return running_; }

    // Asks the job to stop at its next check; it reads cancelled().
    void cancel() { cancel_ = true; }
    bool cancelled() const { return cancel_; }
    // GUI thread: waits until the job has ended, running its synchronised
    // calls and `whileWaiting` meanwhile. Its `done` is then dropped.
    void wait(const std::function<void()>& whileWaiting = nullptr);

private:
    GuiCallQueue& gui_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> dropDone_{false};
    std::atomic<int> generation_{0};
    std::atomic<bool> threadRunning_{false};
};
