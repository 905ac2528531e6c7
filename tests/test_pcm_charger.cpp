// The PCM60X charger: found by its protocol id, polled on its own link,
// corrected into the inverter's battery currents, given up after eleven
// failed polls, and never holding a port it does not use.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "core/form1.h"
#include "link/comm.h"
#include "link/port_table.h"
#include "link/read_plot.h"
#include "link/usb_bus.h"
#include "support/connect_fixture.h"
#include "support/fakes.h"
#include "support/http_test_client.h"
#include "support/qt_printers.h"
#include "support/sim_charger.h"
#include "support/test_env.h"

namespace {

using Fault = SimInverter::Fault;

// Open descriptors of this process, all of them or those on one device path.
int openDescriptors(const QString& target = QString())
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        const QString link = QFileInfo(QStringLiteral("/proc/self/fd/") + e).symLinkTarget();
        if (target.isEmpty() ? !link.isEmpty() : link == target) ++count;
    }
    return count;
}

class Charger : public ConnectFormTest {
protected:
    void makeForm(const QString& ports)
    {
        ConnectFormTest::makeForm(ports);
        form->Timer1->setInterval(50);   // the polling thread's rest
        form->Dati.EnablePCM = true;
        form->Dati.AutoSearch = true;
        form->VerboseLog = true;
    }
    int logged(const QString& line) const { return int(log().count(line)); }
    // One charger poll as the polling thread makes it, here on the test's thread.
    void poll() { form->ReadPcmStatus(); }
    QStringList pcmValues() const
    {
        QStringList v;
        for (const QString& s : form->PcmValues) v << s;
        return v;
    }
    QByteArray pageLine(int index) const { return form->Web.MainPage.line(index); }
};

const QStringList kChargerValues = {"85.3", "53.20", "8.50", "4.20", "4.30", "452", "32"};

} // namespace

