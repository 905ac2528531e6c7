// What the display, the web replies and the automation read while a polling
// cycle runs: always the last whole cycle, never half of one.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>
#include <gtest/gtest.h>

#include "link/comm.h"
#include "link/port_table.h"
#include "link/read_plot.h"
#include "support/link_fixture.h"
#include "support/sim_charger.h"

namespace {

// Battery mode (no line), PV on both inputs.
const QByteArray kBatteryStatus = "000.0 00.0 230.0 50.0 0161 0102 003 393 52.50 001 075 0039 0002 120.5 52.40 00000 "
                                  "00010110 00 00 00000 110";

} // namespace

// Adds nothing to LinkFixture; the tests below only run under this name.
class WholeCycle : public LinkFixture {};

TEST_F(WholeCycle, ReadsInsideACycleSeeTheLastWholeCycle)
{
    TForm1& f = *form;
    sim->setReply("QPIGS", kBatteryStatus);
    sim->setReply("QMOD", "B");
    // A 60 ms reply delay against the 20 ms timer makes each exchange outlast many samples, so the
    // loop below reads while QPIGS, QPIGS2 and QMOD are each in flight.
    sim->setResponseDelayMs(60);
    f.Timer1->setInterval(20);
    f.StartPollThread();
    // One whole cycle is awaited first so the expected texts already exist; otherwise the first
    // samples would count as bad.
    ASSERT_TRUE(waitUntil([&] { return f.PollThread->RoundCount >= 1 && f.ModeValid && f.MainValuesValid; }));

    std::map<QByteArray, int> seenDuring;   // observations per command last sent
    int bad = 0;
    // Two more rounds past the one already seen, enough for samples during every command of a
    // cycle.
    const int until = f.PollThread->RoundCount + 2;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<QByteArray> sent = sim->commands();
            // The last command sent stands for the exchange under way at this sample and keys
            // seenDuring.
            const QByteArray during = sent.isEmpty() ? QByteArray() : sent.last();
            f.RefreshDisplay();   // what the supervisor's tick does first
            const QJsonObject gauges = QJsonDocument::fromJson(f.DataGaugesJson(QDateTime::currentDateTime())).object();
            // Every check compares against values fixed by kBatteryStatus and the QMOD reply "B",
            // so any text from a cycle still in progress shows as a mismatch.
            const bool whole = f.ModeText == "Battery" && f.SourceText == "Source:Batt./Solar (--)" &&
                               f.Panel22.Caption == QStringLiteral("Battery") &&
                               f.InverterStatusText() == "[Inverter ON]" &&
                               f.BasicValues[Basic::PvVoltage] == QStringLiteral("238.5") &&
                               f.BasicValues[Basic::PvCurrent] == QStringLiteral("4.1") &&
                               gauges.value(QStringLiteral("pvvolt")).toString() == QStringLiteral("238.5") &&
                               f.ModeValid && f.MainValuesValid;
            if (!whole) {
                ++bad;
                ADD_FAILURE() << "during " << during.toStdString() << ": mode " << f.ModeText.toStdString() << ", source "
                              << f.SourceText.toStdString() << ", pv "
                              << f.BasicValues[Basic::PvVoltage].toStdString() << "/"
                              << f.BasicValues[Basic::PvCurrent].toStdString();
            }
            ++seenDuring[during];
            // Stops after four failures so one broken publish does not flood the output.
            return f.PollThread->RoundCount >= until || bad > 3;
        },
        20000));
    EXPECT_EQ(bad, 0);
    // Proves reads happened while each of the three commands was the last sent; a pass from reads
    // only between cycles would fail here.
    for (const char* command : {"QPIGS", "QPIGS2", "QMOD"}) EXPECT_GT(seenDuring[command], 0) << command;
}

TEST_F(WholeCycle, GaugesTakeEveryValueFromTheSameCycleWithoutWaitingForATick)
{
    TForm1& f = *form;
    // Each cycle answers with other values than the last; no supervisor ticks.
    const QByteArray replies[2] = {kBatteryStatus,
                                   "000.0 00.0 230.0 50.0 0261 0202 005 393 51.50 002 074 0041 0003 130.5 51.40 00001 "
                                   "00010110 00 00 00000 110"};
    sim->setReply("QMOD", "B");
    // No RefreshDisplay call in this test, so the gauges can only show what each cycle publishes
    // by itself.
    sim->setResponseDelayMs(30);
    f.Timer1->setInterval(20);
    f.StartPollThread();
    ASSERT_TRUE(waitUntil([&] { return f.PollThread->RoundCount >= 1 && f.MainValuesValid; }));
    int bad = 0;
    QSet<QString> powers;
    const int until = f.PollThread->RoundCount + 4;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Chosen by round parity, so consecutive cycles answer with different power and PV
            // values; set on every sample, the change reaches whichever cycle sends QPIGS next.
            sim->setReply("QPIGS", replies[f.PollThread->RoundCount % 2]);
            const QJsonObject g = QJsonDocument::fromJson(f.DataGaugesJson(QDateTime::currentDateTime())).object();
            const QString power = g.value(QStringLiteral("actpow")).toString();
            powers.insert(power);
            // Gauge texts must match the published basic values, and solarwatt must match
            // SolarPower at one decimal; a gauge from one cycle beside values from another fails.
            if (power != f.BasicValues[Basic::ActivePower] ||
                g.value(QStringLiteral("pvcurr")).toString() != f.BasicValues[Basic::PvCurrent] ||
                g.value(QStringLiteral("solarwatt")).toString() != QString::number(f.SolarPower, 'f', 1)) {
                ++bad;
                ADD_FAILURE() << "actpow " << power.toStdString() << " but active power "
                              << f.BasicValues[Basic::ActivePower].toStdString();
            }
            return f.PollThread->RoundCount >= until || bad > 3;
        },
        20000));
    EXPECT_EQ(bad, 0);
    EXPECT_GE(powers.size(), 2);   // the values did change meanwhile
}

