// Connect clicks, command clicks and the old polling thread while a search
// (the connect search or the "PCM60" button's) runs.
#include <QCoreApplication>
#include <algorithm>
#include <cctype>
#include <string>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

#include "core/form1.h"
#include "link/comm.h"
#include "link/port_table.h"
#include "link/protocol.h"
#include "link/gui_call_queue.h"
#include "link/read_plot.h"
#include "link/usb_bus.h"
#include "support/connect_fixture.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/sim_charger.h"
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
        form->Dati.ComPortIndex = QStringLiteral("5");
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

// A disconnect while the polling thread searches for the charger (a web
// "PCM") stops the search's probes: no try goes out after it, and the event
// log and the browser are told that the search was stopped, not that nothing
// was sent.
TEST_F(SearchClicks, ADisconnectStopsThePollingThreadsChargerSearchAndSaysSo)
{
    SimInverter sim;
    PtyPair silent;   // the charger search's port, where nothing answers
    ASSERT_TRUE(sim.ok() && silent.ok());
    makeForm(QStringLiteral("COM5=%1,COM6=%2").arg(sim.slavePath(), silent.slavePath()));
    form->Dati.EnablePCM = false;   // the connect itself looks for no charger
    form->Connect1Click();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(form->IsInverterConnected());

    form->Dati.EnablePCM = true;
    form->Dati.MainPassword = QStringLiteral("pw");
    form->RunWebCommand("#PCM*pw$", fp.clock.now());
    EXPECT_FALSE(form->PortSearchRunning());   // the polling thread serves it
    // The first probe is on the line: then the disconnect.
    QByteArray first;
    ASSERT_TRUE(waitUntil([&] {
        first += silent.receive(1);
        return first.size() >= protocol::buildFrame("QPI").size();
    }, 30000));
    ASSERT_TRUE(first.startsWith("QPI")) << first.toStdString();
    form->Connect1Click();
    ASSERT_TRUE(waitUntil([&] { return form->PCM.Enabled && !form->RequestPcmConnect; }, 30000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(form->linkState(), TForm1::LinkState::Idle);

    const QString stopped = QStringLiteral("PCM60X search stopped by the disconnect.");
    const QStringList l = log();
    EXPECT_EQ(l.count(stopped), 1) << l.join('\n').toStdString();
    EXPECT_EQ(l.filter(QStringLiteral("not sent")), QStringList());
    EXPECT_EQ(l.filter(QStringLiteral("Attempt n. 2/3")), QStringList());
    EXPECT_EQ(l.filter(QStringLiteral("Found but PCM60X")), QStringList());
    EXPECT_EQ(form->WebMessage, stopped);
    EXPECT_FALSE(form->PcmConnected);
    EXPECT_FALSE(form->PcmLink->IsOpen());
    // Nothing followed the first probe: the search has ended and its link is closed.
    EXPECT_EQ(silent.receive(1), QByteArray());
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

// A Disconnect within a force's 8 s: the click returns before the restore
// goes out, the window says the disconnect is under way and its button waits;
// a click that comes meanwhile (from the web or a script: the button is
// disabled) runs when the disconnect has ended, on the state it finds. The
// restore goes out once, before the link closes.
TEST_F(SearchClicks, AClickDuringADisconnectsRestoreRunsWhenItEnds)
{
    SimInverter sim;
    ASSERT_TRUE(sim.ok());
    makeForm(QStringLiteral("COM5=%1").arg(sim.slavePath()));
    form->Connect1Click();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(waitUntil([&] { return form->Forced.mayForce(form->SerialNumber); }));
    form->Button9Click();
    ASSERT_TRUE(waitUntil([&] { return sim.commands().contains("PBDV48.0"); }));
    form->Connect1Click();
    EXPECT_FALSE(sim.commands().contains("PBDV54.0"));
    EXPECT_EQ(form->linkState(), TForm1::LinkState::Inverter);
    EXPECT_EQ(form->Label1.Caption, QStringLiteral("Disconnecting..."));
    EXPECT_FALSE(form->Connect1.Enabled);
    form->Connect1Click();
    EXPECT_EQ(form->QueuedConnectClicks.size(), 1u);
    ASSERT_TRUE(settled()) << log().join('\n').toStdString();
    EXPECT_TRUE(form->IsInverterConnected());   // the second click connected again
    ASSERT_TRUE(waitUntil([&] { return form->PollThread && form->PollThread->RoundCount >= 2; }));
    QList<QByteArray> thresholds;
    for (const QByteArray& c : sim.commands())
        if (c.startsWith("PBDV") || c == "QID") thresholds.append(c);
    // The search's probe follows the restore: it went out before the close.
    EXPECT_EQ(thresholds.mid(thresholds.indexOf("PBDV48.0")), (QList<QByteArray>{"PBDV48.0", "PBDV54.0", "QID"}));
    EXPECT_EQ(log().count(QStringLiteral("ON TH Restored [54.0]")), 1);
    EXPECT_FALSE(form->Forced.anyForced());
}

namespace {

// A request asked for while the connect search runs: a button of the window,
// or a web command, which runs the button's handler.
struct SearchRequest {
    const char* name;
    const char* web;   // the web command; null: the button itself
    void (TForm1::*click)();
    TButton TForm1::*button;
    const char* frame;     // what goes out once the inverter is found
    const char* served;    // the start of the line its serve logs, if any
    const char* dropped;   // the line when the search finds nothing
};

const SearchRequest kSearchRequests[] = {
    {"set SBU", nullptr, &TForm1::Button5Click, &TForm1::Button5, "POP02", "SBU source priority successfully set.",
     "SBU priority not sent: no inverter found."},
    {"set SOL", nullptr, &TForm1::Button6Click, &TForm1::Button6, "POP01", "Solar source priority successfully set.",
     "Solar priority not sent: no inverter found."},
    {"set UTI", nullptr, &TForm1::Button7Click, &TForm1::Button7, "POP00", "Utility source priority successfully set.",
     "Utility priority not sent: no inverter found."},
    {"Status", nullptr, &TForm1::Button8Click, &TForm1::Button8, "QPIRI", nullptr, "Status not sent: no inverter found."},
    {"Check", nullptr, &TForm1::Button1Click, &TForm1::Button1, "QID", "Inverter connected on port",
     "Link check not sent: no inverter found."},
    {"Protocol", nullptr, &TForm1::GetPRClick, &TForm1::GetPR, "QPI", "Protocol found:",
     "Protocol query not sent: no inverter found."},
    {"Force ON", nullptr, &TForm1::Button9Click, &TForm1::Button9, "PBDV48.0", "Force ON executed.",
     "Force ON not sent: no inverter found."},
    {"ForceOFF", nullptr, &TForm1::Button10Click, &TForm1::Button10, "PBCV51.0", "Force OFF executed.",
     "Force OFF not sent: no inverter found."},
    {"web ON", "ON", &TForm1::Button9Click, &TForm1::Button9, "PBDV48.0", "Force ON executed.",
     "Force ON not sent: no inverter found."},
    {"web OFF", "OFF", &TForm1::Button10Click, &TForm1::Button10, "PBCV51.0", "Force OFF executed.",
     "Force OFF not sent: no inverter found."},
    {"web SBU", "SBU", &TForm1::Button5Click, &TForm1::Button5, "POP02", "SBU source priority successfully set.",
     "SBU priority not sent: no inverter found."},
    {"web SOL", "SOL", &TForm1::Button6Click, &TForm1::Button6, "POP01", "Solar source priority successfully set.",
     "Solar priority not sent: no inverter found."},
    {"web UTI", "UTI", &TForm1::Button7Click, &TForm1::Button7, "POP00", "Utility source priority successfully set.",
     "Utility priority not sent: no inverter found."},
};

class SearchRequests : public SearchClicks {
protected:
    // Connect, and the request while the search runs: the search's end
    // waits for the event loop, so it cannot end before the request is in.
    void connectAndAsk(const SearchRequest& r)
    {
        form->Dati.MainPassword = QStringLiteral("pw");
        form->Connect1Click();
        ASSERT_EQ(form->linkState(), TForm1::LinkState::Searching);
        if (r.web)
            form->RunWebCommand("#" + QByteArray(r.web) + "*pw$", fp.clock.now());
        else
            (form.get()->*r.click)();
        EXPECT_FALSE((form.get()->*r.button).Enabled);   // it shows that the request waits
        EXPECT_TRUE(fp.prompt.boxes.empty());             // queued, not refused
    }
    bool buttonBack(const SearchRequest& r) const { return (form.get()->*r.button).Enabled; }
    int linesStarting(const QString& start) const
    {
        int n = 0;
        for (const QString& line : log()) n += line.startsWith(start);
        return n;
    }
};

// How often the frame went out after the search's probe, a "QID" the
// inverter answers.
int sentWhilePolling(const SimInverter& sim, const QByteArray& frame)
{
    const QList<QByteArray> sent = sim.commands();
    const qsizetype probe = sent.indexOf("QID");
    return probe < 0 ? 0 : int(std::count(sent.begin() + probe + 1, sent.end(), frame));
}

} // namespace

namespace {

void PrintTo(const SearchRequest& r, std::ostream* os) { *os << r.name; }

// One row a test, so that the rows' polling cycles at the line's real pace
// run side by side.
class SearchRequestRows : public SearchRequests, public ::testing::WithParamInterface<SearchRequest> {};

std::string rowName(const ::testing::TestParamInfo<SearchRequest>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(EachRequest, SearchRequestRows, ::testing::ValuesIn(kSearchRequests), rowName);

TEST_P(SearchRequestRows, ARequestAskedDuringASearchThatFindsTheInverterIsSentThenOnce)
{
    const SearchRequest& r = GetParam();
    SimInverter sim;
    ASSERT_TRUE(sim.ok());
    makeForm(QStringLiteral("COM5=%1").arg(sim.slavePath()));
    connectAndAsk(r);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(form->IsInverterConnected()) << log().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return buttonBack(r) && sentWhilePolling(sim, r.frame) > 0; }, 60000))
        << log().join('\n').toStdString() << "\n" << QByteArrayList(sim.commands()).join(',').toStdString();
    // A whole polling cycle later it has still gone out once.
    const qsizetype then = sim.commands().size();
    ASSERT_TRUE(waitUntil([&] { return sim.commands().mid(then).count("QMOD") >= 2; }, 60000));
    EXPECT_EQ(sentWhilePolling(sim, r.frame), 1) << QByteArrayList(sim.commands()).join(',').toStdString();
    if (r.served) {
        EXPECT_EQ(linesStarting(QLatin1String(r.served)), 1) << log().join('\n').toStdString();
    }
    if (r.web) {   // the browser gets the served line
        EXPECT_TRUE(form->WebMessage.startsWith(QLatin1String(r.served))) << form->WebMessage.toStdString();
    }
    EXPECT_EQ(linesStarting(QLatin1String(r.dropped)), 0);
    form.reset();   // before its inverter goes
}

TEST_F(SearchRequests, ARequestAskedDuringASearchThatFindsNothingIsAnswered)
{
    for (const SearchRequest& r : kSearchRequests) {
        SCOPED_TRACE(r.name);
        makeForm(QString());   // no port at all: the search finds nothing
        connectAndAsk(r);
        ASSERT_TRUE(settled());
        EXPECT_EQ(form->linkState(), TForm1::LinkState::Idle);
        EXPECT_EQ(log().count(QLatin1String(r.dropped)), 1) << log().join('\n').toStdString();
        EXPECT_TRUE(buttonBack(r));
        // The browser that waits for it gets the same line.
        EXPECT_EQ(form->WebMessage, r.web ? QLatin1String(r.dropped) : QString());
        for (const PendingRequest* q : {&form->RequestSetSbu, &form->RequestSetSol, &form->RequestSetUti,
                                        &form->RequestStatus, &form->RequestCheck, &form->RequestProtocol,
                                        &form->RequestForceOn, &form->RequestForceOff})
            EXPECT_FALSE(*q);   // nothing left for a later connection
        form.reset();
    }
}

TEST_F(SearchRequests, ARequestAskedDuringASearchThatFindsOnlyTheChargerIsAnswered)
{
    // No inverter to send it to: each one says so, in the event log and to
    // the browser that waits for it; the charger's thread never tries it.
    SimCharger charger;
    ASSERT_TRUE(charger.ok());
    for (const SearchRequest& r : kSearchRequests) {
        SCOPED_TRACE(r.name);
        makeForm(QStringLiteral("COM3=%1").arg(charger.slavePath()));
        form->Dati.EnablePCM = true;
        connectAndAsk(r);
        ASSERT_TRUE(settled());
        ASSERT_EQ(form->linkState(), TForm1::LinkState::ChargerOnly) << log().join('\n').toStdString();
        const QString line = QString::fromLatin1(r.dropped).replace(QStringLiteral("no inverter found."),
                                                                     QStringLiteral("only the PCM60X charger is connected."));
        EXPECT_EQ(log().count(line), 1) << log().join('\n').toStdString();
        EXPECT_TRUE(buttonBack(r));
        EXPECT_EQ(form->WebMessage, r.web ? line : QString());
        // Never served (the charger's probe logs its own "Protocol found:34").
        if (r.served) EXPECT_EQ(linesStarting(QLatin1String(r.served)), r.frame == QByteArray("QPI") ? 1 : 0);
        form.reset();
    }
    // The charger's own connection its thread serves, and the browser gets
    // its outcome.
    makeForm(QStringLiteral("COM3=%1").arg(charger.slavePath()));
    form->Dati.EnablePCM = true;
    form->Dati.MainPassword = QStringLiteral("pw");
    form->Connect1Click();
    form->RunWebCommand("#PCM*pw$", fp.clock.now());
    EXPECT_FALSE(form->PCM.Enabled);
    ASSERT_TRUE(settled());
    ASSERT_EQ(form->linkState(), TForm1::LinkState::ChargerOnly);
    ASSERT_TRUE(waitUntil([&] { return form->PCM.Enabled && !form->RequestPcmConnect; }, 20000));
    EXPECT_EQ(form->WebMessage, QStringLiteral("PCM60X (OK)"));
    EXPECT_TRUE(form->PcmConnected);
}

TEST_F(SearchClicks, DuringASearchThatFindsNothingEachRequestIsAnsweredOnce)
{
    makeForm(QString());
    form->Connect1Click();
    ASSERT_TRUE(form->PortSearchRunning());
    form->Button9Click();    // Force ON
    form->Button10Click();   // ForceOFF replaces it: its button is back at once
    EXPECT_TRUE(form->Button9.Enabled);
    EXPECT_FALSE(form->Button10.Enabled);
    form->Button5Click();
    form->PCMClick();
    EXPECT_FALSE(form->PCM.Enabled);   // it waits, as every request does
    form->RequestRestoreOn = true;     // a restore stays due with the record, and is not reported
    ASSERT_TRUE(settled());
    QStringList notSent;
    for (const QString& line : log())
        if (line.contains(QLatin1String(" not sent: "))) notSent << line;
    EXPECT_EQ(notSent, (QStringList{QStringLiteral("Force ON not sent: replaced by Force OFF."),
                                    QStringLiteral("Force OFF not sent: no inverter found."),
                                    QStringLiteral("SBU priority not sent: no inverter found."),
                                    QStringLiteral("PCM60X connection not sent: the search connected nothing.")}));
    EXPECT_FALSE(form->RequestForceOff || form->RequestSetSbu || form->RequestPcmConnect || form->RequestRestoreOn);
    for (TButton* b : {&form->Button5, &form->Button9, &form->Button10, &form->PCM, &form->Connect1})
        EXPECT_TRUE(b->Enabled);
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
    EXPECT_FALSE(form->PCM.Enabled);   // it waits for the search
    EXPECT_FALSE(form->Connect1.Enabled);
    ASSERT_TRUE(settled(5000));
    EXPECT_TRUE(form->Connect1.Enabled);
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Connect"));
    EXPECT_TRUE(form->PCM.Enabled);
    EXPECT_EQ(log().count(QStringLiteral("PCM60X connection not sent: the search connected nothing.")), 1);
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
