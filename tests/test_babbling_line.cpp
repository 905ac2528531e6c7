// The program once a babbling line (a stray byte every 0.8 s in place of a
// reply, so the line never goes quiet) stops babbling, at the line's real
// pace: polling comes back at its normal pace with fresh values, the counts
// that lead to a reconnect or to giving the charger up start again from zero,
// and the connect search takes the port whose probe was babbled at.
//
// Polling runs the form's own cycle against the scripted devices paced on the
// fake clock (2400-baud bytes, the 1.2 s quiet time, a cut read's deadline,
// the rest between cycles), with the supervisor ticking as that time goes by.
// The connect search opens real ports, so its row talks to the simulator on
// a pseudo-terminal in real time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

#include "automation/link_watch.h"
#include "core/form1.h"
#include "link/comm.h"
#include "link/link_heartbeat.h"
#include "link/read_plot.h"
#include "support/connect_fixture.h"
#include "support/paced_link.h"
#include "support/qt_printers.h"
#include "support/scripted_device.h"
#include "support/sim_inverter.h"

namespace {

using Fault = SimDevice::Fault;

enum class Babbled { Status, Charger, Probe };

class BabblingLine : public ConnectFormTest {
protected:
    void TearDown() override
    {
        released = true;   // a thread waiting for its next cycle ends
        form.reset();      // the links' backends refer to the devices
        inverter.reset();
        charger.reset();
        ConnectFormTest::TearDown();
    }

    // The form connected to the paced inverter (and charger), its rating read
    // asked for as a connect asks, polling at the fastest period. After its
    // rest, which passes on the clock, the thread waits for the test to let
    // the next cycle go (cycle()), so what the test looks at holds still.
    void startPolling(bool withCharger)
    {
        openPacedInverter(fp, inverter, form);
        form->SerialNumber = QStringLiteral("92932004102453");
        form->RequestStatus = true;
        if (withCharger) attachPacedCharger(fp, *form, charger);
        form->Dati.MeasTime = 0;
        form->Timer1->setInterval(1000);
        PollPlan plan = form->MakePollPlan();
        released = false;
        allowed = 0;
        waits = 0;
        plan.sleepMs = [this, rest = plan.sleepMs] {
            fp.clock.pass(rest());
            ++waits;
            for (;;) {
                int n = allowed;
                if (released || (n > 0 && allowed.compare_exchange_weak(n, n - 1))) break;
                QThread::msleep(1);
            }
            return 0;
        };
        form->PollThread = std::make_unique<ReadPlot>(std::move(plan), form->MainThreadCalls, true);
        form->LastReadTicks = double(fp.clock.tickMs());
        form->Heartbeat->restart();
        readings.clear();
        form->PollThread->Resume();
        ASSERT_TRUE(serveUntil([&] { return waits == 1; }));   // the first cycle and the rating read
        noteReading();
    }

    bool watchdogActed() const { return form->TimerConnect->enabled(); }

    // Serves the polling thread (its calls, the supervisor's ticks as the
    // line's time passes) until `done` holds; false when a watchdog
    // disconnected (the thread parks then) or after a minute.
    bool serveUntil(const std::function<bool()>& done)
    {
        QElapsedTimer real;
        real.start();
        while (!done() && !watchdogActed() && real.elapsed() < 60000) {
            form->MainThreadCalls.serveFor(1);
            QCoreApplication::processEvents();
            fp.clock.fireDue();
        }
        return done();
    }
    // One more polling cycle, to the thread's wait after its rest; a good
    // status reading is noted.
    void cycle()
    {
        const int waited = waits;
        ++allowed;
        ASSERT_TRUE(serveUntil([&] { return waits > waited; })) << "no cycle; a watchdog acted: " << watchdogActed();
        noteReading();
    }
    void noteReading()
    {
        fp.clock.fireDue();
        if (form->MainValuesValid && (readings.empty() || form->LastReadTicks != readings.back()))
            readings.push_back(form->LastReadTicks);
    }

