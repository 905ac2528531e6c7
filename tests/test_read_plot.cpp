#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>

#include "core/form1.h"
#include "link/read_plot.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

namespace {

// What the polling thread did, in order, written from the thread.
class Trace {
public:
    void add(const QString& what)
    {
        std::lock_guard<std::mutex> lock(m_);
        items_ << what;
    }
    QStringList items() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return items_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_);
        items_.clear();
    }

private:
    mutable std::mutex m_;
    QStringList items_;
};

// Holds the polling thread inside a step until the test opens it.
class Gate {
public:
    void holdHere()   // the polling thread
    {
        std::unique_lock<std::mutex> lock(m_);
        inside_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
    }
    bool waitForInside()   // the test
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return inside_; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool inside_ = false, open_ = false;
};

class PollThreadTest : public TempDirTest {
protected:
    FakePlatform fp;
    std::unique_ptr<TForm1> form;
    Trace trace;
    std::atomic<bool> parkWeb{false};
    std::atomic<int> sleepMs{0};

    void SetUp() override
    {
        TempDirTest::SetUp();
        form = std::make_unique<TForm1>(fp.platform());
        form->DisconnectRequested = false;
    }
    void TearDown() override
    {
        form->StopPollThread();
        form.reset();
        TempDirTest::TearDown();
    }
    // The form's own request table with recorders in place of the handlers.
    PollPlan recordingPlan()
    {
        PollPlan plan = form->MakePollPlan();
        plan.cycle = {[this] { trace.add(QStringLiteral("cycle")); }};
        for (auto& r : plan.requests) {
            PendingRequest* flag = r.flag;
            // A serve that clears its own request (the charger's) does so here too.
            r.serve = [this, flag, clears = r.serveClearsFlag] {
                trace.add(QString::number(quintptr(flag)));
                if (clears) *flag = false;
            };
        }
        plan.apply.serve = [this] {   // the apply clears its own flag
            form->RequestApplySettings = false;
            trace.add(QStringLiteral("apply"));
        };
        plan.sleepMs = [this] { return sleepMs.load(); };
        plan.parkForWeb = [this] { return parkWeb.load(); };
        return plan;
    }
    void start(PollPlan plan)
    {
        form->PollThread = std::make_unique<ReadPlot>(std::move(plan), form->MainThreadCalls, true);
        form->PollThread->Resume();
    }
    int rounds() const { return form->PollThread->RoundCount; }
    QString id(PendingRequest& flag) const { return QString::number(quintptr(&flag)); }
};

} // namespace

TEST_F(PollThreadTest, ServesAllSetFlagsInTheirOrderInOneCycle)
{
    TForm1& f = *form;
    PendingRequest* order[] = {&f.RequestSetSbu,    &f.RequestSetUti,  &f.RequestSetSol,     &f.RequestStatus,
                                  &f.RequestCheck,     &f.RequestForceOn, &f.RequestForceOff,   &f.RequestRestoreOn,
                                  &f.RequestRestoreOff, &f.RequestPcmConnect, &f.RequestProtocol};
    QStringList expected{QStringLiteral("cycle")};
    for (auto* flag : order) {
        *flag = true;
        expected << QString::number(quintptr(flag));
    }
    f.Button8.Enabled = false;
    parkWeb = true;
    start(recordingPlan());
    ASSERT_TRUE(waitUntil([&] { return rounds() == 1 && form->PollThread->Suspended(); }));
    EXPECT_EQ(trace.items(), expected);
    for (auto* flag : order) EXPECT_FALSE(flag->load());
    EXPECT_TRUE(f.Button8.Enabled);   // the status request re-enables its button
}

TEST_F(PollThreadTest, AFlagSetDuringTheSleepIsServedNextCycleAndApplyAfterTheSleep)
{
    // Both are set as the first rest begins, as a click during it would.
    PollPlan plan = recordingPlan();
    auto rests = std::make_shared<std::atomic<int>>(0);   // outlives this body: the thread ends in TearDown
    plan.sleepMs = [this, rests] {
        if ((*rests)++ == 0) {
            form->RequestSetSol = true;
            form->RequestApplySettings = true;
        }
        return 20;
    };
    start(std::move(plan));
    ASSERT_TRUE(waitUntil([&] { return rounds() >= 2; }));
    EXPECT_EQ(trace.items().mid(0, 4), (QStringList{"cycle", "apply", "cycle", id(form->RequestSetSol)}));
    EXPECT_FALSE(form->RequestApplySettings);
}

