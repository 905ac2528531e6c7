#pragma once
#include <QDate>

// The day the day's files belong to: the basic, computed and event logs, the
// energy log's line and the totals file's day energies. Only a later date
// starts a new day; a clock set back, by seconds over midnight or by years
// (a hardware clock reset), keeps the day until the clock passes it, so a
// day's files are never renamed back and rewritten from lists that do not
// hold that day. Whole dates are compared: the 5th of one month and the 5th
// of the next are two days.
namespace recordday {

// The day the files belong to once the clock reads `clock`, while they belong
// to `kept`.
QDate follow(const QDate& kept, const QDate& clock);

// The day at start, from the clock's day and the newest day saved before
// (invalid: none). The kept day survives a restart: a saved day up to one day
// ahead is followed (a clock corrected back over midnight). One further ahead
// was written by a clock that was wrong then: the clock's day is taken and
// `savedRefused` is set, so that the caller can say so.
struct StartDay {
    QDate day;
    bool savedRefused = false;
};
StartDay atStart(const QDate& clock, const QDate& saved);

} // namespace recordday
