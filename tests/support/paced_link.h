#pragma once
#include <memory>

#include "core/form1.h"
#include "support/fakes.h"
#include "support/scripted_device.h"

// The main form on a scripted inverter that answers at the 2400-baud pace of
// the fake clock (the real quiet times), connected as far as its link can
// tell, its supervisor running and reconnecting when a watchdog acts.
void openPacedInverter(FakePlatform& fp, std::unique_ptr<ScriptedInverter>& inverter, std::unique_ptr<TForm1>& form);

// A charger polled in every cycle, on a line of the same pace.
void attachPacedCharger(FakePlatform& fp, TForm1& form, std::unique_ptr<ScriptedInverter>& charger);
