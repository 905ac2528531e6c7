/*
 * Tests TForm1::ComputeEnergy, which turns one status reading into power and energy. It reads the
 * text fields in BasicValues, the second PV input, the PCM charger's power, the mode text, the
 * Test checkbox and the step length ReadInterval. It updates SolarPower, the 24 h and running
 * energy totals in kWh, the maxima, SampleSums and the Dati mirrors, and rewrites the PV voltage
 * and current texts to one decimal. A table of cases checks the formulas over one step on a fresh
 * form each time. Two further tests check that an invalid reading leaves everything untouched and
 * that the maxima only rise.
 */
#include <gtest/gtest.h>

#include "core/form1.h"
#include "support/fakes.h"
#include "support/test_env.h"

namespace {

// One step's inputs as the status texts arrive, followed by every value the step is expected to
// produce.
struct EnergyCase {
    const char* name;
    // status texts
    const char* pvVoltage;
    const char* pvCurrent;
    const char* batteryVoltage;
    const char* charge;
    const char* discharge;
    const char* apparent;
    const char* active;
    // second PV input, charger, mode
    bool secondPv;
    double pv2Current, pv2Voltage;
    bool pcm;
    const char* pcmPower;
    const char* mode;
    bool testMode;
    // Step length in seconds. Energy is power times this divided by 3600 and by 1000, giving kWh:
    // 130 W over 3 s adds 130*3/3600/1000.
    double interval;   // s
    // expected
    double solarPower;
    const char* pvVoltageText;
    const char* pvCurrentText;
    // Battery energy is each current at the battery voltage: 10 A and 4 A at 50 V over an hour
    // give 0.5 and 0.2 kWh. Load energy comes from the active power, 1000 W giving 1.0 kWh. Line
    // energy is counted only in the mode "Line (bypass)" or in test mode.
    double solarKWh, lineAppKWh, lineActKWh, batteryInKWh, batteryOutKWh, loadKWh;
    double maxIn, maxOut;
};

// Negative or unparsable values count as zero, although a negative PV voltage text stays "-5.0". A
// negative step counts as zero energy, yet it still sets power and maxima. A charger power that is
// not a number adds nothing and logs an error.
const EnergyCase kCases[] = {
    // One input: its current at the battery voltage, whatever the PV voltage.
    {"one input", "300", "2.5", "52.0", "0", "0", "0", "0", false, 0, 0, false, "", "Battery", false, 3,
     130, "300.0", "2.5", 130 * 3 / 3600.0 / 1000, 0, 0, 0, 0, 0, 0, 0},
    {"two inputs", "300", "2.0", "52.0", "0", "0", "0", "0", true, 1.0, 250, false, "", "Battery", false, 3600,
     850, "550.0", "3.0", 0.85, 0, 0, 0, 0, 0, 0, 0},
    {"3 s at 1200 W", "0", "25", "48", "0", "0", "0", "0", false, 0, 0, false, "", "Battery", false, 3,
     1200, "0.0", "25.0", 0.001, 0, 0, 0, 0, 0, 0, 0},
    {"battery currents", "0", "0", "50", "10", "4", "0", "0", false, 0, 0, false, "", "Battery", false, 3600,
     0, "0.0", "0.0", 0, 0, 0, 0.5, 0.2, 0, 10, 4},
    {"negative inputs", "-5", "-2", "-50", "-3", "-4", "0", "0", false, 0, 0, false, "", "Battery", false, 3600,
     0, "-5.0", "0.0", 0, 0, 0, 0, 0, 0, 0, 0},
    {"not numbers", "abc", "x", "52..0", "", "1e", "?", "w", false, 0, 0, false, "", "Battery", false, 3600,
     0, "0.0", "0.0", 0, 0, 0, 0, 0, 0, 0, 0},
    {"battery mode: no line energy", "0", "0", "50", "0", "0", "1200", "1000", false, 0, 0, false, "", "Battery",
     false, 3600, 0, "0.0", "0.0", 0, 0, 0, 0, 0, 1.0, 0, 0},
    {"line mode", "0", "0", "50", "0", "0", "1200", "1000", false, 0, 0, false, "", "Line (bypass)", false, 3600,
     0, "0.0", "0.0", 0, 1.2, 1.0, 0, 0, 1.0, 0, 0},
    {"test mode counts line in any mode", "0", "0", "50", "0", "0", "1200", "1000", false, 0, 0, false, "",
     "Battery", true, 3600, 0, "0.0", "0.0", 0, 1.2, 1.0, 0, 0, 1.0, 0, 0},
    {"mode text must match exactly", "0", "0", "50", "0", "0", "1200", "1000", false, 0, 0, false, "", "Line",
     false, 3600, 0, "0.0", "0.0", 0, 0, 0, 0, 0, 1.0, 0, 0},
    {"charger adds its power", "300", "2.5", "52.0", "0", "0", "0", "0", false, 0, 0, true, "200", "Battery", false,
     3600, 330, "300.0", "2.5", 0.33, 0, 0, 0, 0, 0, 0, 0},
    {"charger power not a number", "300", "2.5", "52.0", "0", "0", "0", "0", false, 0, 0, true, "2x0", "Battery",
     false, 3600, 130, "300.0", "2.5", 0.13, 0, 0, 0, 0, 0, 0, 0},
    {"negative step counts as 0", "300", "2.5", "52.0", "1", "1", "100", "100", false, 0, 0, false, "",
     "Line (bypass)", false, -10, 130, "300.0", "2.5", 0, 0, 0, 0, 0, 0, 1, 1},
    {"one decimal, no leading zeros", "0120.53", ".5", "52", "0", "0", "0", "0", false, 0, 0, false, "", "Battery",
     false, 0, 26, "120.5", "0.5", 0, 0, 0, 0, 0, 0, 0, 0},
};

class Energy : public TempDirTest {};

} // namespace

