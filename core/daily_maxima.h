#pragma once

// The eight maxima of the day: raised by the status transaction and the
// energy step, zeroed at the day change, kept in the settings file's [Max]
// section under these names.
struct DailyMaxima {
    double MAXINBatCurr = 0;
    double MAXOUTBatCurr = 0;
    double MAXPower = 0;
    double MAXOUTPower = 0;
    double MAXPVcurrent = 0;
    double MAXPVvoltage = 0;
    double MAXBattVoltage = 0;
    double MAXInvTemp = 0;
};
