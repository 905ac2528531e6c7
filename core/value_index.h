#pragma once

// Names for the positions of the inverter's and the charger's value texts, so
// that code says which value it reads instead of a bare number. Unscoped
// enums inside a namespace: they index the arrays directly and read as
// Basic::BatteryVoltage or Pcm::ChargingCurrent.

namespace Basic {
// BasicValues, and SampleSums for all but the last.
enum Value : int {
    AcVoltage,              // AC input voltage
    AcFrequency,            // AC input frequency
    PvVoltage,              // PV input voltage
    PvCurrent,              // PV input current
    BatteryVoltage,
    BatteryCapacity,
    ChargingCurrent,        // battery charging current
    DischargeCurrent,       // battery discharge current
    OutputFrequency,
    OutputVoltage,
    ApparentPower,          // output apparent power
    ActivePower,            // output active power
    LoadPercent,
    HeatSinkTemperature,
    BusVoltage,
    ChargerBatteryVoltage,  // battery voltage from the solar charger: shown nowhere, never summed
    Count,
    SummedCount = ChargerBatteryVoltage   // the values that are summed, shown and recorded
};
} // namespace Basic

namespace Pcm {
// PcmValues and PcmSums.
enum Value : int {
    PvVoltage,
    BatteryVoltage,
    ChargingCurrent,
    Field4,                 // reply fields 4 and 5: stored and summed, not shown
    Field5,
    ChargingPower,
    Temperature,
    Count
};
} // namespace Pcm
