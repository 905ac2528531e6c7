/*
 * Keeps, for each threshold kind, a forcing state (Clean, Sending, Forced), a restore-due flag and
 * a retry state, together with one inverter's serial, rating and originals. A rating is noted,
 * then forceSending and forceEnded bracket each force, and restoreFallsDue and restoreServed
 * bracket each restore. Failed restores come back through retryMinutePassed and retryFallsDue,
 * which endOfRun holds back.
 */
#include "automation/forced_thresholds.h"

void ForcedThresholds::noteRating(const QString& serial, const QString& on, const QString& off)
{
    // While anything is forced, a rating reply holds a forced value, so it is ignored, and so is a
    // new serial.
    if (anyForced()) return;
    if (serial != serial_) {
        serial_ = serial;
        original_[On].clear();
        original_[Off].clear();
    }
    rating_[On] = on;
    rating_[Off] = off;
}

bool ForcedThresholds::mayForce(const QString& serial) const
{
    return serial == serial_ && !rating_[On].isEmpty() && !rating_[Off].isEmpty();
}

void ForcedThresholds::forceSending(Kind kind, const QString& serial)
{
    if (!mayForce(serial)) return;
    // Both originals are set together, so checking On is enough; only the first force after they
    // were cleared copies the rating.
    if (original_[On].isEmpty()) {
        original_[On] = rating_[On];
        original_[Off] = rating_[Off];
    }
    if (state_[kind] == State::Clean) state_[kind] = State::Sending;
}

void ForcedThresholds::forceEnded(Kind kind, bool mayHaveTaken)
{
    // A threshold already forced stays so whatever a later force's reply says.
    if (state_[kind] == State::Sending) state_[kind] = mayHaveTaken ? State::Forced : State::Clean;
    // A refused force left the value the retries are for.
    if (mayHaveTaken) retry_[kind] = Retry::None;
}

void ForcedThresholds::restoreFallsDue()
{
    for (Kind kind : kKinds) due_[kind] = forced(kind) && !triedWhileEnding(kind);
}

void ForcedThresholds::restoreServed(Kind kind, bool accepted)
{
    due_[kind] = false;
    if (ending_) endTried_[kind] = true;
    if (accepted) {
        state_[kind] = State::Clean;
        retry_[kind] = Retry::None;
    } else if (!forced(kind)) {
        retry_[kind] = Retry::None;
    } else {
        // A first failure opens a retry for the next answered cycle; a later one waits for
        // retryMinutePassed.
        retry_[kind] = retry_[kind] == Retry::None ? Retry::Open : Retry::Waiting;
    }
}

void ForcedThresholds::notSentAtEnd(Kind kind)
{
    if (forced(kind) && retry_[kind] == Retry::None) retry_[kind] = Retry::Open;
}

void ForcedThresholds::retryMinutePassed()
{
    for (Kind kind : kKinds)
        if (retry_[kind] == Retry::Waiting) retry_[kind] = Retry::Open;
}

bool ForcedThresholds::retryFallsDue()
{
    bool any = false;
    for (Kind kind : kKinds) {
        // While ending, retry states stay untouched, so they resume after connectedAgain.
        if (ending_ || retry_[kind] != Retry::Open) continue;
        retry_[kind] = Retry::Waiting;
        due_[kind] = true;
        any = true;
    }
    return any;
}

void ForcedThresholds::endOfRun()
{
    // The reset applies only on the first call, so a second end does not resend restores that
    // already went out.
    if (!ending_) endTried_[On] = endTried_[Off] = false;
    ending_ = true;
}
