#include "settings/label_defaults.h"

void SetBasicLabelDefaults(TDati& d)
{
    d.AcVoltage = QStringLiteral("AC Voltage");
    d.AcFrequency = QStringLiteral("AC Frequency");
    d.PvInputVoltage = QStringLiteral("PV Input Voltage");
    // The button's text differs from a fresh file's "PV Input Current".
    d.PvInputCorrent = QStringLiteral("PV Input Corrent");
    d.BatteryVoltage = QStringLiteral("Battery Voltage");
    d.BatteryCapacity = QStringLiteral("Battery Capacity");
    d.ChargingCurrent = QStringLiteral("Charging Current");
    d.DischargeCurrent = QStringLiteral("Discharge Current");
    d.OutputFrequency = QStringLiteral("Output Frequency");
    d.OutputVoltage = QStringLiteral("Output Voltage");
    d.OutputApparentPower = QStringLiteral("Output Apparent Power");
    d.OutputActivePower = QStringLiteral("Output Active Power");
    d.LoadPercent = QStringLiteral("Load Percent");
    d.InverterHeatSinkTemperature = QStringLiteral("Inverter HS Temperature");
    d.BusVoltage = QStringLiteral("Bus Voltage");
}

void SetComputedLabelDefaults(TDati& d)
{
    d.Aux1 = QStringLiteral("Solar Energy (24h)");
    d.Aux2 = QStringLiteral("Solar Power");
    d.Aux3 = QStringLiteral("Line Energy (app)");
    d.Aux4 = QStringLiteral("Line Energy (act)");
    d.Aux5 = QStringLiteral("[A]Full Solar Energy");
    d.Aux6 = QStringLiteral("[B]Full Line Energy");
    d.Aux7 = QStringLiteral("Batt. IN En. (24h)");
    d.Aux8 = QStringLiteral("Batt. OUT En. (24h)");
    d.Aux9 = QStringLiteral("LOAD En. (24h)");
    for (QString TDati::*unit : {&TDati::UnitAux1, &TDati::UnitAux3, &TDati::UnitAux4, &TDati::UnitAux5,
                                 &TDati::UnitAux6, &TDati::UnitAux7, &TDati::UnitAux8, &TDati::UnitAux9})
        d.*unit = QStringLiteral("kWh");
    d.UnitAux2 = QStringLiteral("W");
}
