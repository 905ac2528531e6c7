#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/test_env.h"

#include "link/comm.h"
#include "link/port_table.h"
#include "link/read_plot.h"
#include "support/link_fixture.h"

namespace {

using Fault = SimInverter::Fault;

} // namespace

class LinkPolling : public LinkFixture {
protected:
    bool logged(const QString& line) const { return eventTexts(form->Memo1).contains(line); }
};

TEST_F(LinkPolling, ThePollingThreadBringsValuesModeAndStatusIntoTheForm)
{
    TForm1& f = *form;
    f.Timer1->setInterval(50);
    f.RequestStatus = true;
    f.Button8.Enabled = false;
    f.StartPollThread();
    ASSERT_TRUE(waitUntil([&] { return f.ModeValid && f.MainValuesValid && !f.LastReadingText.isEmpty(); }));
    EXPECT_EQ(f.BasicValues[Basic::AcVoltage], QStringLiteral("230.0"));
    // The energy computation merges the second PV input into the PV voltage.
    EXPECT_EQ(f.BasicValues[Basic::PvVoltage], QStringLiteral("238.5"));
    EXPECT_EQ(f.ModeText, QByteArray("Line (bypass)"));
    EXPECT_EQ(f.SourceText, QByteArray("Source:Line (--)"));
    EXPECT_EQ(f.LoadText, QByteArray("Source:Line"));
    EXPECT_EQ(f.BatteryStatusText, QByteArray("Solar charge"));
    EXPECT_TRUE(f.SecondPvPresent);
    EXPECT_TRUE(f.LastReadingText.startsWith(QStringLiteral("14/03/2026 - 12:00:00")));
    ASSERT_TRUE(waitUntil([&] { return f.PollThread->RoundCount >= 1; }));
    EXPECT_FALSE(f.RequestStatus);
    EXPECT_TRUE(f.Button8.Enabled);
    const QList<QByteArray> sent = sim->commands();
    ASSERT_GE(sent.size(), 3);
    EXPECT_EQ(sent.mid(0, 3), (QList<QByteArray>{"QPIGS", "QPIGS2", "QMOD"}));

    // A wrong CRC on new values, a refusal, silence: reported, no value changes.
    f.SwitchEvent = 0;
    sim->setReply("QPIGS", "240.0 50.0 230.0 50.0 0161 0102 003 393 52.50 001 075 0039 0002 120.5 52.40 00000 "
                           "00010110 00 00 00000 110");
    sim->injectFault(Fault::BadCrc, 1, "QPIGS");
    ASSERT_TRUE(waitUntil([&] { return eventTexts(f.Memo1).filter("Error receiving main values").size() == 1; }));
    EXPECT_TRUE(f.ReadFailed);
    EXPECT_EQ(f.BasicValues[Basic::AcVoltage], QStringLiteral("230.0"));
    // the next good one
    ASSERT_TRUE(waitUntil([&] { return f.BasicValues[Basic::AcVoltage] == QStringLiteral("240.0"); }));

    sim->injectFault(Fault::Nak, 1, "QPIGS");
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Error receiving main values (7/7)")); }));
    EXPECT_TRUE(f.ReadFailed);
    EXPECT_FALSE(f.MainValuesValid);
    EXPECT_EQ(f.BasicValues[Basic::AcVoltage], QStringLiteral("240.0"));
    EXPECT_TRUE(f.Line.LinePresent);   // no false line fault

    sim->injectFault(Fault::Silence, 1, "QPIGS");
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Error receiving main values (0/0)")); }));
    EXPECT_TRUE(f.ReadFailed);

    sim->injectFault(Fault::Nak, 1, "QMOD");
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Error receiving En. Flow. (7/7)")); }));
    EXPECT_EQ(f.ModeText, QByteArray("Unknown"));
    EXPECT_FALSE(f.ModeValid);
    ASSERT_TRUE(waitUntil([&] { return f.ModeText == "Line (bypass)"; }));
    EXPECT_EQ(f.SwitchEvent, 0);   // the refusal read as no mode, not as a switch

    // An adapter that echoes the frames back: each echo carries a valid CRC,
    // yet none is data (no zero values, no false line fault, no mode).
    const int before = eventTexts(f.Memo1).filter("Error receiving main values").size();
    const int modeErrors = eventTexts(f.Memo1).filter("Error receiving En. Flow. (7/7)").size();
    const double solar = f.SolarEnergy24h;
    sim->injectFault(Fault::Echo, 1, "QPIGS");
    sim->injectFault(Fault::Echo, 1, "QMOD");
    ASSERT_TRUE(waitUntil([&] { return eventTexts(f.Memo1).filter("Error receiving main values").size() > before; }));
    ASSERT_TRUE(
        waitUntil([&] { return eventTexts(f.Memo1).filter("Error receiving En. Flow. (7/7)").size() > modeErrors; }));
    EXPECT_EQ(f.BasicValues[Basic::AcVoltage], QStringLiteral("240.0"));
    EXPECT_TRUE(f.Line.LinePresent);
    EXPECT_GE(f.SolarEnergy24h, solar);
    ASSERT_TRUE(waitUntil([&] { return f.ModeText == "Line (bypass)" && f.MainValuesValid; }));
    EXPECT_EQ(f.SwitchEvent, 0);

    // A pause inside the reply longer than the quiet time cuts it in two.
    const int errors = eventTexts(f.Memo1).filter("Error receiving main values").size();
    sim->setGapMs(kQuietMs * 3);
    sim->injectFault(Fault::Gap, 1, "QPIGS");
    ASSERT_TRUE(waitUntil([&] { return eventTexts(f.Memo1).filter("Error receiving main values").size() > errors; }));
    EXPECT_TRUE(f.ReadFailed);
    EXPECT_EQ(f.BasicValues[Basic::AcVoltage], QStringLiteral("240.0"));

    QElapsedTimer t;
    t.start();
    f.StopPollThread();
    EXPECT_EQ(f.PollThread, nullptr);
    EXPECT_LT(t.elapsed(), 3000);
}

