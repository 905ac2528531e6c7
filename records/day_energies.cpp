#include "records/day_energies.h"

#include <algorithm>

#include "core/datetime.h"
#include "records/csv_file.h"

namespace {

double DayEnergies::* const kFields[] = {&DayEnergies::solar,     &DayEnergies::lineApparent,
                                         &DayEnergies::lineActive, &DayEnergies::batteryIn,
                                         &DayEnergies::batteryOut, &DayEnergies::load};

// The energies of the day's energy-log line: fields 2 to 7. A line without
// its solar energy gives nothing; battery and load fields a shorter line does
// not reach give 0. False when a field there is not a number.
bool readEnergyFields(const QStringList& fields, DayEnergies* out)
{
    *out = DayEnergies();
    if (fields.value(1).isEmpty()) return true;
    for (int i = 0; i < 6; ++i) {
        const QString text = fields.value(i + 1);
        // The solar and line energies are always written; the battery and
        // load energies may be missing from a line written by hand.
        if (text.isEmpty() && i >= 3) continue;
        if (!csv::toNumber(text, &(out->*kFields[i]))) {
            *out = DayEnergies();
            return false;
        }
    }
    return true;
}

// The totals line was written on `day`: only then are its battery and load energies that day's.
bool totalsLineOf(const QStringList& fields, const QDate& day)
{
    return fields.size() == 7 && day.isValid() && dt::parseDate(fields[1]) == day;
}

} // namespace

DayEnergies DayEnergies::atLeast(const DayEnergies& other) const
{
    DayEnergies out;
    for (double DayEnergies::*f : kFields) out.*f = std::max(this->*f, other.*f);
    return out;
}

bool DayEnergies::operator==(const DayEnergies& other) const
{
    return std::all_of(std::begin(kFields), std::end(kFields),
                       [&](double DayEnergies::*f) { return this->*f == other.*f; });
}

DayEnergies DayEnergies::ofTotalsLine(const QStringList& fields, const QDate& day)
{
    DayEnergies e;
    if (!totalsLineOf(fields, day)) return e;
    for (int i = 0; i < 3; ++i)
        if (!csv::toNumber(fields[i + 4], &(e.*kFields[i + 3]))) e.*kFields[i + 3] = 0;
    return e;
}

DayEnergies::Restored DayEnergies::restore(const QVector<QStringList>& energyLines, const QStringList& totalsFields,
                                           const QDate& day)
{
    Restored r;
    // The last line not dated after the day: lines of days ahead were
    // written by a clock that was ahead. Only a line of the day itself gives.
    for (auto it = energyLines.crbegin(); it != energyLines.crend(); ++it) {
        const QDate date = dt::parseDate(it->value(0));
        if (date.isValid() && date > day) continue;
        if (!date.isValid()) r.read = false;
        else if (date == day) {
            r.read = readEnergyFields(*it, &r.energies);
            r.found = r.read && !it->value(1).isEmpty();
        }
        break;
    }
    if (totalsLineOf(totalsFields, day)) r.found = true;
    r.energies = r.energies.atLeast(ofTotalsLine(totalsFields, day));
    return r;
}
