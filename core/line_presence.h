#pragma once
#include <QString>

// Whether the inverter sees its AC input line, counted over the polls so that
// short outages are forgotten and a long one is reported once, with its restore.
struct LinePresence {
    bool LinePresent = true;      // AC input above 100 V at the last good reply
    bool LineWasPresent = true;   // ...and at the one before
    int LineFaultCounter = 0;     // counts down while the line is away, up from 1 once it is back
    int OutageLength = 0;         // polls of the current outage (negative)
    bool LineFaultLatched = false;   // a fault was reported and no restore since
};

// A good reply's AC input voltage text: the previous presence moves to
// LineWasPresent; a text that is no number counts as no line.
void TakeLineReading(LinePresence& line, const QString& acVoltage);

// One poll's step of the counters; measTime is the polling-period setting
// (up to 2, i.e. 3 s or less, an outage must last five polls to count, else two).
void UpdateLineCounters(LinePresence& line, int measTime);

enum class LineEvent { None, Fault, Restored };

// The supervisor's question: a fault to report (latched so it is reported
// once) or a restore (counters reset; reported even when no fault was).
LineEvent TakeLineEvent(LinePresence& line);