TEST_F(LinkPolling, RepliesAtTheLinesRealPaceArriveWhole)
{
    // 2400 baud: a status reply of ~110 bytes takes ~0.46 s on the line, a
    // byte every 4.2 ms, well inside the quiet time.
    sim->setByteDelayUs(SimInverter::kByteUs2400);
    // The link's real quiet time, so a loaded machine that delays the
    // simulator's bytes does not split a reply.
    form->InverterLink->SetQuietTimes(1200, 600);
    form->Timer1->setInterval(10);
    QElapsedTimer t;
    t.start();
    form->StartPollThread();
    ASSERT_TRUE(waitUntil([&] { return form->PollThread->RoundCount >= 1; }));
    EXPECT_GE(t.elapsed(), 500);
    EXPECT_TRUE(form->MainValuesValid);
    EXPECT_TRUE(form->ModeValid);
    EXPECT_FALSE(form->ReadFailed);
    EXPECT_TRUE(eventTexts(form->Memo1).isEmpty());
}

TEST_F(LinkPolling, CloseEndsTheThreadAfterTheExchangeUnderWayWithTheEventLoopServed)
{
    // Long quiet times: a whole cycle would take three of them.
    form->InverterLink->SetQuietTimes(600, 600);
    form->Timer1->setInterval(10);
    form->StartPollThread();
    ASSERT_TRUE(waitUntil([&] { return form->PollThread->RoundCount >= 1; }));
    sim->clearCommands();
    ASSERT_TRUE(waitUntil([&] { return sim->commands().contains("QPIGS"); }));

    int ticks = 0;
    QTimer beat;
    beat.setInterval(20);
    QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
    beat.start();
    QElapsedTimer t;
    t.start();
    form->EndPollThreadsForClose();
    const qint64 took = t.elapsed();
    EXPECT_EQ(form->PollThread, nullptr);
    EXPECT_TRUE(form->RetiredPollThreads.empty());
    EXPECT_GT(ticks, 5);   // timers (and paints) ran meanwhile
    EXPECT_LT(took, 1800);
    // The exchange under way finished; no other one started.
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"QPIGS"}));
}

namespace {

// A polling thread that serves only the form's requests, in the form's order:
// the request under test starts at once instead of after a whole cycle.
void startRequestsOnlyThread(TForm1& f)
{
    PollPlan plan = f.MakePollPlan();
    plan.cycle.clear();
    f.PollThread = std::make_unique<ReadPlot>(std::move(plan), f.MainThreadCalls, false);
}

constexpr int kRealQuietMs = 1200;   // a serial reply ends after this much quiet

} // namespace

