#include "settings/next_reset_date.h"

#include <algorithm>

#include "app/datetime.h"

namespace {

QDate clampedDate(int year, int month, int day)
{
    const int last = QDate(year, month, 1).daysInMonth();
    return QDate(year, month, std::min(day, last));
}

} // namespace

QDate NextResetDate(int period, const QDate& start)
{
    if (!start.isValid()) return start;
    switch (period) {
    case 0: return start.addDays(1);
    case 1: return start.month() == 12 ? clampedDate(start.year() + 1, 1, start.day())
                                       : clampedDate(start.year(), start.month() + 1, start.day());
    case 2: return clampedDate(start.year() + 1, start.month(), start.day());
    default: return start;
    }
}

QString NextResetText(int period, const QDate& next)
{
    if (period == 3) return QStringLiteral("Next reset = NEVER");
    return QStringLiteral("Next reset = ") + dt::dateText(next);
}
