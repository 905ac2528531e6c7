/*
 * Texts are rebuilt only when the whole second changes. The division floors, so -1 ms counts as
 * second -1, not 0.
 */
#include "web/live_time.h"

#include "core/clock.h"
#include "core/datetime.h"

const LiveTime::Texts& LiveTime::current(const Clock& clock)
{
    const qint64 ms = clock.epochMs();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != second_) {
        second_ = second;
        texts_.at = clock.now();
        texts_.time = dt::timeText(texts_.at.time());
        texts_.date = dt::dateText(texts_.at.date());
        texts_.dateTime = dt::dateTimeText(texts_.at);
    }
    return texts_;
}