TEST_F(Energy, FormulasOverOneStep)
{
    // A new platform and form for each case, so no total or maximum carries over between cases.
    for (const EnergyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        FakePlatform fp;
        TForm1 f(fp.platform());
        // Without this, ComputeEnergy changes nothing, as the second test shows.
        f.MainValuesValid = true;
        f.VerboseLog = true;
        f.BasicValues[Basic::PvVoltage] = QString::fromLatin1(c.pvVoltage);
        f.BasicValues[Basic::PvCurrent] = QString::fromLatin1(c.pvCurrent);
        f.BasicValues[Basic::BatteryVoltage] = QString::fromLatin1(c.batteryVoltage);
        f.BasicValues[Basic::ChargingCurrent] = QString::fromLatin1(c.charge);
        f.BasicValues[Basic::DischargeCurrent] = QString::fromLatin1(c.discharge);
        f.BasicValues[Basic::ApparentPower] = QString::fromLatin1(c.apparent);
        f.BasicValues[Basic::ActivePower] = QString::fromLatin1(c.active);
        f.SecondPvPresent = c.secondPv;
        f.SecondPvCurrent = c.pv2Current;
        f.SecondPvVoltage = c.pv2Voltage;
        f.PcmConnected = c.pcm;
        f.PcmValues[Pcm::ChargingPower] = QString::fromLatin1(c.pcmPower);
        f.ModeText = c.mode;
        f.Test.Checked = c.testMode;
        f.ReadInterval = c.interval;
        // Running totals and sums carried over from before.
        f.TotalSolarEnergy = 100;
        f.TotalLineEnergy = 50;
        f.SampleSums[Basic::PvVoltage] = 10;
        f.SampleSums[Basic::PvCurrent] = 1;

        f.ComputeEnergy();

        EXPECT_NEAR(f.SolarPower, c.solarPower, 1e-6);
        EXPECT_EQ(f.BasicValues[Basic::PvVoltage], QString::fromLatin1(c.pvVoltageText));
        EXPECT_EQ(f.BasicValues[Basic::PvCurrent], QString::fromLatin1(c.pvCurrentText));
        EXPECT_NEAR(f.SolarEnergy24h, c.solarKWh, 1e-9);
        EXPECT_NEAR(f.TotalSolarEnergy, 100 + c.solarKWh, 1e-9);
        EXPECT_NEAR(f.LineEnergyApp, c.lineAppKWh, 1e-9);
        EXPECT_NEAR(f.LineEnergyAct, c.lineActKWh, 1e-9);
        EXPECT_NEAR(f.TotalLineEnergy, 50 + c.lineActKWh, 1e-9);
        EXPECT_NEAR(f.BatteryInEnergy24h, c.batteryInKWh, 1e-9);
        EXPECT_NEAR(f.BatteryOutEnergy24h, c.batteryOutKWh, 1e-9);
        EXPECT_NEAR(f.LoadEnergy24h, c.loadKWh, 1e-9);
        // FullSolarEnergy always mirrors the running total, whereas FullLineEnergy keeps its
        // initial 0 unless the step counted line energy.
        EXPECT_DOUBLE_EQ(f.Dati.FullSolarEnergy, f.TotalSolarEnergy);
        // [B] is mirrored only by a step that counted line energy.
        const bool lineCounted = c.testMode || QByteArray(c.mode) == "Line (bypass)";
        EXPECT_DOUBLE_EQ(f.Dati.FullLineEnergy, lineCounted ? f.TotalLineEnergy : 0.0);
        // A negative step length is stored back as no less than zero.
        EXPECT_GE(f.ReadInterval, 0.0);
        EXPECT_DOUBLE_EQ(f.Maxima.MAXINBatCurr, c.maxIn);
        EXPECT_DOUBLE_EQ(f.Maxima.MAXOUTBatCurr, c.maxOut);
        EXPECT_NEAR(f.Maxima.MAXPower, c.solarPower, 1e-6);
        // the unrounded total
        EXPECT_NEAR(f.Maxima.MAXPVvoltage, std::max(0.0, f.BasicValues[Basic::PvVoltage].toDouble()), 0.05);
        EXPECT_NEAR(f.Maxima.MAXPVcurrent, f.BasicValues[Basic::PvCurrent].toDouble(), 0.05);
        // Only the second input's voltage and current are added to the sums by this step, so cases
        // with one input leave 10 and 1 unchanged.
        EXPECT_DOUBLE_EQ(f.SampleSums[Basic::PvVoltage], 10 + c.pv2Voltage);
        EXPECT_DOUBLE_EQ(f.SampleSums[Basic::PvCurrent], 1 + c.pv2Current);
        const bool pcmError = c.pcm && QByteArray(c.pcmPower) == "2x0";
        EXPECT_EQ(f.Memo1.lines().join('|').contains(QStringLiteral("Error in conversion of PCM60 power.")), pcmError);
    }
}

