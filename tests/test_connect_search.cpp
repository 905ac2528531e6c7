// Connect clicks, command clicks and the old polling thread while a search
// (the connect search or the "PCM60" button's) runs.
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

#include "core/form1.h"
#include "link/comm.h"
#include "link/port_table.h"
#include "link/gui_call_queue.h"
#include "link/read_plot.h"
#include "link/usb_bus.h"
#include "support/connect_fixture.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/sim_inverter.h"
#include "support/test_env.h"

namespace {

// A watch whose stall watchdog has given up: its reconnect is due.
LinkWatch stallReconnectDue()
{
    LinkWatch watch;
    LinkHeartbeat::Sample hung;
    hung.state = LinkHeartbeat::State::Exchange;
    for (int t = 0; !watch.stallReconnectPending() && t < 100; ++t) watch.tick(t * 1000, hung, 1000, true);
    return watch;
}

class SearchClicks : public ConnectFormTest {
protected:
    void makeForm(const QString& ports)
    {
        ConnectFormTest::makeForm(ports);
        form->Dati.ComPort = QStringLiteral("COM5");
        form->Dati.ComPortIndex = 5;
    }
    bool settled(int ms = 30000)
    {
        return waitUntil(
            [&] { return !form->PortSearchRunning() && form->Connect1.Enabled && form->QueuedConnectClicks.empty(); },
            ms);
    }
};

} // namespace

