#pragma once
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "automation/mail_sender.h"

// Sends mails one after the other on a worker thread of its own, so no mail
// ever holds up the window. Progress and outcomes are handed back on the
// thread that owns the queue (the GUI thread), in the order they happened.
// A mail is sent once: a failure is reported and the mail dropped.
class MailQueue : public QObject {
    Q_OBJECT
public:
    explicit MailQueue(std::unique_ptr<MailSender> sender, QObject* parent = nullptr);
    // Ends a mail under way at once and drops the queued ones, unreported.
    ~MailQueue() override;

    // GUI thread. The flag rides along to the callbacks.
    void enqueue(MailJob job, bool interactive);
    // GUI thread: waits up to ms for every queued mail to end and reports
    // what has come back before it returns. True when nothing is left.
    bool waitIdle(int ms);
    // GUI thread, when the program ends: waits up to ms like waitIdle, then
    // cuts the mail under way short and drops the queued ones, each reported
    // as NotSent (a mail cut short that still went out is reported as sent).
    // The cut takes effect at once, also during a name lookup (the sender
    // stops waiting for it), so the call returns within about ms + 1 s.
    // A mail queued afterwards is reported NotSent at once. Returns how many
    // outcomes were reported during the call.
    int finish(int ms);

    // Called on the GUI thread.
    std::function<void(MailStep step, bool interactive)> onStep;
    std::function<void(const MailResult& result, bool interactive)> onFinished;

private:
    struct Queued {
        MailJob job;
        bool interactive;
    };
    struct Event {
        bool finished;
        MailStep step;
        MailResult result;
        bool interactive;
    };
    void run();
    void post(Event event);
    void deliver();

    std::unique_ptr<MailSender> sender_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Queued> jobs_;
    std::vector<Event> events_;
    bool busy_ = false;
    bool stop_ = false;
    bool delivering_ = false;
    int reported_ = 0;   // outcomes handed to onFinished
    std::thread worker_;
};
