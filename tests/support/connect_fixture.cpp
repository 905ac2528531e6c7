/*
 * Builds a main form over the fake platform whose port list comes from a "COMn=path" string set as
 * the process-wide port table. TearDown destroys the form before clearing that table.
 */
#include "support/connect_fixture.h"

#include <gtest/gtest.h>

#include "link/comm.h"
#include "link/port_table.h"

void ConnectFormTest::makeForm(const QString& ports, std::shared_ptr<UsbBus> usb)
{
    port_table::SetTable(port_table::parse(ports));
    form = std::make_unique<TForm1>(fp.platform());
    form->InverterLink->SetQuietTimes(kQuiet, kQuiet);
    form->PcmLink->SetQuietTimes(kQuiet, kQuiet);
    form->UsbDevices = std::move(usb);
    form->Dati.MeasTime = 0;
    form->Timer1->setInterval(1000);
    form->Dati.AutoSearch = false;
    form->Dati.EnablePCM = false;
    form->Dati.ConditionArmed = false;
}

void ConnectFormTest::TearDown()
{
    form.reset();
    port_table::ClearTable();
    TempDirTest::TearDown();
}

void ConnectFormTest::clickAndWait()
{
    form->Connect1Click();
    // Waits up to 30 s. On timeout ASSERT_TRUE records a fatal failure but returns only from this
    // helper.
    ASSERT_TRUE(waitUntil([&] { return !form->PortSearchRunning() && form->Connect1.Enabled; }, 30000));
}