TEST_F(SearchClicks, TheOldParkedThreadNeverUsesTheLinkTheSearchProbes)
{
    SimInverter sim;
    ASSERT_TRUE(sim.ok());
    makeForm(QStringLiteral("COM5=%1").arg(sim.slavePath()));
    form->Connect1Click();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(form->IsInverterConnected());
    ASSERT_TRUE(waitUntil([&] { return form->PollThread && form->PollThread->RoundCount >= 1; }));

    // Read on request, then disconnect: the old thread parks.
    form->SetReqByWebChecked(true);
    form->Connect1Click();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(waitUntil([&] { return form->PollThread && form->PollThread->Suspended(); }));

    // A search that needs a few attempts, woken at from every side meanwhile.
    sim.injectFault(SimInverter::Fault::Silence, 3, "QID");
    sim.clearCommands();
    form->Connect1Click();
    EXPECT_EQ(form->linkState(), TForm1::LinkState::Searching);
    EXPECT_FALSE(form->IsInverterConnected());   // the link is the search's now
    while (form->PortSearchRunning()) {
        form->WakePollThreadForWeb();
        form->SetReqByWebChecked(false);
        form->SetReqByWebChecked(true);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    form->SetReqByWebChecked(false);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(form->IsInverterConnected());
    ASSERT_TRUE(waitUntil([&] { return sim.commands().contains("QPIGS"); }))
        << log().join('\n').toStdString() << "\n" << QByteArrayList(sim.commands()).join(',').toStdString();
    const QList<QByteArray> sent = sim.commands();
    // Four probes, and polling only after them.
    EXPECT_EQ(sent.mid(0, 4), (QList<QByteArray>{"QID", "QID", "QID", "QID"}));
    EXPECT_EQ(sent.at(4), QByteArray("QPIGS"));
    EXPECT_EQ(form->BasicValues[Basic::AcVoltage], QStringLiteral("230.0"));
}

TEST_F(SearchClicks, AClickAndAReconnectDuringAChargerSearchRunWhenItEnds)
{
    SimInverter sim;
    PtyPair silent;   // the charger search's slow port
    ASSERT_TRUE(sim.ok() && silent.ok());
    makeForm(QStringLiteral("COM5=%1,COM6=%2").arg(sim.slavePath(), silent.slavePath()));
    form->Connect1Click();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(form->IsInverterConnected());

    // While polling runs, "PCM60" only asks the polling thread (which owns the
    // charger's port), so a disconnect meanwhile does not wait for a search.
    form->Dati.EnablePCM = true;
    form->PCMClick();
    EXPECT_FALSE(form->PortSearchRunning());
    form->Connect1Click();
    ASSERT_TRUE(settled()) << log().join('\n').toStdString();
    EXPECT_EQ(form->linkState(), TForm1::LinkState::Idle);

    // The reconnect five seconds later, again during a charger search: logged
    // only once it has run, and it connects.
    form->Watch = stallReconnectDue();
    form->PCMClick();
    ASSERT_TRUE(form->PortSearchRunning());
    form->TimerConnectTimer();
    EXPECT_FALSE(log().contains(QStringLiteral("AutoReconnect executed (Thread stop).")));
    EXPECT_EQ(form->linkState(), TForm1::LinkState::Idle);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(log().contains(QStringLiteral("AutoReconnect executed (Thread stop).")));
    EXPECT_FALSE(form->Watch.stallReconnectPending());
    EXPECT_TRUE(form->IsInverterConnected());
    ASSERT_TRUE(waitUntil([&] { return form->PollThread && form->PollThread->RoundCount >= 1; }));
}

TEST_F(SearchClicks, AReconnectDuringAUsersConnectNeitherDisconnectsNorClaimsToHaveRun)
{
    SimInverter sim;
    ASSERT_TRUE(sim.ok());
    makeForm(QStringLiteral("COM5=%1").arg(sim.slavePath()));
    sim.injectFault(SimInverter::Fault::Silence, 2, "QID");
    form->Watch = stallReconnectDue();   // a watchdog disconnected; its reconnect is due
    form->Connect1Click();   // the user is quicker
    ASSERT_TRUE(form->PortSearchRunning());
    form->TimerConnectTimer();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(form->IsInverterConnected());
    EXPECT_FALSE(log().contains(QStringLiteral("AutoReconnect executed (Thread stop).")));
    EXPECT_FALSE(form->Watch.stallReconnectPending());
}

TEST_F(SearchClicks, AFailedSearchDropsTheRequestsClickedDuringIt)
{
    PtyPair silent;
    ASSERT_TRUE(silent.ok());
    makeForm(QStringLiteral("COM5=%1").arg(silent.slavePath()));
    form->Connect1Click();
    ASSERT_TRUE(form->PortSearchRunning());
    form->Button5Click();   // set SBU
    form->Button8Click();   // Status
    form->Button1Click();   // Check
    form->Button9Click();   // Force ON
    EXPECT_TRUE(form->RequestSetSbu && form->RequestStatus && form->RequestCheck && form->RequestForceOn);
    EXPECT_FALSE(form->Button5.Enabled);
    EXPECT_TRUE(fp.prompt.boxes.empty());   // queued, not refused
    ASSERT_TRUE(settled());
    EXPECT_EQ(form->linkState(), TForm1::LinkState::Idle);
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Connect"));
    EXPECT_FALSE(form->RequestSetSbu || form->RequestStatus || form->RequestCheck || form->RequestForceOn);
    for (TButton* b : {&form->Button5, &form->Button8, &form->Button1, &form->Connect1}) EXPECT_TRUE(b->Enabled);
}

TEST_F(SearchClicks, AnotherJobCannotStartBeforeTheSearchsDoneHasRun)
{
    makeForm(QString());   // no port at all: the search ends at once
    form->Dati.EnablePCM = true;
    form->Connect1Click();
    // Serve the search's calls, but run no posted event: its end notice waits.
    for (int i = 0; i < 50; ++i) form->MainThreadCalls.serveFor(10);
    EXPECT_TRUE(log().contains(QStringLiteral("Usable USB Port not found in system.")));
    form->PCMClick();   // would once have started and dropped the notice
    EXPECT_TRUE(form->PCM.Enabled);
    EXPECT_FALSE(form->Connect1.Enabled);
    ASSERT_TRUE(settled(5000));
    EXPECT_TRUE(form->Connect1.Enabled);
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Connect"));
}

TEST(LinkStateCaptions, OneRowPerStateAndTheSetterIsTheOnlyWriter)
{
    FakePlatform fp;
    TForm1 form(fp.platform());
    EXPECT_EQ(form.linkState(), TForm1::LinkState::Idle);
    EXPECT_EQ(form.Connect1.Caption, QStringLiteral("Connect"));
    std::vector<TForm1::LinkState> seen;
    QObject::connect(&form, &TForm1::linkStateChanged, [&](TForm1::LinkState s) { seen.push_back(s); });
    const struct {
        TForm1::LinkState state;
        const char* caption;
        bool inverter;
    } rows[] = {
        {TForm1::LinkState::Searching, "Disconnect", false},
        {TForm1::LinkState::Inverter, "Disconnect", true},
        {TForm1::LinkState::ChargerOnly, "PCM dis.", false},
        {TForm1::LinkState::Idle, "Connect", false},
    };
    for (const auto& r : rows) {
        form.SetLinkState(r.state);
        EXPECT_EQ(form.Connect1.Caption, QString::fromLatin1(r.caption));
        EXPECT_EQ(form.IsInverterConnected(), r.inverter);
    }
    form.SetLinkState(TForm1::LinkState::Idle);   // no change, no signal
    EXPECT_EQ(seen, (std::vector<TForm1::LinkState>{TForm1::LinkState::Searching, TForm1::LinkState::Inverter,
                                                     TForm1::LinkState::ChargerOnly, TForm1::LinkState::Idle}));
}
