#pragma once
#include <QDate>

// The dates of the totals history line: the start date plus whole periods of
// "repeatEach" (0 day, 1 month, 2 year; any other value has no dates).
// Counted from the start every time, so a short month never shifts the later
// dates: 31 January gives 28 (29) February, then 31 March.
namespace totals {

bool hasPeriod(int period);
// The start plus n periods; a day that the month lacks becomes its last day.
QDate periodDate(const QDate& start, int period, int n);
// The first start plus n periods (n >= 1) on or after day; invalid without a
// period or a valid start.
QDate firstDateOnOrAfter(const QDate& start, int period, const QDate& day);
// The next date from today: the first on or after today, past today when
// today's line is written already; invalid as firstDateOnOrAfter.
QDate nextDate(const QDate& start, int period, const QDate& today, bool todayWritten);

} // namespace totals
