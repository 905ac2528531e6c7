/*
 * Puts the label pages' texts in a TDati back to their defaults by handing lists of TDati member
 * pointers to SetTextDefaults from settings_file.h.
 */
#include "settings/label_defaults.h"

#include "settings/settings_file.h"

void SetBasicLabelDefaults(TDati& d)
{
    using D = TDati;
    // Fourteen of the fifteen basic labels go through SetTextDefaults; the fifteenth,
    // PvInputCorrent, is not in the list and is set by hand below.
    SetTextDefaults(d, {&D::AcVoltage, &D::AcFrequency, &D::PvInputVoltage, &D::BatteryVoltage, &D::BatteryCapacity,
                        &D::ChargingCurrent, &D::DischargeCurrent, &D::OutputFrequency, &D::OutputVoltage,
                        &D::OutputApparentPower, &D::OutputActivePower, &D::LoadPercent,
                        &D::InverterHeatSinkTemperature, &D::BusVoltage});
    // The button's text differs from a fresh file's "PV Input Current".
    d.PvInputCorrent = QStringLiteral("PV Input Corrent");
}

void SetComputedLabelDefaults(TDati& d)
{
    using D = TDati;
    // Eighteen members in one call: Aux1 to Aux9 and their units UnitAux1 to UnitAux9.
    SetTextDefaults(d, {&D::Aux1, &D::Aux2, &D::Aux3, &D::Aux4, &D::Aux5, &D::Aux6, &D::Aux7, &D::Aux8, &D::Aux9,
                        &D::UnitAux1, &D::UnitAux2, &D::UnitAux3, &D::UnitAux4, &D::UnitAux5, &D::UnitAux6,
                        &D::UnitAux7, &D::UnitAux8, &D::UnitAux9});
}
