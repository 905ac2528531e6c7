/*
 * Turns each good reply's AC voltage into line states, then steps the counters each poll, then
 * hands the supervisor a fault or a restore; UpdateLineCounters reads the pair TakeLineReading
 * leaves, and TakeLineEvent reads the counter UpdateLineCounters leaves.
 */
#include "core/line_presence.h"

void TakeLineReading(LinePresence& line, const QString& acVoltage)
{
    line.LineWasPresent = line.LinePresent;
    bool ok = false;
    const double ac = acVoltage.toDouble(&ok);
    line.LinePresent = ok && ac > 100.0;
}

void UpdateLineCounters(LinePresence& line, int measTime)
{
    // Polls without line after which an outage counts (up to a 3 s period: five).
    const int threshold = measTime <= 2 ? -5 : -1;
    const bool was = line.LineWasPresent;
    const bool is = line.LinePresent;
    // A change restarts the count: -1 on the first poll without line, 1 on the first poll back.
    if (was != is) line.LineFaultCounter = was ? -1 : 1;
    if (!was && !is) {
        line.LineFaultCounter -= 1;
        line.OutageLength = line.LineFaultCounter;
    }
    if (was && is && line.LineFaultCounter != 0) {
        // With threshold -1, a one-poll outage leaves OutageLength 0, so the counter returns to 0;
        // a two-poll one leaves -2 and counts on.
        if (line.OutageLength > threshold) {   // too short an outage: forget it
            line.LineFaultCounter = -1;
            line.OutageLength = 0;
        }
        line.LineFaultCounter += 1;
    }
}

LineEvent TakeLineEvent(LinePresence& line)
{
    if (line.LineFaultCounter <= -5 && !line.LineFaultLatched) {
        line.LineFaultLatched = true;
        return LineEvent::Fault;
    }
    // Counting from 1, this comes five polls after the line returns.
    if (line.LineFaultCounter >= 5) {
        line.LineFaultCounter = 0;
        line.OutageLength = 0;
        line.LineFaultLatched = false;
        return LineEvent::Restored;
    }
    return LineEvent::None;
}