    // The middle interval between the good readings from `from` on: the bare
    // cycle (a minute's rating read lengthens one cycle now and then).
    double cycleFrom(size_t from) const
    {
        std::vector<double> gaps;
        for (size_t k = from + 1; k < readings.size(); ++k) gaps.push_back(readings[k] - readings[k - 1]);
        if (gaps.empty()) return 0;
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        return gaps[gaps.size() / 2];
    }

    ScriptedInverter& babbler(Babbled where) { return where == Babbled::Charger ? *charger : *inverter; }
    // The count that gives up on the babbled device: the inverter's failed
    // cycles in a row (a reconnect at eight), the charger's failed polls (given
    // up at eleven).
    int failures(Babbled where) const
    {
        return where == Babbled::Charger ? form->PcmFailCount : form->Watch.failedCycles();
    }

    std::unique_ptr<ScriptedInverter> inverter;
    std::unique_ptr<ScriptedInverter> charger;
    std::vector<double> readings;   // the clock's tick at each good status reading
    std::atomic<bool> released{false};
    std::atomic<int> allowed{0};    // cycles the thread may start
    std::atomic<int> waits{0};      // times it came to wait for one
};

// A new battery voltage on the inverter, a new PV voltage on the charger:
// what only a reading after the noise can show.
const QByteArray kStatusAfter = "230.0 50.0 230.0 50.0 0161 0102 003 393 51.20 001 075 0039 0002 120.5 52.40 00000 "
                                "00010110 00 00 00000 110";
const QByteArray kChargerAfter = "090.1 53.20 08.50 04.20 04.30 00452 032 00000000";

} // namespace

