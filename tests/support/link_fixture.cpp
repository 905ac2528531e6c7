#include "support/link_fixture.h"

#include "link/comm.h"

void LinkFixture::SetUp()
{
    TempDirTest::SetUp();
    sim = std::make_unique<SimInverter>();
    ASSERT_TRUE(sim->ok());
    qputenv("BRACKENMOOR_PORTS", ("COM5=" + sim->slavePath()).toLocal8Bit());
    form = std::make_unique<TForm1>(fp.platform());
    form->InverterLink->SetQuietTimes(kQuietMs, kQuietMs);
    form->InverterLink->Open(QStringLiteral("COM5"), 2400, 8);
    ASSERT_EQ(form->InverterLink->LastError(), 0u);
    form->SetLinkState(TForm1::LinkState::Inverter);
    form->DisconnectRequested = false;
    form->VerboseLog = true;
    form->Timer1->setInterval(1000);
    form->LastReadTicks = double(fp.clock.tickMs());   // as a start of polling sets it
}

void LinkFixture::TearDown()
{
    if (form) form->StopPollThread();
    form.reset();
    sim.reset();
    qunsetenv("BRACKENMOOR_PORTS");
    TempDirTest::TearDown();
}