TEST_F(Charger, FoundBeforeTheInverterItsValuesAndCorrectionReachWindowPageAndGauges)
{
    SimCharger charger;
    SimInverter inverter;
    ASSERT_TRUE(charger.ok() && inverter.ok());
    makeForm(QStringLiteral("COM3=%1,COM5=%2").arg(charger.slavePath(), inverter.slavePath()));
    TForm1& f = *form;
    QString error;
    ASSERT_TRUE(f.StartWebServer(0, &error, true)) << error.toStdString();

    clickAndWait();
    EXPECT_EQ(log().mid(0, 8),
              QStringList({"Trying Connecting PCM60X...", "MPPT search: Found port COM3...", "Protocol found:34",
                           "PCM60X Attempt n. 1/3", "Connected to COM3 port and PCM60X.",
                           // the inverter search passes over the charger's port silently
                           "Inverter search: Found port COM5...", "Serial Number = 92932004102453",
                           "Connected to COM5 port and Inverter."}));
    EXPECT_EQ(f.Connect1.Caption, QStringLiteral("Disconnect"));
    EXPECT_TRUE(f.PcmConnected);
    ASSERT_TRUE(f.PollThread);
    ASSERT_TRUE(waitUntil([&] { return f.PollThread->RoundCount >= 2 && f.PcmSampleCount >= 2; }, 120000));
    EXPECT_FALSE(charger.commands().contains("QID"));
    EXPECT_GE(charger.commands().count("QPIGS"), 2);

    // The charger's fields, its sums, and the correction: the inverter
    // charges 1 A and discharges nothing, the charger adds its 8.50 A.
    EXPECT_EQ(pcmValues(), kChargerValues);
    EXPECT_DOUBLE_EQ(f.PcmSums[Pcm::ChargingPower], 452 * f.PcmSampleCount);
    EXPECT_NEAR(f.PcmSums[Pcm::PvVoltage], 85.3 * f.PcmSampleCount, 1e-6);
    EXPECT_EQ(f.BasicValues[Basic::ChargingCurrent], QStringLiteral("9.50"));
    EXPECT_EQ(f.BasicValues[Basic::DischargeCurrent], QStringLiteral("0.00"));
    EXPECT_EQ(f.GroupBox3.Caption, QStringLiteral("PCM60X (OK)"));
    // Solar power: both PV inputs (2 A x 120.5 V + 2.1 A x 118 V) and the charger's 452 W.
    EXPECT_NEAR(f.SolarPower, 940.8, 0.01);

    f.RefreshDisplay();
    const struct {
        TPanel* panel;
        const char* text;
    } panels[] = {{&f.Panel33, "85.3"},       {&f.Panel29, "53.20"},       {&f.Panel32, "8.50"},
                  {&f.Panel31, "452"},        {&f.Panel30, "32"},          {&f.Panel6, "238.5[85.3]"},
                  {&f.Panel7, "52.50[53.20]"}, {&f.Panel9, "39[32]"},       {&f.Panel5, "9.50"},
                  {&f.Panel8, "0.00"},        {&f.Panel17, "940.8"}};
    for (const auto& p : panels) EXPECT_EQ(p.panel->Caption, QString::fromLatin1(p.text)) << p.text;
    EXPECT_EQ(pageLine(f.Web.BasicValueLines[Basic::PvVoltage]), QByteArray("238.5[85.3]"));
    EXPECT_EQ(pageLine(f.Web.BasicValueLines[Basic::PvCurrent]), QByteArray("4.1[8.50]"));
    EXPECT_EQ(pageLine(f.Web.BasicValueLines[Basic::ChargingCurrent]), QByteArray("9.50"));
    EXPECT_TRUE(pageLine(f.Web.BasicHeadingLine).contains("Basic information [PCM60X connected]"));
    const QByteArray gauges = pumpedGet(f.WebServerPort(), "/DataGauges").body;
    EXPECT_TRUE(gauges.startsWith("{\"discharge\":\"0.00\",\"charge\":\"9.50\",\"battvolt\":\"52.50\"")) << gauges.toStdString();
    EXPECT_TRUE(gauges.contains("\"solarwatt\":\"940.8\"")) << gauges.toStdString();

    // "PCM60" and the web "PCM" while the thread polls: only a request, and
    // the live charger keeps its one handle.
    const int handle = f.PcmLink->Descriptor();
    ASSERT_EQ(openDescriptors(charger.slavePath()), 2);   // the simulator's own end and the link
    f.Memo1.clear();
    f.PCMClick();
    EXPECT_FALSE(f.PortSearchRunning());
    EXPECT_TRUE(f.RequestPcmConnect);
    ASSERT_TRUE(waitUntil([&] { return logged("Connected to PCM60X...") == 1 && !f.RequestPcmConnect; }));
    f.Dati.MainPassword = QStringLiteral("pw");
    EXPECT_EQ(pumpedPost(f.WebServerPort(), "/ExecCommand", "#PCM*pw$").status, 200);
    ASSERT_TRUE(waitUntil([&] { return logged("Connected to PCM60X...") == 2 && !f.RequestPcmConnect; }));
    EXPECT_EQ(f.WebMessage, QStringLiteral("PCM60X (OK)"));   // the browser gets the outcome
    EXPECT_EQ(logged("Trying Connecting PCM60X..."), 0);
    EXPECT_EQ(f.PcmLink->Descriptor(), handle);
    EXPECT_EQ(openDescriptors(charger.slavePath()), 2);
    EXPECT_TRUE(f.PcmConnected);

    // Ten silent polls keep the charger, the eleventh gives it up.
    charger.injectFault(Fault::Silence, 11, "QPIGS");
    ASSERT_TRUE(waitUntil([&] { return f.PcmFailCount >= 10; }, 240000));
    EXPECT_TRUE(f.PcmConnected);
    EXPECT_EQ(f.GroupBox3.Caption, QStringLiteral("PCM60X (Not found)"));
    EXPECT_EQ(pcmValues(), kChargerValues);   // a failed poll keeps the last values
    // The polling thread closes the link just after the give-up is published.
    ASSERT_TRUE(waitUntil([&] { return !f.PcmConnected && openDescriptors(charger.slavePath()) == 1; }));
    EXPECT_EQ(f.PcmFailCount, 11);
    EXPECT_EQ(logged("Error receiving main values PCM60X (0/0)"), 11);
    EXPECT_EQ(pcmValues(), QStringList({"0", "0", "0", "4.20", "4.30", "0", "0"}));
    EXPECT_EQ(f.Panel33.Caption, QStringLiteral("0"));   // shown at once
    EXPECT_EQ(f.Panel31.Caption, QStringLiteral("0"));
    EXPECT_FALSE(f.PcmLink->IsOpen());
    EXPECT_EQ(openDescriptors(charger.slavePath()), 1);
    // Without the charger the inverter's own currents and power come back.
    const int rounds = f.PollThread->RoundCount;
    ASSERT_TRUE(waitUntil([&] { return f.PollThread->RoundCount >= rounds + 2; }, 120000));
    EXPECT_EQ(f.BasicValues[Basic::ChargingCurrent], QStringLiteral("1"));
    EXPECT_NEAR(f.SolarPower, 488.8, 0.01);

    // Reconnected (as the automatic start asks): the count was kept, so the
    // first failed poll gives the charger up again.
    charger.injectFault(Fault::Silence, 1, "QPIGS");
    f.RequestPcmConnect = true;
    ASSERT_TRUE(waitUntil([&] { return logged("Connected to PCM60X...") == 3; }));
    ASSERT_TRUE(waitUntil(
        [&] { return !f.PcmConnected && f.PcmFailCount == 12 && openDescriptors(charger.slavePath()) == 1; }));
    // A good first poll after the next reconnect resets it.
    f.RequestPcmConnect = true;
    ASSERT_TRUE(waitUntil([&] { return f.PcmConnected && f.PcmFailCount == 0; }));
    EXPECT_EQ(pcmValues(), kChargerValues);

    // "EnablePCM" switched off meanwhile: the disconnect still closes the charger.
    f.Dati.EnablePCM = false;
    f.Connect1Click();
    EXPECT_EQ(f.Connect1.Caption, QStringLiteral("Connect"));
    EXPECT_FALSE(f.PcmConnected);
    EXPECT_FALSE(f.PcmLink->IsOpen());
    EXPECT_EQ(openDescriptors(charger.slavePath()), 1);
    EXPECT_EQ(f.Panel33.Caption, QStringLiteral("0"));
}