// Each row babbles for as many answers in a row as the program rides through
// (one short of its reconnect, its give-up, its last attempt); once the noise
// stops, what a quiet line gives comes back. The polling rows babble twice,
// with good cycles between: the second burst is ridden through only when the
// count started again from zero.
TEST_F(BabblingLine, OnceTheNoiseStopsThePollingTheChargerAndTheConnectSearchCarryOn)
{
    struct Row {
        const char* what;
        Babbled where;
        int answers;   // babbled in a row
    };
    const Row rows[] = {
        {"the inverter's status query, one cycle short of the bad-data reconnect", Babbled::Status,
         LinkWatch::kGiveUpCycles - 1},
        {"the charger's status query, one poll short of its give-up", Babbled::Charger, 10},
        {"the connect probe, all but its last attempt", Babbled::Probe, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        if (row.where == Babbled::Probe) {
            SimInverter sim;
            ASSERT_TRUE(sim.ok());
            sim.setByteDelayUs(SimInverter::kByteUs2400);
            makeForm(QStringLiteral("COM3=%1").arg(sim.slavePath()));
            form->InverterLink->SetQuietTimes(TComm::kSerialQuietMs, TComm::kHidQuietMs);
            form->Dati.AutoSearch = true;
            sim.injectFault(Fault::Babble, row.answers, "QID");
            QElapsedTimer t;
            t.start();
            form->Connect1Click();
            ASSERT_TRUE(waitUntil([&] { return !form->PortSearchRunning() && form->Connect1.Enabled; }, 60000));
            const qint64 searchMs = t.elapsed();
            // Each babbled probe is cut at its deadline; the next one is answered.
            const int cutMs = LinkHeartbeat::exchangeDeadlineMs(50, TComm::kSerialQuietMs);
            std::printf("%d babbled probes, then the answer: connected after %lld ms\n", row.answers, searchMs);
            EXPECT_GE(searchMs, row.answers * (cutMs - 100));
            EXPECT_LT(searchMs, row.answers * cutMs + 8000);
            QStringList expected{QStringLiteral("Inverter search: Found port COM3...")};
            for (int k = 2; k <= row.answers + 1; ++k) expected << QStringLiteral("Attempt n. %1/6").arg(k);
            expected << QStringLiteral("Serial Number = 92932004102453")
                     << QStringLiteral("Connected to COM3 port and Inverter.");
            EXPECT_EQ(log().mid(0, expected.size()), expected);
            EXPECT_EQ(form->Label1.Caption, QStringLiteral("Connected"));
            EXPECT_EQ(form->linkState(), TForm1::LinkState::Inverter);
            // Polling on that port reads the inverter's values.
            EXPECT_TRUE(waitUntil([&] { return form->MainValuesValid; }));
            EXPECT_EQ(sim.commands().mid(0, row.answers + 1), QList<QByteArray>(row.answers + 1, "QID"));
            EXPECT_TRUE(sim.commands().contains("QPIGS"));
            form.reset();   // before the simulator goes
            continue;
        }

        ASSERT_NO_FATAL_FAILURE(startPolling(row.where == Babbled::Charger));
        // A quiet line's pace.
        for (int k = 0; k < 6; ++k) ASSERT_NO_FATAL_FAILURE(cycle());
        ASSERT_EQ(readings.size(), 7u);
        const double normalCycle = cycleFrom(0);
        ScriptedInverter& device = babbler(row.where);
        for (int burst = 1; burst <= 2; ++burst) {
            SCOPED_TRACE(testing::Message() << "burst " << burst);
            device.injectFault(Fault::Babble, row.answers, "QPIGS");
            device.setReply("QPIGS", row.where == Babbled::Charger ? kChargerAfter : kStatusAfter);
            const int sent = int(device.commands().count("QPIGS"));
            const size_t before = readings.size();
            const qint64 noiseStart = fp.clock.tickMs();
            for (int k = 0; k < row.answers; ++k) ASSERT_NO_FATAL_FAILURE(cycle());
            const double noiseCycle = double(fp.clock.tickMs() - noiseStart) / row.answers;
            // Each babbled answer failed once; the charger's values keep their
            // last texts while the inverter reads on, the inverter's go unread.
            EXPECT_EQ(failures(row.where), row.answers);
            EXPECT_EQ(int(device.commands().count("QPIGS")), sent + row.answers);
            if (row.where == Babbled::Charger) {
                EXPECT_EQ(form->GroupBox3.Caption, QStringLiteral("PCM60X (Not found)"));
                EXPECT_TRUE(form->PcmConnected);
                EXPECT_EQ(form->PcmValues[Pcm::PvVoltage], burst == 1 ? QStringLiteral("85.3") : QStringLiteral("90.1"));
                EXPECT_EQ(readings.size() - before, size_t(row.answers));
            } else {
                EXPECT_FALSE(form->MainValuesValid);
                EXPECT_EQ(readings.size(), before);
            }
            EXPECT_FALSE(watchdogActed());

            // The noise stops: the next poll is good and the count is back at zero.
            const size_t resumed = readings.size();
            ASSERT_NO_FATAL_FAILURE(cycle());
            EXPECT_EQ(failures(row.where), 0);
            ASSERT_EQ(readings.size(), resumed + 1);
            EXPECT_EQ(form->BasicValues[Basic::BatteryVoltage],
                      row.where == Babbled::Status ? QStringLiteral("51.20") : QStringLiteral("52.50"));
            if (row.where == Babbled::Charger) {
                EXPECT_EQ(form->GroupBox3.Caption, QStringLiteral("PCM60X (OK)"));
                EXPECT_EQ(form->PcmValues[Pcm::PvVoltage], QStringLiteral("90.1"));
            }
            // Then every cycle reads, at the quiet line's pace.
            for (int k = 0; k < 6; ++k) ASSERT_NO_FATAL_FAILURE(cycle());
            EXPECT_EQ(readings.size(), resumed + 7);
            const double cycleAfter = cycleFrom(resumed);
            std::printf("%s, burst %d: a cycle takes %.0f ms, %.0f ms babbled, %.0f ms after\n", row.what, burst,
                        normalCycle, noiseCycle, cycleAfter);
            EXPECT_NEAR(cycleAfter, normalCycle, 50);
            EXPECT_EQ(failures(row.where), 0);
            EXPECT_FALSE(watchdogActed());
            EXPECT_EQ(form->linkState(), TForm1::LinkState::Inverter);
            if (row.where == Babbled::Charger) {
                EXPECT_TRUE(form->PcmConnected);
                EXPECT_TRUE(form->PcmLink->IsOpen());
            }
        }
        EXPECT_EQ(form->Watch.failedCycles(), 0);
    }
}