TEST_F(PollThreadTest, TheRestIsTimer1sIntervalOr500MsWhileSettingsWait)
{
    PollPlan plan = form->MakePollPlan();
    form->Timer1->setInterval(4000);
    EXPECT_EQ(plan.sleepMs(), 4000);
    form->RequestApplySettings = true;
    EXPECT_EQ(plan.sleepMs(), 500);
    form->RequestApplySettings = false;
    form->Timer1->setInterval(-5);
    EXPECT_EQ(plan.sleepMs(), 0);
}

TEST_F(PollThreadTest, AWakeReachesOnlyAParkedThreadOneCyclePerWake)
{
    parkWeb = true;
    Gate gate;
    PollPlan plan = recordingPlan();
    plan.cycle.push_back([&] {
        if (trace.items().size() != 3) return;   // hold the third cycle
        gate.holdHere();
    });
    start(std::move(plan));
    ASSERT_TRUE(waitUntil([&] { return form->PollThread->Suspended(); }));
    EXPECT_EQ(rounds(), 1);
    form->PollThread->Resume();
    ASSERT_TRUE(waitUntil([&] { return rounds() == 2 && form->PollThread->Suspended(); }));
    QThread::msleep(50);
    EXPECT_EQ(rounds(), 2);

    form->PollThread->Resume();   // third cycle, held inside
    ASSERT_TRUE(gate.waitForInside());
    form->PollThread->Resume();   // while it runs: not remembered
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return rounds() == 3 && form->PollThread->Suspended(); }));
    QThread::msleep(100);
    EXPECT_EQ(rounds(), 3);
}

TEST_F(PollThreadTest, AnApplyIsTakenOnlyByAThreadThatWillServeItAlsoOnTheWayToItsPark)
{
    // Not started, then parked: the caller applies itself.
    form->PollThread = std::make_unique<ReadPlot>(recordingPlan(), form->MainThreadCalls, true);
    EXPECT_FALSE(form->PollThread->RequestApply());
    parkWeb = true;
    form->PollThread->Resume();
    ASSERT_TRUE(waitUntil([&] { return form->PollThread->Suspended() && rounds() == 1; }));
    EXPECT_FALSE(form->PollThread->RequestApply());
    EXPECT_FALSE(form->RequestApplySettings);
    form->StopPollThread();
    ASSERT_TRUE(waitUntil([&] { return form->RetiredPollThreads.empty(); }));

    // Asked for between the decision to park and the park itself: served,
    // then the thread parks without another cycle.
    trace.clear();
    PollPlan plan = recordingPlan();
    auto asks = std::make_shared<std::atomic<int>>(0);
    plan.parkForWeb = [this, asks] {
        if ((*asks)++ == 0) {
            EXPECT_TRUE(form->PollThread->RequestApply());
        }
        return true;
    };
    form->PollThread = std::make_unique<ReadPlot>(std::move(plan), form->MainThreadCalls, true);
    form->PollThread->Resume();
    ASSERT_TRUE(waitUntil([&] { return form->PollThread->Suspended() && rounds() == 1; }));
    EXPECT_EQ(trace.items(), (QStringList{"cycle", "apply"}));
    EXPECT_FALSE(form->RequestApplySettings);

    // A resting thread takes it and serves it after the rest.
    form->StopPollThread();
    ASSERT_TRUE(waitUntil([&] { return form->RetiredPollThreads.empty(); }));
    trace.clear();
    parkWeb = false;
    sleepMs = 300;
    start(recordingPlan());
    ASSERT_TRUE(waitUntil([&] { return rounds() == 1; }));
    EXPECT_TRUE(form->PollThread->RequestApply());
    ASSERT_TRUE(waitUntil([&] { return !form->RequestApplySettings.load(); }));
    EXPECT_EQ(trace.items().mid(0, 2), (QStringList{"cycle", "apply"}));
}

