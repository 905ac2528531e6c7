#pragma once
#include <atomic>
#include <memory>

#include "link/comm_backend.h"
#include "support/sim_device.h"

class FakeClock;

// The simulated inverter without a line: a backend to attach to a TComm that
// answers each frame written from SimDevice's reply table, with its faults, at
// once. Time on this line is counted, not waited for: a read takes what is
// waiting and ends at the first pause (response delay or gap) of at least the
// quiet time; what came later is waiting for the next read, and a purge drops
// it. So a quiet time of 0 or a few milliseconds is enough.
//
// Paced on a fake clock, the line's time passes on that clock instead: each
// byte written or read takes 10 bits at 2400 baud, and each read the pauses
// it waited and the quiet time that ended it. So a test sees the real pace
// (a status cycle costs about 4.3 s) without waiting for it.
class ScriptedInverter : public SimDevice {
public:
    // A new backend for this device (the device must outlive it).
    std::unique_ptr<CommBackend> backend();

    // The clock the line's time passes on (none: no time passes).
    void paceOn(FakeClock* clock) { clock_ = clock; }
    FakeClock* lineClock() const { return clock_; }
    // The next read never ends by itself: only a close of the link ends it.
    void hangNextRead() { hang_ = true; }
    bool takeHang() { return hang_.exchange(false); }

private:
    std::atomic<FakeClock*> clock_{nullptr};
    std::atomic<bool> hang_{false};
};
