#pragma once
#include <QDateTime>

// Every read of the date and the time goes through a Clock, so that tests can
// drive midnights, month ends and watchdogs with a fake one.
class Clock {
public:
    virtual ~Clock() = default;
    // Local wall-clock date and time.
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds (the tick count the read interval is measured with).
    virtual qint64 tickMs() const = 0;
    // Milliseconds since 1970 UTC: tells a new second without a look at the
    // time zone.
    virtual qint64 epochMs() const { return now().toMSecsSinceEpoch(); }
};

class SystemClock : public Clock {
public:
    QDateTime now() const override;
    qint64 tickMs() const override;
    qint64 epochMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};
