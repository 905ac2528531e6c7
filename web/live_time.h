#pragma once
#include <QDateTime>
#include <QString>
#include <limits>

class Clock;

// The current date and time with their texts, read from the clock once a
// second: the live routes answer many requests a second, and each read of
// the local time makes the C library look at the zone file again.
class LiveTime {
public:
    struct Texts {
        QDateTime at;       // the first read in this second
        QString time;       // dt::timeText
        QString date;       // dt::dateText
        QString dateTime;   // dt::dateTimeText
    };
    // The texts of the clock's current second (any change of the second, also
    // backwards, reads the clock again).
    const Texts& current(const Clock& clock);

private:
    qint64 second_ = std::numeric_limits<qint64>::min();
    Texts texts_;
};
