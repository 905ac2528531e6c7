/*
 * Picks the day the files belong to: follow only ever moves forward, and atStart accepts a saved
 * day at most one day ahead of the clock.
 */
#include "records/record_day.h"

namespace recordday {

QDate follow(const QDate& kept, const QDate& clock)
{
    if (!kept.isValid()) return clock;
    return clock.isValid() && clock > kept ? clock : kept;
}

StartDay atStart(const QDate& clock, const QDate& saved)
{
    if (!saved.isValid() || !clock.isValid() || saved <= clock) return {clock, false};
    if (saved <= clock.addDays(1)) return {saved, false};
    return {clock, true};
}

} // namespace recordday
