#pragma once
#include <QString>

// The battery thresholds that force the inverter's output, by battery rating,
// and the re-arm settings as the dialog's lists store them (an index each).
namespace forcing {

// The re-discharge voltage ("PBDV") that brings the inverter back to battery;
// empty when the rating is not one we know.
QString forceOnTarget(const QString& batteryRating);
// The re-charge voltage ("PBCV") that sends the inverter to line; empty when
// the rating is not one we know.
QString forceOffTarget(const QString& batteryRating);

int reArmAttempts(int index);          // 0..9 -> 1..10, else 2
int reArmIntervalMinutes(int index);   // 0..7 -> 10..120 minutes, else 10
int reArmPowerThreshold(int index);    // 0..6 -> 50..1000 W, else 300

} // namespace forcing
