// One integration step of the day's energies and the running totals, run after
// each polling cycle's status and mode transactions.
#include "core/form1.h"
#include "records/csv_file.h"

namespace {

// Energies are kept in kWh: a reading interval in seconds becomes hours, and a power in watts
// becomes kilowatts.
constexpr double kSecondsPerHour = 3600.0;
constexpr double kWattsPerKilowatt = 1000.0;

// A value text as a number; a text that is not one counts as 0.
double valueOf(const QString& text)
{
    // A field that does not parse adds nothing to the step's energy rather than stopping the step.
    double v = 0;
    return csv::toNumber(text, &v) ? v : 0.0;
}

// Keeps a running maximum: it only ever grows, and an equal value leaves it as it is.
void raise(double& maximum, double value)
{
    if (value > maximum) maximum = value;
}

} // namespace

void TForm1::ComputeEnergy()
{
    // Without valid main values the interval is dropped, and no energy is integrated for it.
    if (!MainValuesValid) return;

    double pvCurrent = valueOf(BasicValues[Basic::PvCurrent]);
    double batteryVoltage = valueOf(BasicValues[Basic::BatteryVoltage]);
    const double pvVoltage = valueOf(BasicValues[Basic::PvVoltage]);
    const double apparentPower = valueOf(BasicValues[Basic::ApparentPower]);
    const double activePower = valueOf(BasicValues[Basic::ActivePower]);
    double chargeCurrent = valueOf(BasicValues[Basic::ChargingCurrent]);
    double dischargeCurrent = valueOf(BasicValues[Basic::DischargeCurrent]);

    // Negative readings are clamped to 0 so they can never take energy away; ReadInterval is a
    // member, so its clamp persists.
    if (batteryVoltage < 0) batteryVoltage = 0;
    if (pvCurrent < 0) pvCurrent = 0;
    if (ReadInterval < 0) ReadInterval = 0;
    if (chargeCurrent < 0) chargeCurrent = 0;
    if (dischargeCurrent < 0) dischargeCurrent = 0;

    raise(Maxima.MAXINBatCurr, chargeCurrent);
    raise(Maxima.MAXOUTBatCurr, dischargeCurrent);

    // With one PV input its current flows at the battery voltage.
    if (SecondPvPresent)
        SolarPower = pvCurrent * pvVoltage + SecondPvCurrent * SecondPvVoltage;
    else
        SolarPower = pvCurrent * batteryVoltage;

    // Both inputs together, in single precision as the inverter reports them.
    const float voltageTotal = float(pvVoltage) + float(SecondPvVoltage);
    const float currentTotal = float(pvCurrent) + float(SecondPvCurrent);
    // SolarPower was already computed from the first input's own values; from here on the PV
    // fields hold both inputs' totals, with one decimal.
    BasicValues[Basic::PvVoltage] = csv::fixed(voltageTotal, 1);
    BasicValues[Basic::PvCurrent] = csv::fixed(currentTotal, 1);
    raise(Maxima.MAXPVvoltage, voltageTotal);
    raise(Maxima.MAXPVcurrent, currentTotal);
    // Only the second input's voltage and current are added here, on top of what the sums already
    // hold under these keys.
    SampleSums[Basic::PvVoltage] += SecondPvVoltage;
    SampleSums[Basic::PvCurrent] += SecondPvCurrent;

    if (PcmConnected) {
        double pcmPower = 0;
        // A PCM power that does not parse adds nothing; it is logged only when the log is verbose.
        if (csv::toNumber(PcmValues[Pcm::ChargingPower], &pcmPower))
            SolarPower += pcmPower;
        else if (VerboseLog)
            LogEvent(QStringLiteral("Error in conversion of PCM60 power."));
    }

    // For example, a 10 s interval at 720 W gives 10/3600 h × 720 W / 1000 = 0.002 kWh.
    const double hours = ReadInterval / kSecondsPerHour;
    const double solarStep = hours * SolarPower / kWattsPerKilowatt;
    SolarEnergy24h += solarStep;
    TotalSolarEnergy += solarStep;
    BatteryInEnergy24h += chargeCurrent * batteryVoltage * hours / kWattsPerKilowatt;
    BatteryOutEnergy24h += dischargeCurrent * batteryVoltage * hours / kWattsPerKilowatt;
    // Load energy counts active power in every mode.
    LoadEnergy24h += hours * activePower / kWattsPerKilowatt;
    Dati.FullSolarEnergy = TotalSolarEnergy;

    raise(Maxima.MAXPower, SolarPower);

    // Line energies are counted only when the mode text is exactly this string or Test is checked,
    // so in bypass the same active power also adds to the load energy.
    if (ModeText == "Line (bypass)" || Test.Checked) {
        LineEnergyApp += hours * apparentPower / kWattsPerKilowatt;
        const double lineStep = hours * activePower / kWattsPerKilowatt;
        LineEnergyAct += lineStep;
        TotalLineEnergy += lineStep;
        Dati.FullLineEnergy = TotalLineEnergy;
    }
}