// An invalid reading leaves the raw "120.53" text unrounded and produces no power, energy or
// maximum. The later valid step gives 130 W and 0.13 kWh, but each maximum below the preset one,
// such as 5 A against 9 A, leaves it unchanged.
TEST_F(Energy, FailedStatusChangesNothingAndMaximaOnlyRise)
{
    FakePlatform fp;
    TForm1 f(fp.platform());
    f.BasicValues[Basic::PvVoltage] = QStringLiteral("120.53");
    f.BasicValues[Basic::PvCurrent] = QStringLiteral("2.5");
    f.BasicValues[Basic::BatteryVoltage] = QStringLiteral("52");
    f.BasicValues[Basic::ChargingCurrent] = QStringLiteral("5");
    f.ReadInterval = 3600;
    f.MainValuesValid = false;
    f.ComputeEnergy();
    EXPECT_EQ(f.BasicValues[Basic::PvVoltage], QStringLiteral("120.53"));
    EXPECT_EQ(f.SolarPower, 0.0);
    EXPECT_EQ(f.SolarEnergy24h, 0.0);
    EXPECT_EQ(f.Maxima.MAXINBatCurr, 0.0);

    // Higher maxima from earlier in the day stay.
    f.MainValuesValid = true;
    f.Maxima.MAXINBatCurr = 9;
    f.Maxima.MAXPower = 500;
    f.Maxima.MAXPVvoltage = 400;
    f.Maxima.MAXPVcurrent = 7;
    f.ComputeEnergy();
    EXPECT_DOUBLE_EQ(f.Maxima.MAXINBatCurr, 9);
    EXPECT_DOUBLE_EQ(f.Maxima.MAXPower, 500);
    EXPECT_DOUBLE_EQ(f.Maxima.MAXPVvoltage, 400);
    EXPECT_DOUBLE_EQ(f.Maxima.MAXPVcurrent, 7);
    EXPECT_DOUBLE_EQ(f.SolarPower, 130);
    EXPECT_NEAR(f.SolarEnergy24h, 0.13, 1e-9);
}

// MAXPower counts the charger, 1 A at 50 V plus 450 W giving 500 W, while the PV maxima come only
// from the PV texts.
TEST_F(Energy, ChargerRaisesPowerMaximumButNotPvMaxima)
{
    FakePlatform fp;
    TForm1 f(fp.platform());
    f.MainValuesValid = true;
    f.BasicValues[Basic::PvVoltage] = QStringLiteral("100");
    f.BasicValues[Basic::PvCurrent] = QStringLiteral("1");
    f.BasicValues[Basic::BatteryVoltage] = QStringLiteral("50");
    f.PcmConnected = true;
    f.PcmValues[Pcm::ChargingPower] = QStringLiteral("450");
    f.ComputeEnergy();
    EXPECT_DOUBLE_EQ(f.Maxima.MAXPower, 500);
    EXPECT_DOUBLE_EQ(f.Maxima.MAXPVvoltage, 100);
    EXPECT_DOUBLE_EQ(f.Maxima.MAXPVcurrent, 1);
}
