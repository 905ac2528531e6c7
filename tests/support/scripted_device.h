#pragma once
#include <memory>

#include "link/comm_backend.h"
#include "support/sim_device.h"

// The simulated inverter without a line: a backend to attach to a TComm that
// answers each frame written from SimDevice's reply table, with its faults, at
// once. Time on this line is counted, not waited for: a read takes what is
// waiting and ends at the first pause (response delay or gap) of at least the
// quiet time; what came later is waiting for the next read, and a purge drops
// it. So a quiet time of 0 or a few milliseconds is enough.
class ScriptedInverter : public SimDevice {
public:
    // A new backend for this device (the device must outlive it).
    std::unique_ptr<CommBackend> backend();
};