TEST_F(PollThreadTest, AStopDuringTheSleepEndsTheThreadAtOnceWithoutAnotherCycleOrRequest)
{
    sleepMs = 60000;
    parkWeb = true;
    form->DisconnectRequested = true;
    start(recordingPlan());
    ASSERT_TRUE(waitUntil([&] { return rounds() == 1; }));
    form->RequestSetUti = true;
    QElapsedTimer t;
    t.start();
    form->StopPollThread();   // returns at once: the GUI thread never waits
    EXPECT_LT(t.elapsed(), 500);   // at once, with room for a loaded machine
    EXPECT_EQ(form->PollThread, nullptr);
    ASSERT_TRUE(waitUntil([&] { return form->RetiredPollThreads.empty(); }));
    EXPECT_LT(t.elapsed(), 20000);   // the rest of the minute was cut short
    EXPECT_EQ(trace.items(), (QStringList{"cycle"}));
    EXPECT_TRUE(form->RequestSetUti);   // left for the next thread
}

TEST_F(PollThreadTest, AStopOfAParkedOrNeverStartedThreadEndsWithoutACycle)
{
    parkWeb = true;
    start(recordingPlan());
    ASSERT_TRUE(waitUntil([&] { return form->PollThread->Suspended() && rounds() == 1; }));
    form->StopPollThread();
    ASSERT_TRUE(waitUntil([&] { return form->RetiredPollThreads.empty(); }));
    EXPECT_EQ(trace.items(), (QStringList{"cycle"}));

    form->PollThread = std::make_unique<ReadPlot>(recordingPlan(), form->MainThreadCalls, true);
    EXPECT_TRUE(form->PollThread->Suspended());
    form->StopPollThread();
    EXPECT_EQ(form->PollThread, nullptr);
    EXPECT_EQ(trace.items().size(), 1);
}

TEST_F(PollThreadTest, AStopFinishesTheStepUnderWayServedByTheEventLoop)
{
    QThread* gui = QThread::currentThread();
    std::atomic<int> onGui{0};
    std::atomic<bool> inside{false};
    PollPlan plan = recordingPlan();
    plan.cycle = {[&] {
                      inside = true;
                      for (int i = 0; i < 5; ++i)
                          form->Synchronize([&] {
                              if (QThread::currentThread() == gui) ++onGui;
                          });
                  },
                  [&] { trace.add(QStringLiteral("second step")); }};
    start(std::move(plan));
    // Without serving events, so that the thread waits inside its first call.
    QElapsedTimer entering;
    entering.start();
    while (!inside && entering.elapsed() < 30000) QThread::msleep(1);
    ASSERT_TRUE(inside);
    QElapsedTimer t;
    t.start();
    form->StopPollThread();
    EXPECT_LT(t.elapsed(), 500);   // at once, with room for a loaded machine
    ASSERT_TRUE(waitUntil([&] { return form->RetiredPollThreads.empty(); }));
    EXPECT_EQ(onGui, 5);                  // the step under way ran whole
    EXPECT_TRUE(trace.items().isEmpty());   // and no further step started
}

TEST_F(PollThreadTest, ANewThreadStartsOnlyOnceTheOldOneHasEnded)
{
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    std::atomic<bool> hold{true};
    PollPlan first = recordingPlan();
    first.cycle = {[&] {
        ++running;
        while (hold) QThread::msleep(2);
        --running;
    }};
    start(std::move(first));
    ASSERT_TRUE(waitUntil([&] { return running == 1; }));
    form->StopPollThread();
    form->StartPollThread();   // the form's own plan: not connected, no device used
    ASSERT_NE(form->PollThread, nullptr);
    EXPECT_FALSE(form->PollThread->Started());
    QThread::msleep(50);
    EXPECT_FALSE(form->PollThread->Started());
    if (running != 1) ++overlap;
    hold = false;
    ASSERT_TRUE(waitUntil([&] { return form->PollThread->Started() && form->RetiredPollThreads.empty(); }));
    EXPECT_EQ(overlap, 0);
}

