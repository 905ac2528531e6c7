#include "settings/next_reset_date.h"

#include "core/datetime.h"
#include "automation/totals_dates.h"

QDate NextResetDate(int period, const QDate& start)
{
    if (!start.isValid() || !totals::hasPeriod(period)) return start;
    return totals::periodDate(start, period, 1);
}

QString NextResetText(int period, const QDate& next)
{
    if (period == 3) return QStringLiteral("Next reset = NEVER");
    return QStringLiteral("Next reset = ") + dt::dateText(next);
}
