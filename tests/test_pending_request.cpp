// A request for the polling thread and the web's mark on it: one record.
#include <gtest/gtest.h>
#include <vector>

#include "link/pending_request.h"

namespace {

enum class Op {
    Queue,    // a button, a timer, the supervisor
    Mark,     // the web command that ran the button marks what it queued
    Take,     // the serving routine reports its outcome
    Served,   // the polling thread clears it after serving
    Drop,     // a failed connect drops it unserved
    Clear     // taken without serving (exchange)
};

struct Step {
    Op op;
    bool result;   // what the step returns; for Queue and Served: whether it is queued after
};

bool apply(PendingRequest& r, Op op)
{
    switch (op) {
    case Op::Queue: r = true; return r;
    case Op::Mark: return r.markForWeb();
    case Op::Take: return r.takeWebMark();
    case Op::Served: r.store(false); return r;
    case Op::Drop: return r.drop();
    case Op::Clear: return r.exchange(false);
    }
    return false;
}

} // namespace

TEST(PendingRequest, TheWebMarkLivesAndDiesWithItsRequest)
{
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a web command's outcome is told once",
         {{Op::Queue, true}, {Op::Mark, true}, {Op::Take, true}, {Op::Take, false}, {Op::Served, false}}},
        {"a refused button queued nothing, so nothing is marked", {{Op::Mark, false}, {Op::Take, false}}},
        {"a window request is never the web's", {{Op::Queue, true}, {Op::Take, false}, {Op::Drop, false}}},
        {"a dropped web request says so, and a later click is the window's",
         {{Op::Queue, true}, {Op::Mark, true}, {Op::Drop, true}, {Op::Queue, true}, {Op::Take, false}}},
        {"served without an outcome: the mark goes with it",
         {{Op::Queue, true}, {Op::Mark, true}, {Op::Served, false}, {Op::Queue, true}, {Op::Take, false}}},
        {"taken unserved: the mark goes with it",
         {{Op::Queue, true}, {Op::Mark, true}, {Op::Clear, true}, {Op::Clear, false}, {Op::Queue, true},
          {Op::Take, false}}},
        {"a click on a request the web queued keeps one request and the mark",
         {{Op::Queue, true}, {Op::Mark, true}, {Op::Queue, true}, {Op::Take, true}, {Op::Served, false}}},
        {"the outcome told, the request stays until the thread clears it",
         {{Op::Queue, true}, {Op::Mark, true}, {Op::Take, true}, {Op::Drop, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PendingRequest r;
        EXPECT_FALSE(r.load());
        for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(apply(r, c.steps[i].op), c.steps[i].result) << "step " << i;
        // Never a mark without its request.
        EXPECT_TRUE(r.load() || !r.markedForWeb());
    }
}

TEST(PendingRequest, OnlyARequestQueuedAtOnceRingsAndItStaysAtOnceUntilCleared)
{
    enum class Q { AtOnce, NextCycle, Served, Dropped };
    const struct {
        const char* name;
        std::vector<Q> steps;
        bool queued, atOnce;
        int rings;
    } cases[] = {
        {"a user's request", {Q::AtOnce}, true, true, 1},
        {"the supervisor's own", {Q::NextCycle}, true, false, 0},
        {"the user's after the supervisor's: one request, at once", {Q::NextCycle, Q::AtOnce}, true, true, 1},
        {"the supervisor's after the user's keeps it at once", {Q::AtOnce, Q::NextCycle}, true, true, 1},
        {"served: a later one for the next cycle is no longer at once",
         {Q::AtOnce, Q::Served, Q::NextCycle}, true, false, 1},
        {"dropped", {Q::AtOnce, Q::Dropped}, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PendingRequest r;
        int rings = 0;
        r.ringOn([&] { ++rings; });
        for (Q q : c.steps) {
            switch (q) {
            case Q::AtOnce: r = true; break;
            case Q::NextCycle: r.queue(RequestTiming::NextCycle); break;
            case Q::Served: r.store(false); break;
            case Q::Dropped: r.drop(); break;
            }
        }
        EXPECT_EQ(r.load(), c.queued);
        EXPECT_EQ(r.atOnce(), c.atOnce);
        EXPECT_EQ(rings, c.rings);
    }
}

// A disconnect drops what the polling thread has not come to; what it has
// taken reports its own outcome, and what was dropped is never served.
TEST(PendingRequest, ADisconnectDropsOnlyWhatThePollingThreadHasNotTaken)
{
    using D = PendingRequest::Dropped;
    enum class S { Queue, Mark, Take, Served };
    const struct {
        const char* name;
        std::vector<S> steps;
        D dropped;
        bool takenAfter;   // the thread comes to it after the drop
    } cases[] = {
        {"nothing queued", {}, D::No, false},
        {"queued by the window", {S::Queue}, D::Yes, false},
        {"queued by the web, which waits", {S::Queue, S::Mark}, D::WebWaits, false},
        {"being served", {S::Queue, S::Mark, S::Take}, D::No, true},
        {"served and queued again", {S::Queue, S::Take, S::Served, S::Queue}, D::Yes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PendingRequest r;
        for (S s : c.steps) {
            switch (s) {
            case S::Queue: r = true; break;
            case S::Mark: r.markForWeb(); break;
            case S::Take: ASSERT_TRUE(r.take()); break;
            case S::Served: r.store(false); break;
            }
        }
        EXPECT_EQ(r.dropUnserved(), c.dropped);
        EXPECT_EQ(r.take(), c.takenAfter);
    }
}
