#pragma once
#include <QDateTime>
#include <QStringList>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "core/clock.h"
#include "core/platform.h"
#include "core/prompt.h"
#include "core/timers.h"
#include "automation/reboot.h"

// A clock that only moves when a test advances it. Timers made by
// FakeTimerFactory fire as the clock passes their due times.
class FakeClock : public Clock {
public:
    explicit FakeClock(const QDateTime& start = QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)));
    QDateTime now() const override;
    qint64 tickMs() const override { return tick_; }
    // Moves time forward, firing due timers in order of their due time.
    void advance(qint64 ms);
    // Sets the wall clock without firing timers (a manual change or a DST jump).
    void setNow(const QDateTime& value);

    // Time that passes on another thread (a device's line, a polling rest):
    // the clock moves at once, and the timers due meanwhile fire at the next
    // fireDue() on the timers' own thread.
    void pass(qint64 ms);
    void fireDue() { advance(0); }

private:
    friend class FakeTimerFactory;
    friend class FakeTimer;
    void moveTo(qint64 tick);
    mutable std::mutex m_;
    QDateTime now_;
    std::atomic<qint64> tick_{1000000};
    std::vector<class FakeTimer*> timers_;
};

class FakeTimer : public TTimer {
public:
    explicit FakeTimer(FakeClock& clock);
    ~FakeTimer() override;
    qint64 due() const { return due_; }
    bool armed() const { return armed_; }
    void fireNow() { fire(); }

protected:
    void arm(int ms) override;
    void disarm() override { armed_ = false; }

private:
    friend class FakeClock;
    FakeClock& clock_;
    bool armed_ = false;
    qint64 due_ = 0;
};

class FakeTimerFactory : public TimerFactory {
public:
    explicit FakeTimerFactory(FakeClock& clock) : clock_(clock) {}
    std::unique_ptr<TTimer> create() override;

private:
    FakeClock& clock_;
};

// Records every box; questions take the queued answers (Yes when none left).
class FakePrompt : public Prompt {
public:
    struct Box {
        QString caption, text;
        PromptIcon icon;
        bool question;
    };
    PromptAnswer ask(const QString& caption, const QString& text, PromptIcon icon, PromptButtons buttons) override;
    void notify(const QString& caption, const QString& text, PromptIcon icon) override;
    std::deque<PromptAnswer> answers;
    std::vector<Box> boxes;
    QStringList texts() const;
};

class FakeRebooter : public Rebooter {
public:
    bool reboot(int delaySeconds, const QString& message, std::function<void()> failedLater) override;
    // The restart accepted last fails after all (the restart command refused).
    void failLater();
    int calls = 0;
    bool accept = true;   // false: the system refuses the restart
    int lastDelay = -1;
    QString lastMessage;

private:
    std::function<void()> failedLater_;
};

// A whole fake platform with its settings and key files in the current folder.
struct FakePlatform {
    FakeClock clock;
    FakeTimerFactory timers{clock};
    FakePrompt prompt;
    FakeRebooter rebooter;
    Platform platform() ;
};
