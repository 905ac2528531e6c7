#include "support/link_fixture.h"

#include "link/comm.h"
#include "link/port_table.h"

namespace {

// What a successful connect leaves behind, without the search.
void prepareConnectedForm(TForm1& form, FakePlatform& fp)
{
    form.SetLinkState(TForm1::LinkState::Inverter);
    form.DisconnectRequested = false;
    form.VerboseLog = true;
    form.Timer1->setInterval(1000);
    form.LastReadTicks = double(fp.clock.tickMs());   // as a start of polling sets it
}

} // namespace

void LinkFixture::SetUp()
{
    TempDirTest::SetUp();
    sim = std::make_unique<SimInverter>();
    ASSERT_TRUE(sim->ok());
    port_table::SetTable({{5, sim->slavePath()}});
    form = std::make_unique<TForm1>(fp.platform());
    form->InverterLink->SetQuietTimes(kQuietMs, kQuietMs);
    form->InverterLink->Open(QStringLiteral("COM5"), 2400, 8);
    ASSERT_EQ(form->InverterLink->LastError(), 0u);
    prepareConnectedForm(*form, fp);
}

void LinkFixture::TearDown()
{
    if (form) form->StopPollThread();
    form.reset();
    sim.reset();
    port_table::ClearTable();
    TempDirTest::TearDown();
}

void ScriptedLinkFixture::SetUp()
{
    TempDirTest::SetUp();
    sim = std::make_unique<ScriptedInverter>();
    form = std::make_unique<TForm1>(fp.platform());
    form->InverterLink->SetQuietTimes(kQuietMs, kQuietMs);
    form->InverterLink->Attach(sim->backend());
    ASSERT_TRUE(form->InverterLink->IsOpen());
    prepareConnectedForm(*form, fp);
}

void ScriptedLinkFixture::TearDown()
{
    if (form) form->StopPollThread();
    form.reset();   // the link's backend refers to the device
    sim.reset();
    TempDirTest::TearDown();
}