TEST_F(WholeCycle, AFailedExchangeShowsItsFailureTextsAtTheCyclesEnd)
{
    TForm1& f = *form;
    sim->setReply("QMOD", "B");
    f.Timer1->setInterval(20);
    f.StartPollThread();
    ASSERT_TRUE(waitUntil([&] { return f.PollThread->RoundCount >= 1 && f.ModeText == "Battery"; }));
    // Only QMOD goes silent, so the QPIGS exchange of the same cycle still answers.
    sim->injectFault(SimInverter::Fault::Silence, 1000, "QMOD");
    // Waits for the cycle that met the silent QMOD to publish its failure texts.
    ASSERT_TRUE(waitUntil([&] { return f.ModeText == "Unknown"; }));
    EXPECT_EQ(f.SourceText, QByteArray("Unknown"));
    EXPECT_FALSE(f.ModeValid);
    EXPECT_TRUE(f.MainValuesValid);   // the status of the same cycle stands
}

TEST_F(WholeCycle, ChargerValuesAndTheCorrectionTheyMakeBelongToOneCycle)
{
    TForm1& f = *form;
    SimCharger charger;
    ASSERT_TRUE(charger.ok());
    // Port 3 maps to the charger's slave path and 5 to the inverter's; the Open on COM3 below
    // reaches the charger through this table.
    port_table::SetTable({{3, charger.slavePath()}, {5, sim->slavePath()}});
    f.PcmLink->SetQuietTimes(kQuietMs, kQuietMs);
    f.PcmLink->Open(QStringLiteral("COM3"), 2400, 8);
    ASSERT_EQ(f.PcmLink->LastError(), 0u);
    // Marked connected so the cycles poll the charger as well, which the wait on PcmSampleCount
    // below depends on.
    f.PcmConnected = true;
    // The inverter charges 1 A and discharges nothing: the charging current
    // shown is 1 A plus the charger's, and the solar power holds the charger's.
    sim->setReply("QPIGS", kBatteryStatus);
    sim->setReply("QMOD", "B");
    sim->setResponseDelayMs(60);
    charger.setResponseDelayMs(60);
    const QByteArray chargerReplies[2] = {SimCharger::kStatus, "085.3 53.20 03.25 04.20 04.30 00120 032 00000000"};
    f.Timer1->setInterval(20);
    f.StartPollThread();
    ASSERT_TRUE(waitUntil([&] { return f.PollThread->RoundCount >= 1 && f.PcmSampleCount >= 1; }));
    // The inverter's own share of solar power, taken after the first charger sample; every later
    // sample must keep it, since the inverter reply stays kBatteryStatus.
    const double inverterSolar = f.SolarPower - f.PcmValues[Pcm::ChargingPower].toDouble();

    int bad = 0, betweenExchangeAndPublish = 0;
    QSet<QString> chargingCurrents;
    const int until = f.PollThread->RoundCount + 4;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Every cycle polls the charger with other values than the last.
            charger.setReply("QPIGS", chargerReplies[qint64(f.PcmSampleCount) % 2]);
            // Counts samples where the charger has received more QPIGS commands than samples were
            // published; a positive count proves reads fell between an exchange and its publish.
            if (charger.commands().count("QPIGS") > f.PcmSampleCount) ++betweenExchangeAndPublish;
            const QString chargerCurrent = f.PcmValues[Pcm::ChargingCurrent];
            chargingCurrents.insert(chargerCurrent);
            // Shown charging current is the inverter's 1 A plus the charger's, at two decimals: a
            // charger at 8.50 gives "9.50", and one at 3.25 gives "4.25".
            const QString expected = QString::number(1 + chargerCurrent.toDouble(), 'f', 2);
            const double solar = f.SolarPower - f.PcmValues[Pcm::ChargingPower].toDouble();
            // Charger values and the corrected totals are read in one sample, so a correction from
            // one cycle beside charger values of another fails.
            if (f.BasicValues[Basic::ChargingCurrent] != expected || std::abs(solar - inverterSolar) > 0.01) {
                ++bad;
                ADD_FAILURE() << "charger " << chargerCurrent.toStdString() << " A, "
                              << f.PcmValues[Pcm::ChargingPower].toStdString() << " W; charging "
                              << f.BasicValues[Basic::ChargingCurrent].toStdString() << " A, solar " << f.SolarPower;
            }
            return f.PollThread->RoundCount >= until || bad > 3;
        },
        30000));
    EXPECT_EQ(bad, 0);
    EXPECT_GT(betweenExchangeAndPublish, 0);
    // Both charger replies must have been published: 8.50 from SimCharger::kStatus and 3.25 from
    // the second reply.
    EXPECT_EQ(chargingCurrents, QSet<QString>({"8.50", "3.25"}));
}