TEST_F(PollThreadTest, DetachedThreadEndsOnItsOwnAndIsFreed)
{
    sleepMs = 50;
    PollPlan plan = recordingPlan();
    // The reboot procedure runs inside a synchronised call of the thread itself.
    plan.cycle.push_back([&] { form->Synchronize([&] { form->DetachPollThread(); }); });
    start(std::move(plan));
    ASSERT_TRUE(waitUntil([&] { return form->PollThread == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return form->RetiredPollThreads.empty(); }));
    EXPECT_EQ(trace.items(), (QStringList{"cycle"}));
}

TEST_F(PollThreadTest, AStopFromInsideASynchroniseCallDoesNotWaitForItself)
{
    PollPlan plan = recordingPlan();
    plan.cycle.push_back([&] { form->Synchronize([&] { form->StopPollThread(); }); });
    start(std::move(plan));
    ASSERT_TRUE(waitUntil([&] { return form->PollThread == nullptr && form->RetiredPollThreads.empty(); }));
    EXPECT_EQ(trace.items(), (QStringList{"cycle"}));
}

TEST_F(PollThreadTest, DestroyingTheFormEndsARunningThread)
{
    PollPlan plan = recordingPlan();
    // The raw pointer: while the form is being destroyed the owning pointer already reads null.
    TForm1* raw = form.get();
    plan.cycle.push_back([raw] { raw->Synchronize([] {}); });
    start(std::move(plan));
    ASSERT_TRUE(waitUntil([&] { return rounds() >= 1; }));
    QElapsedTimer t;
    t.start();
    form.reset();
    EXPECT_LT(t.elapsed(), 2000);
    form = std::make_unique<TForm1>(fp.platform());
}

// Reading on request: what a user asked for (or what writes to the inverter)
// is served in the park, without a cycle; the supervisor's own requests and
// the cycle wait for a page request.
TEST_F(PollThreadTest, TheReadOnRequestParkServesRequestsQueuedAtOnceWithoutACycle)
{
    parkWeb = true;
    start(recordingPlan());
    ASSERT_TRUE(waitUntil([&] { return rounds() == 1 && form->PollThread->Suspended(); }));
    trace.clear();

    form->RequestStatus.queue(RequestTiming::NextCycle);   // the minute's rating query
    form->RequestSetSbu = true;
    ASSERT_TRUE(waitUntil([&] { return !form->RequestSetSbu && form->PollThread->Suspended(); }));
    form->RequestCheck = true;
    ASSERT_TRUE(waitUntil([&] { return !form->RequestCheck && form->PollThread->Suspended(); }));
    QThread::msleep(50);
    EXPECT_EQ(trace.items(), (QStringList{id(form->RequestSetSbu), id(form->RequestCheck)}));
    EXPECT_EQ(rounds(), 1);
    EXPECT_TRUE(form->RequestStatus);

    // A page request: the cycle, with the request that waited for it.
    trace.clear();
    form->WakePollThreadForWeb();
    ASSERT_TRUE(waitUntil([&] { return rounds() == 2 && form->PollThread->Suspended(); }));
    EXPECT_EQ(trace.items(), (QStringList{"cycle", id(form->RequestStatus)}));
}

TEST_F(PollThreadTest, ARequestQueuedBeforeTheReadOnRequestParkIsServedBeforeTheThreadParks)
{
    // Queued from the thread's own steps, so the moment is exact; the request
    // for the next cycle queued with it still waits.
    enum class When { AfterItsTurnInTheCycle, BeforeTheRest, OnTheWayToThePark };
    parkWeb = true;
    for (When when : {When::AfterItsTurnInTheCycle, When::BeforeTheRest, When::OnTheWayToThePark}) {
        SCOPED_TRACE(int(when));
        form->StopPollThread();
        ASSERT_TRUE(waitUntil([&] { return form->RetiredPollThreads.empty(); }));
        trace.clear();
        auto queued = std::make_shared<std::atomic<bool>>(false);   // outlives this body
        const auto queueOnce = [this, queued] {
            if (queued->exchange(true)) return;
            form->RequestForceOn = true;
            form->RequestPcmConnect.queue(RequestTiming::NextCycle);
        };
        PollPlan plan = recordingPlan();
        if (when == When::AfterItsTurnInTheCycle) {
            plan.requests.back().afterClear = queueOnce;   // the last request of the cycle
            form->RequestProtocol = true;
        } else if (when == When::BeforeTheRest) {
            plan.sleepMs = [queueOnce] {
                queueOnce();
                return 30;
            };
        } else {
            plan.parkForWeb = [queueOnce] {
                queueOnce();
                return true;
            };
        }
        start(std::move(plan));
        ASSERT_TRUE(waitUntil([&] { return !form->RequestForceOn && form->PollThread->Suspended(); }));
        QThread::msleep(50);
        EXPECT_EQ(rounds(), 1);
        EXPECT_EQ(trace.items().filter(id(form->RequestForceOn)).size(), 1);
        EXPECT_TRUE(trace.items().filter(id(form->RequestPcmConnect)).isEmpty());
        EXPECT_TRUE(form->PollThread->Suspended());
        form->RequestPcmConnect = false;
    }
}

