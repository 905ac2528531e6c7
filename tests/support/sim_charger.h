#pragma once
#include "support/sim_inverter.h"

// A simulated PCM60X charger: the inverter simulator's line, pace and fault
// injection with the charger's replies. It answers "QPI" with protocol id 34
// and "QPIGS" with the charger's own field layout; the inverter's other
// queries and commands get "(NAK".
class SimCharger : public SimInverter {
public:
    // PV voltage 85.3 V, battery 53.20 V, charging current 8.50 A, fields 4
    // and 5, charging power 452 W, temperature 32 C, then a status field.
    static constexpr const char* kStatus = "085.3 53.20 08.50 04.20 04.30 00452 032 00000000";
    SimCharger();
};
