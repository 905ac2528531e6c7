/*
 * Records the polling thread's progress in atomics that a supervisor samples from any thread.
 * Every mark moves beats_, and exchanges and parks switch state_. Exchanges and requests add their
 * time to busyMs_, while the request depth and start times are plain fields.
 */
#include "link/link_heartbeat.h"

#include <cmath>

#include "core/clock.h"
#include "link/serial_backend.h"

namespace {
constexpr double kByteMs2400 = 4.2;   // ten bits at 2400 baud
} // namespace

int LinkHeartbeat::exchangeDeadlineMs(int capacity, int quietMs)
{
    // E.g. capacity 12 adds ceil(50.4) = 51 ms to the write time-out and the quiet time.
    return SerialBackend::kWriteTimeoutMs + int(std::ceil(capacity * kByteMs2400)) + quietMs;
}

void LinkHeartbeat::exchangeStarted(int deadlineMs)
{
    exchangeStart_ = clock_.tickMs();
    deadlineMs_ = deadlineMs;
    state_ = int(State::Exchange);
    ++beats_;
}

void LinkHeartbeat::exchangeEnded()
{
    // Inside a request the time is left to requestEnded, so it counts once.
    if (requestDepth_ == 0) busyMs_ += std::max<qint64>(0, clock_.tickMs() - exchangeStart_);
    state_ = int(State::Working);
    ++beats_;
}

void LinkHeartbeat::requestStarted()
{
    if (requestDepth_++ == 0) requestStart_ = clock_.tickMs();
    ++beats_;
}

void LinkHeartbeat::requestEnded()
{
    // An unmatched end cannot take the depth below zero.
    if (requestDepth_ > 0 && --requestDepth_ == 0) busyMs_ += std::max<qint64>(0, clock_.tickMs() - requestStart_);
    ++beats_;
}

void LinkHeartbeat::parked(bool parked)
{
    state_ = int(parked ? State::Parked : State::Working);
    ++beats_;
}

LinkHeartbeat::Sample LinkHeartbeat::sample() const
{
    Sample s;
    s.beats = beats_;
    s.state = State(state_.load());
    s.deadlineMs = deadlineMs_;
    return s;
}

void LinkHeartbeat::restart()
{
    busyMs_ = 0;
    requestDepth_ = 0;
    state_ = int(State::Working);
    ++beats_;
}