TEST_F(LinkPolling, ACloseEndsARequestUnderWayAfterTheAttemptUnderWay)
{
    // At the real pace each attempt costs a quiet time: six of them would
    // hold the close for seven seconds.
    // A check cut short gives no verdict: the inverter was not given its
    // attempts. Only what the attempt under way found is logged.
    const struct {
        const char* name;
        decltype(&TForm1::RequestCheck) request;
        QByteArray command;
        Fault fault;
        QStringList lines;
    } cases[] = {
        {"Check on a silent line", &TForm1::RequestCheck, "QID", Fault::Silence, {}},
        {"Protocol on a silent line", &TForm1::RequestProtocol, "QPI", Fault::Silence, {"Protocol NOT detected."}},
        {"set SBU refused", &TForm1::RequestSetSbu, "POP02", Fault::Nak,
         {"Command NOT executed.", "SBU source priority set failed."}},
    };
    TForm1& f = *form;
    f.Timer1->setInterval(10);
    f.InverterLink->SetQuietTimes(kRealQuietMs, kRealQuietMs / 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->clearCommands();
        sim->injectFault(c.fault, 6, c.command);
        f.Memo1.clear();
        f.*c.request = true;
        startRequestsOnlyThread(f);
        ASSERT_TRUE(waitUntil([&] { return sim->commands().contains(c.command); }));

        QElapsedTimer t;
        t.start();
        f.EndPollThreadsForClose();
        const qint64 took = t.elapsed();
        EXPECT_EQ(f.PollThread, nullptr);
        // The attempt under way ended; no other one started.
        EXPECT_EQ(sim->commands().count(c.command), 1);
        EXPECT_LT(took, 2 * kRealQuietMs);   // one quiet time, with room for a loaded machine
        EXPECT_EQ(eventTexts(f.Memo1), c.lines);
        f.DisconnectRequested = false;
    }
}

TEST_F(LinkPolling, ACloseEndsAChargerSearchOfThePollingThreadAfterTheAttemptUnderWay)
{
    // Two silent ports before the inverter's: three attempts each, a quiet time per attempt.
    PtyPair silent1, silent2;
    ASSERT_TRUE(silent1.ok() && silent2.ok());
    port_table::SetTable({{1, silent1.slavePath()}, {2, silent2.slavePath()}, {5, sim->slavePath()}});
    TForm1& f = *form;
    f.Timer1->setInterval(10);
    f.Dati.EnablePCM = true;
    f.PcmLink->SetQuietTimes(kRealQuietMs, kRealQuietMs / 2);
    f.RequestPcmConnect = true;
    startRequestsOnlyThread(f);
    QByteArray first;
    ASSERT_TRUE(waitUntil(
        [&] {
            first += silent1.receive(10);
            return first.contains("QPI");
        }));

    QElapsedTimer t;
    t.start();
    f.EndPollThreadsForClose();
    const qint64 took = t.elapsed();
    EXPECT_EQ(f.PollThread, nullptr);
    EXPECT_LT(took, 2 * kRealQuietMs);
    // No further attempt on the first port, no probe of the second.
    EXPECT_FALSE(silent1.receive(50).contains("QPI"));
    EXPECT_TRUE(silent2.receive(50).isEmpty());
    EXPECT_FALSE(f.PcmConnected);
    // The port was not given its attempts: no verdict on it.
    EXPECT_TRUE(eventTexts(f.Memo1).filter(QStringLiteral("Found but")).isEmpty());
}

TEST_F(LinkPolling, TheFirstRecordAfterAConnectWaitsForTheFirstWholeCycle)
{
    TForm1& f = *form;
    f.Dati.AutoReConnect = false;
    f.Dati.LogBasic = false;   // no later record would bring a first row
    f.Timer1->setInterval(1000);
    f.StartPollingAfterConnect(TForm1::LinkState::Inverter);
    // The record tick comes before the first cycle is published: it waits.
    fp.clock.advance(1000);
    EXPECT_EQ(f.VariablesList.filledRows(), 0);
    EXPECT_FALSE(f.Timer3->enabled());
    // The cycle's end makes the record at once, from its sample.
    ASSERT_TRUE(waitUntil([&] { return f.VariablesList.filledRows() == 1; }));
    EXPECT_EQ(f.ComputedList.filledRows(), 1);
    EXPECT_EQ(f.VariablesList.Grid.cell(1, 0), QStringLiteral("230.00"));
    EXPECT_TRUE(f.Timer3->enabled());
    EXPECT_FALSE(f.Timer1->enabled());
    EXPECT_EQ(f.PollThread->RoundCount, 0);   // within the first round
}
