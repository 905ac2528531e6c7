/*
 * Builds the title rows of the Basic and Computed lists from the value names in the settings. Each
 * function copies the names into Values in a fixed column order and leaves Time and Day empty.
 */
#include "records/list_labels.h"

#include "settings/dati.h"

VAR basicLabels(const TDati& d)
{
    VAR v;
    // This order is the column order. The list puts "date" in column 0, so labels[i] lands in
    // column i + 1.
    const QString labels[Basic::SummedCount] = {d.AcVoltage,       d.AcFrequency,        d.PvInputVoltage,    d.PvInputCorrent,
                                d.BatteryVoltage,  d.BatteryCapacity,    d.ChargingCurrent,   d.DischargeCurrent,
                                d.OutputFrequency, d.OutputVoltage,      d.OutputApparentPower, d.OutputActivePower,
                                d.LoadPercent,     d.InverterHeatSinkTemperature, d.BusVoltage};
    for (int i = 0; i < Basic::SummedCount; ++i) v.Values[i] = labels[i];
    return v;
}

VAR_COMP computedLabels(const TDati& d)
{
    VAR_COMP v;
    // Nine names fill every slot of VAR_COMP::Values.
    const QString labels[9] = {d.Aux1, d.Aux2, d.Aux3, d.Aux4, d.Aux5, d.Aux6, d.Aux7, d.Aux8, d.Aux9};
    for (int i = 0; i < 9; ++i) v.Values[i] = labels[i];
    return v;
}
