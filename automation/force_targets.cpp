/*
 * Maps a battery rating to its two threshold voltages by exact match against a three-row table,
 * and turns a dialog list index into a re-arm count, interval or power limit. An index outside a
 * list gives that list's own fallback.
 */
#include "automation/force_targets.h"

namespace forcing {

namespace {
struct Targets {
    const char* rating;
    const char* on;
    const char* off;
};
constexpr Targets kTargets[] = {
    {"48.0", "48.0", "51.0"},
    {"24.0", "24.5", "25.5"},
    {"12.0", "12.5", "12.8"},
};

// Returns table[index] only when 0 <= index < N; for example, reArmIntervalMinutes(8) is past the
// eight entries and gives 10.
template <int N>
int pick(const int (&table)[N], int index, int fallback)
{
    return index >= 0 && index < N ? table[index] : fallback;
}
} // namespace

QString forceOnTarget(const QString& batteryRating)
{
    // The match is exact text: "48" does not match "48.0", so the result is an empty string.
    for (const Targets& t : kTargets)
        if (batteryRating == QLatin1String(t.rating)) return QString::fromLatin1(t.on);
    return QString();
}

QString forceOffTarget(const QString& batteryRating)
{
    for (const Targets& t : kTargets)
        if (batteryRating == QLatin1String(t.rating)) return QString::fromLatin1(t.off);
    return QString();
}

int reArmAttempts(int index)
{
    static constexpr int kAttempts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    return pick(kAttempts, index, 2);
}

int reArmIntervalMinutes(int index)
{
    static constexpr int kMinutes[] = {10, 15, 20, 30, 40, 50, 60, 120};
    return pick(kMinutes, index, 10);
}

int reArmPowerThreshold(int index)
{
    static constexpr int kWatts[] = {50, 100, 200, 300, 400, 500, 1000};
    return pick(kWatts, index, 300);
}

} // namespace forcing
