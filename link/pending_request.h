#pragma once
#include <atomic>
#include <functional>

// When a queued request may be served. At once: a user asked for it, or it
// writes to the inverter; a polling thread that waits for a page request
// (read on request) serves it without waiting. With the next cycle: the
// supervisor's own requests, decided on the values last read; they wait for
// the next polling cycle, whenever that comes.
enum class RequestTiming { AtOnce, NextCycle };

// One request for the polling thread together with who waits for its outcome.
// Buttons, web commands, timers and the supervisor queue it; the polling thread
// serves it and clears it. A request that a web command queued carries the
// web's mark, so the routine that serves it reports its outcome to the
// browser. The mark lives and dies with the request (served, cleared and
// dropped together), so it can never outlive it and claim the outcome of a
// later request of the same kind.
//
// To its setters and readers it behaves like the flag it grew from
// (assignment, reading, exchange); every change is one atomic step.
// Assigning true queues it to be served at once.
class PendingRequest {
public:
    PendingRequest() = default;
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // Rung after every queue at once, from the queuing thread: it wakes the
    // polling thread. Set before any thread queues the request.
    void ringOn(std::function<void()> bell) { bell_ = std::move(bell); }

    // true queues it at once (a mark it carries stays: the one serve answers
    // both); false clears it with its mark.
    bool operator=(bool queued)
    {
        store(queued);
        return queued;
    }
    void store(bool queued)
    {
        if (queued)
            queue();
        else
            bits_.store(0);
    }
    // Queued at once and for the next cycle stays at once: one serve answers
    // both. True when it was queued already.
    bool queue(RequestTiming timing = RequestTiming::AtOnce)
    {
        const bool atOnce = timing == RequestTiming::AtOnce;
        const unsigned char old = bits_.fetch_or(atOnce ? kQueued | kAtOnce : kQueued);
        if (atOnce && bell_) bell_();
        return old & kQueued;
    }
    // Whether it was queued; the new state as by store().
    bool exchange(bool queued) { return queued ? queue() : bits_.exchange(0) & kQueued; }
    bool load() const { return bits_.load() & kQueued; }
    operator bool() const { return load(); }
    // Queued, and to be served at once.
    bool atOnce() const { return (bits_.load() & (kQueued | kAtOnce)) == (kQueued | kAtOnce); }

    // A web command queued it: its outcome goes to the browser. Only a request
    // that is queued takes the mark (a button that refused queued nothing);
    // true when it did.
    bool markForWeb()
    {
        unsigned char old = bits_.load();
        while (old & kQueued)
            if (bits_.compare_exchange_weak(old, old | kWeb)) return true;
        return false;
    }
    bool markedForWeb() const { return bits_.load() & kWeb; }
    // The routine that serves it reports now: true (once) when the web waits
    // for the outcome. The request itself stays queued until the thread clears it.
    bool takeWebMark() { return bits_.fetch_and(static_cast<unsigned char>(~kWeb)) & kWeb; }
    // Dropped unserved (nothing connected to serve it): cleared with its mark;
    // true when a web command waits for its outcome.
    bool drop() { return (bits_.exchange(0) & (kQueued | kWeb)) == (kQueued | kWeb); }

    // The polling thread starts to serve it: false when it is no longer
    // queued. From here on the serve reports its outcome, and it is no
    // longer dropped by dropUnserved.
    bool take()
    {
        unsigned char old = bits_.load();
        while (old & kQueued)
            if (bits_.compare_exchange_weak(old, old | kServing)) return true;
        return false;
    }
    // Dropped while the polling thread may still come to it: cleared with
    // its mark, unless the thread serves it already.
    enum class Dropped { No, Yes, WebWaits };
    Dropped dropUnserved()
    {
        unsigned char old = bits_.load();
        while ((old & kQueued) && !(old & kServing))
            if (bits_.compare_exchange_weak(old, 0)) return (old & kWeb) ? Dropped::WebWaits : Dropped::Yes;
        return Dropped::No;
    }

private:
    static constexpr unsigned char kQueued = 1;
    static constexpr unsigned char kWeb = 2;
    static constexpr unsigned char kAtOnce = 4;
    static constexpr unsigned char kServing = 8;   // taken by the polling thread, until cleared
    std::atomic<unsigned char> bits_{0};
    std::function<void()> bell_;
};
