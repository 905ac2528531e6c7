#include "settings/next_reset_date.h"

#include "core/datetime.h"

QString NextResetText(int period, const QDate& next)
{
    // "NEVER", and any period outside the list (a hand edit): no totals
    // history line is ever written, so no date is shown.
    if (period == 3 || !next.isValid()) return QStringLiteral("Next reset = NEVER");
    return QStringLiteral("Next reset = ") + dt::dateText(next);
}