TEST_F(PollThreadTest, NoRequestWakesTheThreadWhileADisconnectIsUnderWay)
{
    // Parked for the disconnect, then in the read-on-request park with the
    // disconnect still under way: neither is woken by a request.
    for (bool readOnRequest : {false, true}) {
        SCOPED_TRACE(readOnRequest ? "read-on-request park" : "disconnect park");
        form->StopPollThread();
        ASSERT_TRUE(waitUntil([&] { return form->RetiredPollThreads.empty(); }));
        trace.clear();
        parkWeb = readOnRequest;
        form->DisconnectRequested = true;
        start(recordingPlan());
        ASSERT_TRUE(waitUntil([&] { return rounds() == 1 && form->PollThread->Suspended(); }));
        form->RequestRestoreOn = true;
        form->RequestSetUti = true;
        QThread::msleep(100);
        QCoreApplication::processEvents();
        EXPECT_EQ(trace.items(), (QStringList{"cycle"}));
        EXPECT_TRUE(form->RequestRestoreOn && form->RequestSetUti);
        EXPECT_TRUE(form->PollThread->Suspended());
        form->RequestRestoreOn = false;
        form->RequestSetUti = false;
    }
}

TEST_F(PollThreadTest, APageRequestWhileTheParkServesARequestGivesItsCycleAfterIt)
{
    parkWeb = true;
    Gate gate;
    PollPlan plan = recordingPlan();
    for (auto& r : plan.requests)
        if (r.flag == &form->RequestCheck)
            r.serve = [&, serve = r.serve] {
                serve();
                gate.holdHere();
            };
    start(std::move(plan));
    ASSERT_TRUE(waitUntil([&] { return rounds() == 1 && form->PollThread->Suspended(); }));
    form->RequestCheck = true;
    ASSERT_TRUE(gate.waitForInside());
    form->WakePollThreadForWeb();   // the thread serves "Check" in its park
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return rounds() == 2 && form->PollThread->Suspended(); }));
    QThread::msleep(50);
    EXPECT_EQ(rounds(), 2);
    EXPECT_EQ(trace.items(), (QStringList{"cycle", id(form->RequestCheck), "cycle"}));
}

// A thread with a wake due reads as parked no longer, even before it has run
// again: whoever passes time for a parked thread (the paced tests' clock, the
// watchdogs) must not run ahead of one that merely waits for a processor.
// The request's ring is left out, so the thread stays asleep until told.
TEST_F(PollThreadTest, AThreadWithAWakeDueIsNoLongerParkedBeforeItRuns)
{
    parkWeb = true;
    PendingRequest quiet;   // rings nobody
    PollPlan plan = recordingPlan();
    plan.requests.front() = {&quiet, [this] { trace.add(QStringLiteral("quiet")); }, nullptr};
    start(std::move(plan));
    ASSERT_TRUE(waitUntil([&] { return rounds() == 1 && form->PollThread->Suspended(); }));
    trace.clear();

    quiet.queue(RequestTiming::NextCycle);   // waits for a page request: still parked
    EXPECT_TRUE(form->PollThread->Suspended());
    quiet = true;
    EXPECT_FALSE(form->PollThread->Suspended());
    EXPECT_TRUE(trace.items().isEmpty());
    form->PollThread->RequestQueued();
    ASSERT_TRUE(waitUntil([&] { return !quiet && form->PollThread->Suspended(); }));
    EXPECT_EQ(trace.items(), QStringList{QStringLiteral("quiet")});
    EXPECT_EQ(rounds(), 1);
}
