/*
 * Keeps TTimer's interval and enabled flag and drives the subclass through arm and disarm; the Qt
 * subclass forwards each QTimer timeout to fire, which calls OnTimer only while enabled.
 */
#include "core/timers.h"
#include <QTimer>

void TTimer::setInterval(int ms)
{
    if (ms < 0) ms = 0;
    interval_ = ms;
    if (enabled_) {
        // Zero stops a running timer but leaves it enabled.
        if (ms == 0) disarm(); else arm(ms);
    }
}

void TTimer::setEnabled(bool on)
{
    if (on == enabled_) return;
    enabled_ = on;
    if (on && interval_ > 0) arm(interval_); else disarm();
}

void TTimer::fire()
{
    if (enabled_ && OnTimer) OnTimer();
}

namespace {
class QtTimer : public TTimer {
public:
    QtTimer() { q_.setTimerType(Qt::PreciseTimer); QObject::connect(&q_, &QTimer::timeout, [this] { fire(); }); }
protected:
    void arm(int ms) override { q_.start(ms); }
    void disarm() override { q_.stop(); }
private:
    QTimer q_;
};
} // namespace

std::unique_ptr<TTimer> QtTimerFactory::create() { return std::make_unique<QtTimer>(); }
