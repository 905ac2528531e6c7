#pragma once
#include <QtGlobal>
#include <optional>

#include "link/link_heartbeat.h"

// The supervisor's watch of the link: is the polling thread still making
// progress, and does the inverter still give data. The supervisor's tick asks
// it once a second; the reconnect that a verdict starts is marked here until
// it has run, so that it can say why.
//
// A stall is a thread that makes no progress: no step within the polling
// period plus a margin, or an exchange running past its own deadline. A
// thread parked for a wake is never stalled. Eight stalled ticks in a row
// give up. Bad data is eight polling cycles in a row whose status query
// failed.
class LinkWatch {
public:
    static constexpr int kGiveUpTicks = 8;
    static constexpr int kGiveUpCycles = 8;
    // What a thread between exchanges may take beyond the polling period: a
    // synchronise call waiting for the window, a pause between attempts, a
    // port being opened.
    static constexpr int kMarginMs = 2000;

    struct Verdict {
        bool stall = false;     // stop the thread, disconnect, reconnect
        bool badData = false;   // disconnect, reconnect
    };

    // A published polling cycle: whether its status query failed.
    void cycleRead(bool statusFailed);

    // One supervisor tick at `nowMs` (monotonic). `thread` is the polling
    // thread's heartbeat, none without a thread; `periodMs` the polling period.
    Verdict tick(qint64 nowMs, const std::optional<LinkHeartbeat::Sample>& thread, int periodMs,
                 bool autoReconnect);

    // The reconnect a verdict started, and why; taking it clears it.
    bool stallReconnectPending() const { return stallPending_; }
    bool badDataReconnectPending() const { return badDataPending_; }
    bool takeStallReconnect();
    bool takeBadDataReconnect();
    // A reconnect that did not run (connected meanwhile): the counts start again.
    void dropPendingReconnects();

    bool stalled() const { return stalled_; }
    int stallTicks() const { return stallTicks_; }
    int failedCycles() const { return failedCycles_; }

private:
    bool stalled_ = false;
    int stallTicks_ = 0;
    int failedCycles_ = 0;
    bool stallPending_ = false;
    bool badDataPending_ = false;
    // The last step the ticks saw, and when they first saw it.
    bool seen_ = false;
    quint32 lastBeats_ = 0;
    qint64 lastStepMs_ = 0;
};
