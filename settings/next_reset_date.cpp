#include "settings/next_reset_date.h"

#include "core/datetime.h"

QString NextResetText(int period, const QDate& next)
{
    if (period == 3) return QStringLiteral("Next reset = NEVER");
    return QStringLiteral("Next reset = ") + dt::dateText(next);
}
