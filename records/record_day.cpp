#include "records/record_day.h"

namespace recordday {

QDate follow(const QDate& kept, const QDate& clock)
{
    if (!kept.isValid()) return clock;
    return clock.isValid() && clock > kept ? clock : kept;
}

} // namespace recordday
