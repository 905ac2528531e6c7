#include "automation/totals_dates.h"

#include <algorithm>

namespace totals {

bool hasPeriod(int period) { return period >= 0 && period <= 2; }

QDate periodDate(const QDate& start, int period, int n)
{
    switch (period) {
    case 0: return start.addDays(n);
    case 1: return start.addMonths(n);   // Qt takes the month's last day when the day is missing
    case 2: return start.addYears(n);
    default: return QDate();
    }
}

QDate firstDateOnOrAfter(const QDate& start, int period, const QDate& day)
{
    if (!hasPeriod(period) || !start.isValid() || !day.isValid()) return QDate();
    // A close guess first, so a start decades back costs no long count.
    qint64 guess = 1;
    switch (period) {
    case 0: guess = start.daysTo(day); break;
    case 1: guess = qint64(day.year() - start.year()) * 12 + (day.month() - start.month()); break;
    case 2: guess = day.year() - start.year(); break;
    }
    int n = int(std::max<qint64>(1, guess - 1));
    while (periodDate(start, period, n) < day) ++n;
    return periodDate(start, period, n);
}

QDate nextDate(const QDate& start, int period, const QDate& today, bool todayWritten)
{
    const QDate next = firstDateOnOrAfter(start, period, today);
    if (next == today && todayWritten) return firstDateOnOrAfter(start, period, today.addDays(1));
    return next;
}

} // namespace totals
