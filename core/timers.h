#pragma once
#include <functional>
#include <memory>

// A window timer as the program uses it: an interval, an enabled flag and a
// handler that runs on the main thread. Enabling a timer that already runs
// does not restart it; changing the interval of a running timer restarts it.
class TTimer {
public:
    virtual ~TTimer() = default;
    void setInterval(int ms);
    int interval() const { return interval_; }
    void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    std::function<void()> OnTimer;

protected:
    virtual void arm(int ms) = 0;   // (re)start counting from now
    virtual void disarm() = 0;
    void fire();                    // called by the implementation when due

private:
    int interval_ = 1000;
    bool enabled_ = false;
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<TTimer> create() = 0;
};

// Qt timers on the thread that creates them.
class QtTimerFactory : public TimerFactory {
public:
    std::unique_ptr<TTimer> create() override;
};
