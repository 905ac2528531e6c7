#include <gtest/gtest.h>

#include <vector>

#include "automation/link_watch.h"
#include "records/read_interval.h"

namespace {

using State = LinkHeartbeat::State;

// One second of the thread as the supervisor's tick finds it.
struct Second {
    quint32 beats;
    State state;
    int deadlineMs;
};

Second working(quint32 beats) { return {beats, State::Working, 0}; }
Second exchange(quint32 beats, int deadlineMs) { return {beats, State::Exchange, deadlineMs}; }
Second parked(quint32 beats) { return {beats, State::Parked, 0}; }

// The tick (1-based) at which the stall watchdog gives up, 0 for never.
int stallGivesUpAt(const std::vector<Second>& seconds, int periodMs, bool autoReconnect = true)
{
    LinkWatch watch;
    for (size_t i = 0; i < seconds.size(); ++i) {
        const Second& s = seconds[i];
        LinkHeartbeat::Sample sample;
        sample.beats = s.beats;
        sample.state = s.state;
        sample.deadlineMs = s.deadlineMs;
        if (watch.tick(qint64(i + 1) * 1000, sample, periodMs, autoReconnect).stall) return int(i + 1);
    }
    return 0;
}

// `n` seconds of the same sample.
std::vector<Second> repeat(int n, Second s) { return std::vector<Second>(size_t(n), s); }
std::vector<Second> operator+(std::vector<Second> a, const std::vector<Second>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A thread making a step every `everyS` seconds for `n` seconds.
std::vector<Second> steps(int n, int everyS, State state = State::Working, int deadlineMs = 0)
{
    std::vector<Second> out;
    for (int i = 0; i < n; ++i) out.push_back({quint32(i / everyS), state, deadlineMs});
    return out;
}

} // namespace

// A QPIGS exchange's deadline: write time-out, 200 bytes at 2400 baud, the quiet time.
constexpr int kStatusDeadline = 1200 + 840 + 1200;

TEST(LinkWatch, StallIsATickWithoutProgressPastTheAllowance)
{
    const struct {
        const char* what;
        std::vector<Second> seconds;
        int periodMs;
        int givesUpAt;
    } cases[] = {
        // Exchanges of 1.2 s one after the other (six refused attempts,
        // "Check" against silence, a charger search): never a stall.
        {"an exchange every second, fastest period", steps(120, 1, State::Exchange, 2484), 1000, 0},
        {"an exchange every two seconds, period 3 s", steps(120, 2, State::Exchange, 2484), 3000, 0},
        // Between exchanges: the period plus the margin. The first tick sees
        // the step; the first stalled one is the tick past the allowance.
        {"a step every 3 s at 1 s", steps(120, 3), 1000, 0},
        {"a step every 5 s at 3 s", steps(120, 5), 3000, 0},
        {"no step at 1 s: stalled from 4 s on, the eighth stalled tick gives up", repeat(30, working(7)), 1000, 5 + 7},
        {"no step at 3 s: stalled from 6 s on", repeat(30, working(7)), 3000, 7 + 7},
        // An exchange running past its own deadline (4 s > 3.24 s).
        {"a hung status exchange", repeat(30, exchange(3, kStatusDeadline)), 1000, 5 + 7},
        {"a hung set command", repeat(30, exchange(3, 2484)), 10000, 4 + 7},
        // Parked for read on request: never, however long.
        {"parked", repeat(120, parked(4)), 1000, 0},
        {"parked, then no step after the wake", repeat(60, parked(4)) + repeat(30, working(5)), 1000, 60 + 5 + 7},
        // A step on the seventh stalled tick starts the count again.
        {"a step just in time", repeat(10, working(1)) + repeat(30, working(2)), 1000, 10 + 5 + 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stallGivesUpAt(c.seconds, c.periodMs), c.givesUpAt);
    }
    EXPECT_EQ(stallGivesUpAt(repeat(30, working(7)), 1000, false), 0);
}

TEST(LinkWatch, BadDataIsEightFailedCyclesInARowWhateverTheTicksBetween)
{
    const struct {
        const char* what;
        const char* cycles;   // per cycle: 'x' failed status query, '.' good
        int ticksPerCycle;
        int reconnects;
    } cases[] = {
        {"eight failed cycles, five ticks each", "xxxxxxxx", 5, 1},
        {"eight failed cycles, one tick each", "xxxxxxxx", 1, 1},
        {"seven then a good one", "xxxxxxx.xxxxxxx", 5, 0},
        {"sixteen failed cycles: the pending reconnect is one", "xxxxxxxxxxxxxxxx", 5, 1},
        {"good cycles", "........", 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinkWatch watch;
        LinkHeartbeat::Sample alive;
        int reconnects = 0, t = 0;
        for (const char* p = c.cycles; *p; ++p) {
            watch.cycleRead(*p == 'x');
            ++alive.beats;
            for (int k = 0; k < c.ticksPerCycle; ++k) {
                const LinkWatch::Verdict v = watch.tick(++t * 1000, alive, 1000, true);
                EXPECT_FALSE(v.stall);
                if (v.badData) {
                    ++reconnects;
                    EXPECT_TRUE(watch.badDataReconnectPending());
                }
                // The disconnect stops the ticks until the reconnect has run.
                if (watch.badDataReconnectPending()) break;
            }
            if (watch.badDataReconnectPending()) break;
        }
        EXPECT_EQ(reconnects, c.reconnects);
    }
}

TEST(LinkWatch, APendingReconnectIsTakenOnceOrDroppedByATickThatFindsIt)
{
    LinkWatch watch;
    LinkHeartbeat::Sample hung;
    hung.state = State::Exchange;
    int t = 0;
    while (!watch.tick(++t * 1000, hung, 1000, true).stall) ASSERT_LT(t, 20);
    for (int i = 0; i < 8; ++i) watch.cycleRead(true);
    EXPECT_TRUE(watch.stallReconnectPending());
    EXPECT_TRUE(watch.takeStallReconnect());
    EXPECT_FALSE(watch.takeStallReconnect());

    // Connected again before the reconnect ran: the tick drops the mark and counts anew.
    while (!watch.tick(++t * 1000, hung, 1000, true).stall) ASSERT_LT(t, 40);
    watch.tick(++t * 1000, hung, 1000, true);
    EXPECT_FALSE(watch.stallReconnectPending());
    EXPECT_EQ(watch.stallTicks(), 0);
}

TEST(ReadIntervalJudge, AnIntervalWithinFivePeriodsAndTheThreadsBusyTimeCountsWhole)
{
    const struct {
        const char* what;
        double interval, period, busy;
        double seconds;
        bool report;
    } steps[] = {
        {"a serial cycle at the fastest period", 5.3, 1, 4.3, 5.3, false},
        {"the same with a charger and the minute's rating", 7.9, 1, 6.9, 7.9, false},
        {"within five periods", 4.9, 1, 0, 4.9, false},
        {"a gap: capped and reported", 60, 1, 3, 1, true},
        {"the same gap goes on: capped, not reported again", 30, 1, 0, 1, false},
        {"a reading within the allowance ends the gap", 5.2, 1, 4.3, 5.2, false},
        {"the next gap is reported", 21, 4, 0, 4, true},
        {"a negative interval counts as none", -3, 1, 0, 0, false},
    };
    ReadIntervalJudge judge;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const ReadIntervalJudge::Step step = judge.judge(s.interval, s.period, s.busy);
        EXPECT_DOUBLE_EQ(step.seconds, s.seconds);
        EXPECT_EQ(step.report, s.report);
    }
}
