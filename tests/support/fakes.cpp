#include "support/fakes.h"

#include <utility>
#include <QDir>
#include <algorithm>

FakeClock::FakeClock(const QDateTime& start) : now_(start) {}

QDateTime FakeClock::now() const
{
    std::lock_guard<std::mutex> lock(m_);
    return now_;
}

void FakeClock::setNow(const QDateTime& value)
{
    std::lock_guard<std::mutex> lock(m_);
    now_ = value;
}

void FakeClock::pass(qint64 ms)
{
    std::lock_guard<std::mutex> lock(m_);
    now_ = now_.addMSecs(ms);
    tick_ += ms;
}

void FakeClock::moveTo(qint64 tick)
{
    // Never back: time passed on another thread meanwhile stays passed.
    std::lock_guard<std::mutex> lock(m_);
    if (tick <= tick_) return;
    now_ = now_.addMSecs(tick - tick_);
    tick_ = tick;
}

void FakeClock::advance(qint64 ms)
{
    const qint64 end = tick_ + ms;
    for (;;) {
        FakeTimer* next = nullptr;
        const qint64 limit = std::max<qint64>(end, tick_);
        for (FakeTimer* t : timers_)
            if (t->armed_ && t->due_ <= limit && (!next || t->due_ < next->due_)) next = t;
        if (!next) break;
        moveTo(next->due_);
        next->due_ += std::max(1, next->interval());
        next->fireNow();
    }
    moveTo(end);
}

FakeTimer::FakeTimer(FakeClock& clock) : clock_(clock) { clock_.timers_.push_back(this); }

FakeTimer::~FakeTimer()
{
    auto& v = clock_.timers_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void FakeTimer::arm(int ms)
{
    armed_ = true;
    due_ = clock_.tick_ + ms;
}

std::unique_ptr<TTimer> FakeTimerFactory::create() { return std::make_unique<FakeTimer>(clock_); }

PromptAnswer FakePrompt::ask(const QString& caption, const QString& text, PromptIcon icon, PromptButtons)
{
    boxes.push_back({caption, text, icon, true});
    if (answers.empty()) return PromptAnswer::Yes;
    PromptAnswer a = answers.front();
    answers.pop_front();
    return a;
}

void FakePrompt::notify(const QString& caption, const QString& text, PromptIcon icon)
{
    boxes.push_back({caption, text, icon, false});
}

QStringList FakePrompt::texts() const
{
    QStringList out;
    for (const Box& b : boxes) out << b.text;
    return out;
}

bool FakeRebooter::reboot(int delaySeconds, const QString& message, std::function<void()> failedLater)
{
    ++calls;
    lastDelay = delaySeconds;
    lastMessage = message;
    failedLater_ = accept ? std::move(failedLater) : nullptr;
    return accept;
}

void FakeRebooter::failLater()
{
    if (auto f = std::exchange(failedLater_, nullptr)) f();
}

Platform FakePlatform::platform()
{
    Platform p;
    p.clock = &clock;
    p.timers = &timers;
    p.prompt = &prompt;
    p.rebooter = &rebooter;
    p.settingsPath = QDir::current().absoluteFilePath(QStringLiteral("brackenmoor.INI"));
    p.keyPath = QDir::current().absoluteFilePath(QStringLiteral("secret.key"));
    return p;
}
