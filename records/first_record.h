#pragma once
#include <QtGlobal>

// When the first record after a connect is made. Its tick comes one polling
// rest after the connect, but a cycle's values are published only when the
// whole cycle has ended (some 5 s at 2400 baud), so at that tick the sums
// are often still empty: the record then waits for the first cycle to end,
// at most two rests plus one cycle past its tick. A cycle that failed ends
// the wait too (the record then adds no row but the record period starts).
class FirstRecordWait {
public:
    static constexpr qint64 kCycleMs = 5000;   // a whole status cycle at 2400 baud, with room

    // A connect: no cycle has ended yet, nothing waits.
    void connected()
    {
        cycleEnded_ = false;
        deadline_ = -1;
    }
    // A polling cycle was published, good or failed.
    void cycleEnded() { cycleEnded_ = true; }
    // The record tick (again while waiting): true when the record is made now,
    // that is when a sample is there, a cycle has ended or the wait is over.
    bool recordAtTick(bool haveSample, qint64 nowMs, int restMs)
    {
        if (deadline_ < 0) deadline_ = nowMs + 2 * qint64(restMs) + kCycleMs;
        return haveSample || cycleEnded_ || nowMs >= deadline_;
    }
    // A record waits for its cycle.
    bool waiting() const { return deadline_ >= 0; }
    // The waiting record is due: its cycle ended or its time is up.
    bool due(qint64 nowMs) const { return waiting() && (cycleEnded_ || nowMs >= deadline_); }
    // The record was made.
    void recorded() { deadline_ = -1; }

private:
    bool cycleEnded_ = false;
    qint64 deadline_ = -1;   // tick count in ms past which the record goes on without a cycle
};