// The web command "PCM" is served as "PCM60" is in each state, and the
// browser gets its outcome; nothing is left for a later connection.
TEST_F(Charger, TheWebCommandIsAnsweredInEveryState)
{
    SimCharger charger;
    ASSERT_TRUE(charger.ok());
    const QString chargerPort = QStringLiteral("COM3=%1").arg(charger.slavePath());
    enum class State { Disconnected, ChargerOnly, ChargerFailing, TestMode };
    const struct {
        const char* name;
        State state;
        bool chargerThere;
        bool atOnce;        // searched without the polling thread
        int probes;         // "QPI" sent for it
        const char* told;
    } cases[] = {
        {"disconnected", State::Disconnected, true, true, 1, "PCM60X (OK)"},
        {"disconnected, no charger", State::Disconnected, false, true, 0, "PCM60X (Not found)"},
        {"charger only (the polling thread serves it)", State::ChargerOnly, true, false, 0, "PCM60X (OK)"},
        {"charger only, its polls refused: asked", State::ChargerFailing, true, false, 1, "PCM60X (OK)"},
        {"test mode", State::TestMode, false, true, 0, "PCM60X (OK)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeForm(c.chargerThere ? chargerPort : QString());
        TForm1& f = *form;
        f.Dati.MainPassword = QStringLiteral("pw");
        if (c.state == State::ChargerOnly || c.state == State::ChargerFailing) {
            clickAndWait();
            ASSERT_EQ(f.linkState(), TForm1::LinkState::ChargerOnly);
        }
        if (c.state == State::ChargerFailing) {
            charger.injectFault(Fault::Nak, 1000, "QPIGS");
            ASSERT_TRUE(waitUntil([&] { return f.PcmFailCount > 0; }, 30000));
        }
        if (c.state == State::TestMode) f.SetTestChecked(true);
        charger.clearCommands();
        f.RunWebCommand("#PCM*pw$", fp.clock.now());
        EXPECT_EQ(f.PortSearchRunning() || f.WebMessage != QLatin1String("Try to execute PCM60X connection..."),
                  c.atOnce);
        ASSERT_TRUE(waitUntil([&] { return !f.PortSearchRunning() && f.PCM.Enabled && !f.RequestPcmConnect; }, 30000));
        charger.clearFaults();
        EXPECT_EQ(f.WebMessage, QLatin1String(c.told)) << log().join('\n').toStdString();
        EXPECT_EQ(f.PcmConnected, QLatin1String(c.told) == QLatin1String("PCM60X (OK)"));
        EXPECT_EQ(charger.commands().count("QPI"), c.probes);
        form.reset();
    }
}

// A request for the charger (the button, the web, the automatic start) while
// its polls fail asks it for its protocol id on its own link and answers what
// it found; one that does not answer is given up and looked for on every port.
// A charger whose polls are answered is not asked.
TEST_F(Charger, ARequestWhileItsPollsFailProbesItAndAnswersWhatItFound)
{
    SimCharger charger;
    ASSERT_TRUE(charger.ok());
    const struct {
        const char* name;
        int failedPolls;
        int silentProbes;   // "QPI" left unanswered
        int probes;         // "QPI" sent
        bool searched;      // over the ports, its link closed first
        const char* told;
    } rows[] = {
        {"polls answered: not asked", 0, 0, 0, false, "PCM60X (OK)"},
        {"polls refused, the probe answered", 2, 0, 1, false, "PCM60X (OK)"},
        {"silent on its link, found again by the search", 2, 3, 4, true, "PCM60X (OK)"},
        {"silent throughout", 2, 6, 6, true, "PCM60X (Not found)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        makeForm(QStringLiteral("COM3=%1").arg(charger.slavePath()));
        TForm1& f = *form;
        f.DisconnectRequested = false;   // as while connected
        f.ConnectPcm();
        ASSERT_TRUE(f.PcmConnected);
        poll();
        if (r.failedPolls > 0) charger.injectFault(Fault::Nak, r.failedPolls, "QPIGS");
        for (int i = 0; i < r.failedPolls; ++i) poll();
        ASSERT_TRUE(f.PcmConnected);
        ASSERT_EQ(f.PcmFailCount, r.failedPolls);
        if (r.silentProbes > 0) charger.injectFault(Fault::Silence, r.silentProbes, "QPI");
        charger.clearCommands();
        f.Memo1.clear();

        f.RequestPcmConnect = true;
        f.RequestPcmConnect.markForWeb();
        f.ConnectPcm();
        const bool found = QLatin1String(r.told) == QLatin1String("PCM60X (OK)");
        EXPECT_EQ(f.WebMessage, QLatin1String(r.told));
        EXPECT_EQ(charger.commands().count("QPI"), r.probes) << QByteArrayList(charger.commands()).join(',').toStdString();
        EXPECT_EQ(log().contains(QStringLiteral("MPPT search: Found port COM3...")), r.searched)
            << log().join('\n').toStdString();
        EXPECT_EQ(logged("Connected to PCM60X..."), found ? 1 : 0);
        EXPECT_EQ(f.PcmConnected, found);
        EXPECT_EQ(f.PcmLink->IsOpen(), found);
        EXPECT_EQ(f.GroupBox3.Caption, QLatin1String(found ? "PCM60X (OK)" : "PCM60X (Not found)"));
        EXPECT_EQ(openDescriptors(charger.slavePath()), found ? 2 : 1);
        if (!found) EXPECT_EQ(pcmValues(), QStringList({"0", "0", "0", "4.20", "4.30", "0", "0"}));
        form.reset();
        charger.clearFaults();
    }
}

TEST_F(Charger, AloneWhenNoInverterAnswers)
{
    SimCharger charger;
    ASSERT_TRUE(charger.ok());
    makeForm(QStringLiteral("COM3=%1").arg(charger.slavePath()));
    TForm1& f = *form;
    clickAndWait();
    EXPECT_EQ(log().mid(5), QStringList({"COM Port not found in system.", "Now test USB...",
                                         "Usable USB Port not found in system."}));
    EXPECT_EQ(f.Connect1.Caption, QStringLiteral("PCM dis."));
    ASSERT_TRUE(f.PollThread);
    ASSERT_TRUE(waitUntil([&] { return f.PollThread->RoundCount >= 2 && f.PcmSampleCount >= 2; }, 120000));
    EXPECT_FALSE(f.LastReadingText.isEmpty());
    EXPECT_FALSE(f.ModeValid);
    // Only the charger is asked, and no correction without the inverter's values.
    for (const QByteArray& c : charger.commands()) EXPECT_TRUE(c == "QPI" || c == "QPIGS") << c.constData();
    f.RefreshDisplay();
    EXPECT_EQ(f.Panel33.Caption, QStringLiteral("85.3"));
    EXPECT_EQ(f.Panel31.Caption, QStringLiteral("452"));
    EXPECT_EQ(f.Panel5.Caption, QStringLiteral("0"));

    f.Connect1Click();
    EXPECT_EQ(f.Connect1.Caption, QStringLiteral("Connect"));
    EXPECT_FALSE(f.PcmLink->IsOpen());
    EXPECT_EQ(openDescriptors(charger.slavePath()), 1);
}

TEST_F(Charger, EveryIncompleteReplyIsAFailedPollAndTheEleventhGivesUp)
{
    SimCharger charger;
    ASSERT_TRUE(charger.ok());
    makeForm(QStringLiteral("COM3=%1").arg(charger.slavePath()));
    TForm1& f = *form;
    f.DisconnectRequested = false;   // as while connected
    const int before = openDescriptors();
    f.ConnectPcm();
    ASSERT_TRUE(f.PcmConnected);
    poll();
    ASSERT_EQ(pcmValues(), kChargerValues);
    ASSERT_EQ(f.PcmSampleCount, 1);

    const QByteArray status = SimCharger::kStatus;
    const struct {
        const char* what;
        std::function<void()> arm;
    } bad[] = {
        {"silence", [&] { charger.injectFault(Fault::Silence, 1, "QPIGS"); }},
        {"wrong CRC", [&] { charger.injectFault(Fault::BadCrc, 1, "QPIGS"); }},
        {"echo of the command", [&] { charger.injectFault(Fault::Echo, 1, "QPIGS"); }},
        {"refusal", [&] { charger.injectFault(Fault::Nak, 1, "QPIGS"); }},
        {"three bytes", [&] { charger.injectFault(Fault::Short, 1, "QPIGS"); }},
        {"overlong", [&] { charger.injectFault(Fault::Overlong, 1, "QPIGS"); }},
        {"two fields, right CRC", [&] { charger.setReply("QPIGS", "099.9 50.00"); }},
        {"six fields, right CRC", [&] { charger.setReply("QPIGS", "099.9 50.00 09.90 01.00 01.00 00500"); }},
        {"empty, right CRC", [&] { charger.setReply("QPIGS", ""); }},
        {"silence again", [&] { charger.injectFault(Fault::Silence, 1, "QPIGS"); }},
    };

    // A good poll between failures resets the count.
    for (int i = 0; i < 4; ++i) {
        bad[i].arm();
        poll();
    }
    EXPECT_EQ(f.PcmFailCount, 4);
    poll();
    EXPECT_EQ(f.PcmFailCount, 0);
    EXPECT_EQ(f.GroupBox3.Caption, QStringLiteral("PCM60X (OK)"));

    const double samples = f.PcmSampleCount;
    int failures = 0;
    for (const auto& b : bad) {
        b.arm();
        poll();
        charger.setReply("QPIGS", status);
        ++failures;
        EXPECT_TRUE(f.PcmConnected) << b.what;
        EXPECT_EQ(f.PcmFailCount, failures) << b.what;
        EXPECT_EQ(f.GroupBox3.Caption, QStringLiteral("PCM60X (Not found)")) << b.what;
        EXPECT_EQ(pcmValues(), kChargerValues) << b.what;
    }
    EXPECT_EQ(f.PcmSampleCount, samples);
    EXPECT_EQ(openDescriptors(), before + 1);

    charger.injectFault(Fault::Silence, 1, "QPIGS");
    poll();
    EXPECT_FALSE(f.PcmConnected);
    EXPECT_EQ(f.PcmFailCount, 11);
    EXPECT_FALSE(f.PcmLink->IsOpen());
    EXPECT_EQ(openDescriptors(), before);
    poll();   // not connected: nothing is sent
    EXPECT_EQ(f.PcmFailCount, 11);

    // Reconnected: a refusal as the first poll gives it up at once.
    f.ConnectPcm();
    ASSERT_TRUE(f.PcmConnected);
    charger.injectFault(Fault::Nak, 1, "QPIGS");
    poll();
    EXPECT_FALSE(f.PcmConnected);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(Charger, SearchTakesOnlyProtocol34LeavesNoDescriptorAndKeepsALiveLink)
{
    PtyPair held, silent;
    SimInverter inverter;   // answers "QPI" with "(PI30"
    SimCharger charger;
    ASSERT_TRUE(held.ok() && silent.ok() && inverter.ok() && charger.ok());
    makeForm(QStringLiteral("COM2=%1,COM3=%2,COM4=%3,COM6=/nonexistent/tty,COM7=%4")
                 .arg(held.slavePath(), inverter.slavePath(), silent.slavePath(), charger.slavePath()));
    TForm1& f = *form;
    TComm other;   // another holder of COM2
    other.Open(QStringLiteral("COM2"), 2400, 8);
    ASSERT_EQ(other.LastError(), 0u);

    const int before = openDescriptors();
    f.PCMClick();
    EXPECT_TRUE(f.PortSearchRunning());
    ASSERT_TRUE(waitUntil([&] { return logged("MPPT search: Found port COM3...") == 1; }));
    // Another search meanwhile (the polling thread's request) finds the guard
    // taken and leaves the port to the first.
    f.DisconnectRequested = false;
    QElapsedTimer t;
    t.start();
    f.ConnectPcm();
    EXPECT_LT(t.elapsed(), 600);   // a search of its own would take a reply's quiet time (1.2 s)
    f.DisconnectRequested = true;
    ASSERT_TRUE(waitUntil([&] { return !f.PortSearchRunning() && f.PCM.Enabled; }, 30000));

    const QStringList l = log();
    EXPECT_EQ(l.count("Trying Connecting PCM60X..."), 1);
    EXPECT_EQ(l.count("Connected to PCM60X..."), 0);
    // Held by another: busy; not there (COM6): passed over in silence.
    // "(PI30": one attempt, not a charger; silence: three attempts.
    EXPECT_EQ(l.mid(0, 6), QStringList({"Trying Connecting PCM60X...", "Port COM2 Busy.",
                                        "MPPT search: Found port COM3...", "Protocol found:30",
                                        "PCM60X Attempt n. 1/3", "Port COM3 Found but PCM60X not connected."}));
    EXPECT_EQ(l.filter("COM6"), QStringList());
    EXPECT_EQ(l.mid(6).filter("Attempt"),
              QStringList({"PCM60X Attempt n. 1/3", "PCM60X Attempt n. 2/3", "PCM60X Attempt n. 3/3",
                           "PCM60X Attempt n. 1/3"}));
    EXPECT_TRUE(l.contains("Port COM4 Found but PCM60X not connected."));
    EXPECT_EQ(l.last(), QStringLiteral("Connected to COM7 port and PCM60X."));
    EXPECT_TRUE(f.PcmConnected);
    EXPECT_EQ(f.GroupBox3.Caption, QStringLiteral("PCM60X (OK)"));
    // Only the charger's link stayed open.
    EXPECT_EQ(openDescriptors(), before + 1);
    EXPECT_EQ(openDescriptors(charger.slavePath()), 2);

    // "PCM60" again while the charger is connected: the live link stays, no second handle.
    const int handle = f.PcmLink->Descriptor();
    f.Memo1.clear();
    f.PCMClick();
    ASSERT_TRUE(waitUntil([&] { return !f.PortSearchRunning() && f.PCM.Enabled; }, 30000));
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(f.PcmConnected);
    EXPECT_EQ(f.PcmLink->Descriptor(), handle);
    EXPECT_EQ(openDescriptors(), before + 1);

    // "EnablePCM" switched off, then "PCM60": the charger is dropped and its port closed.
    f.Dati.EnablePCM = false;
    f.PCMClick();
    ASSERT_TRUE(waitUntil([&] { return !f.PortSearchRunning() && f.PCM.Enabled; }, 30000));
    EXPECT_FALSE(f.PcmConnected);
    EXPECT_FALSE(f.PcmLink->IsOpen());
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(f.GroupBox3.Caption, QStringLiteral("PCM60X (Not found)"));
    EXPECT_EQ(f.Panel33.Caption, QStringLiteral("0"));
}

TEST_F(Charger, TestModeConnectsAtOnceWithRandomValuesNotSummed)
{
    makeForm(QStringLiteral("COM3=/nonexistent/tty"));
    TForm1& f = *form;
    f.SetTestChecked(true);
    f.Memo1.clear();
    f.PcmFailCount = 3;
    f.PCMClick();
    EXPECT_FALSE(f.PortSearchRunning());
    EXPECT_TRUE(f.PcmConnected);
    EXPECT_EQ(f.GroupBox3.Caption, QStringLiteral("PCM60X (OK)"));
    EXPECT_TRUE(log().isEmpty());

    f.GroupBox3.Caption = QStringLiteral("PCM60X (Not found)");
    const int ranges[Pcm::Count][2] = {{50, 89}, {48, 53}, {0, 9}, {0, 9}, {0, 9}, {50, 249}, {30, 49}};
    QSet<QString> powers;
    for (int round = 0; round < 20; ++round) {
        f.ReadPcmStatus();
        for (int k = 0; k < Pcm::Count; ++k) {
            bool ok = false;
            const int v = f.PcmValues[k].toInt(&ok);
            EXPECT_TRUE(ok && v >= ranges[k][0] && v <= ranges[k][1]) << k << " " << f.PcmValues[k].toStdString();
        }
        powers.insert(f.PcmValues[Pcm::ChargingPower]);
    }
    EXPECT_GT(powers.size(), 1);
    for (double s : f.PcmSums) EXPECT_EQ(s, 0);
    EXPECT_EQ(f.PcmSampleCount, 0);
    EXPECT_EQ(f.PcmFailCount, 3);
    EXPECT_EQ(f.GroupBox3.Caption, QStringLiteral("PCM60X (Not found)"));

    // With "EnablePCM" off the button leaves the charger not connected.
    f.Dati.EnablePCM = false;
    f.PCMClick();
    EXPECT_FALSE(f.PcmConnected);
}
