/*
 * Splits each reading interval into the seconds to integrate and a once-per-gap report, keeping
 * inGap_ between calls so that a long outage is reported once.
 */
#include "records/read_interval.h"

ReadIntervalJudge::Step ReadIntervalJudge::judge(double intervalSeconds, double periodSeconds, double busySeconds)
{
    Step step;
    if (intervalSeconds < 0) intervalSeconds = 0;
    if (busySeconds < 0) busySeconds = 0;
    if (intervalSeconds <= 5 * periodSeconds + busySeconds) {
        inGap_ = false;
        step.seconds = intervalSeconds;
        return step;
    }
    step.seconds = periodSeconds;
    step.report = !inGap_;
    inGap_ = true;
    return step;
}
