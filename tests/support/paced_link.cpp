/*
 * Sets up the paced test rigs: a scripted inverter whose line time passes on the fake clock,
 * attached to a new form that is put straight into the inverter link state with reconnecting and
 * its timer on, and a second paced scripted device on that form's charger link.
 */
#include "support/paced_link.h"

#include "link/comm.h"
#include "support/sim_charger.h"

void openPacedInverter(FakePlatform& fp, std::unique_ptr<ScriptedInverter>& inverter, std::unique_ptr<TForm1>& form)
{
    inverter = std::make_unique<ScriptedInverter>();
    inverter->paceOn(&fp.clock);
    form = std::make_unique<TForm1>(fp.platform());
    form->FormCreate();
    form->Memo1.clear();
    form->InverterLink->Attach(inverter->backend());
    form->SetLinkState(TForm1::LinkState::Inverter);
    form->DisconnectRequested = false;
    form->Dati.AutoReConnect = true;
    form->Timer->setEnabled(true);
}

void attachPacedCharger(FakePlatform& fp, TForm1& form, std::unique_ptr<ScriptedInverter>& charger)
{
    charger = std::make_unique<ScriptedInverter>();
    // Only the status query gets the charger's reply; every other command keeps the default
    // replies of the scripted device.
    charger->setReply("QPIGS", SimCharger::kStatus);
    charger->paceOn(&fp.clock);
    form.PcmLink->Attach(charger->backend());
    form.PcmConnected = true;
}
