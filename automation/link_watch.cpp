/*
 * Counts failed polling cycles, and ticks in which the polling thread's heartbeat made no
 * progress. Eight of either in a row give a one-time reconnect verdict and set a pending flag,
 * which the take methods clear. A tick that still finds the flag set resets the count instead.
 */
#include "automation/link_watch.h"

void LinkWatch::cycleRead(bool statusFailed)
{
    failedCycles_ = statusFailed ? failedCycles_ + 1 : 0;
}

LinkWatch::Verdict LinkWatch::tick(qint64 nowMs, const std::optional<LinkHeartbeat::Sample>& thread, int periodMs,
                                   bool autoReconnect)
{
    stalled_ = false;
    if (!thread) {
        seen_ = false;
    } else {
        // A changed beat count restarts the quiet time; for example, with periodMs 1000 a Working
        // thread counts as stalled once no change has been seen for over 3000 ms.
        if (!seen_ || thread->beats != lastBeats_) {
            seen_ = true;
            lastBeats_ = thread->beats;
            lastStepMs_ = nowMs;
        }
        const qint64 quiet = nowMs - lastStepMs_;
        switch (thread->state) {
        case LinkHeartbeat::State::Parked: break;
        case LinkHeartbeat::State::Exchange: stalled_ = quiet > thread->deadlineMs; break;
        case LinkHeartbeat::State::Working: stalled_ = quiet > qint64(periodMs) + kMarginMs; break;
        }
    }

    Verdict v;
    // A tick that finds a reconnect still pending runs while connected: the
    // reconnect is not coming, so the counts start again.
    if (stallPending_ || !autoReconnect || !stalled_) {
        stallPending_ = false;
        stallTicks_ = 0;
    } else if (++stallTicks_ >= kGiveUpTicks) {
        stallTicks_ = 0;
        stallPending_ = true;
        v.stall = true;
    }
    // failedCycles_ grows only in cycleRead; the tick just checks it and resets it.
    if (badDataPending_ || !autoReconnect) {
        badDataPending_ = false;
        failedCycles_ = 0;
    } else if (failedCycles_ >= kGiveUpCycles) {
        failedCycles_ = 0;
        badDataPending_ = true;
        v.badData = true;
    }
    return v;
}

bool LinkWatch::takeStallReconnect()
{
    const bool was = stallPending_;
    stallPending_ = false;
    return was;
}

bool LinkWatch::takeBadDataReconnect()
{
    const bool was = badDataPending_;
    badDataPending_ = false;
    return was;
}

void LinkWatch::dropPendingReconnects()
{
    stallPending_ = badDataPending_ = false;
    stallTicks_ = failedCycles_ = 0;
}
