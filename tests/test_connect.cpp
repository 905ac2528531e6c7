/*
 * Runs the form's connect button, port search, charger connection and disconnect against simulated
 * inverters on pseudo-terminals, a fake USB bus and a port table built for each test, and checks
 * the resulting log lines, captions, timers and links. The Connecting fixture extends
 * ConnectFormTest: makeForm builds a form over a port-table text and the fake USB bus, with COM9
 * as the stored port. The search runs off the window thread, so tests either wait until
 * PortSearchRunning drops and the button is enabled again, or use clickAndWait. attempts() builds
 * the retry lines a port logs before the search gives it up.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

#include "core/form1.h"
#include "link/comm.h"
#include "link/link_heartbeat.h"
#include "link/port_table.h"
#include "link/read_plot.h"
#include "link/usb_bus.h"
#include "support/connect_fixture.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/sim_inverter.h"
#include "support/test_env.h"

namespace {

// A USB bus whose devices cannot be opened (or that has none).
class FakeUsbBus : public UsbBus {
public:
    // Lists devices_ entries that all carry the same ids; open never yields a device.
    explicit FakeUsbBus(int devices = 0) : devices_(devices) {}
    std::vector<Entry> list() override { return std::vector<Entry>(size_t(devices_), Entry{0x0665, 0x5161}); }
    // Each call is counted in opens, so a test can tell how many devices the USB step tried.
    hid_device* open(const Entry&) override
    {
        ++opens;
        return nullptr;
    }
    // Stays 0 when a COM port answers; equals the device count when the USB step tries every
    // device and all of them fail.
    int opens = 0;

private:
    int devices_;
};

class Connecting : public ConnectFormTest {
protected:
    // Shared with the form; one test swaps it for a two-device bus and hands that to the form
    // through UsbDevices.
    std::shared_ptr<FakeUsbBus> usb = std::make_shared<FakeUsbBus>();

    void makeForm(const QString& ports)
    {
        ConnectFormTest::makeForm(ports, usb);
        // COM9 is the stored port, so fixed-port cases report COM9 unless a test changes the name
        // or index.
        form->Dati.ComPort = QStringLiteral("COM9");
    }
};

// With the default from=2 this gives five lines, 'Attempt n. 2/6' through 'Attempt n. 6/6': the
// retries a port logs after its first try.
QStringList attempts(int from = 2)
{
    QStringList out;
    for (int k = from; k <= 6; ++k) out << QStringLiteral("Attempt n. %1/6").arg(k);
    return out;
}

} // namespace

TEST_F(Connecting, AutoSearchSkipsSilentAndEchoingPortsAndPollsTheInverter)
{
    PtyPair silent;
    SimInverter echo;
    // 1000 echo faults: every query to this port comes back as its own echo, which is never
    // accepted as an answer.
    echo.injectFault(SimInverter::Fault::Echo, 1000);
    SimInverter sim;
    ASSERT_TRUE(silent.ok() && echo.ok() && sim.ok());
    // Ports are searched in order COM2, COM4, COM7: silent, echoing, then the real inverter.
    makeForm(QStringLiteral("COM2=%1,COM4=%2,COM7=%3").arg(silent.slavePath(), echo.slavePath(), sim.slavePath()));
    form->Dati.AutoSearch = true;

    // The click returns with the search still running, so the checks below see the window's
    // in-progress state.
    form->Connect1Click();
    // While the search runs the window stays usable and shows it.
    EXPECT_TRUE(form->PortSearchRunning());
    EXPECT_FALSE(form->Connect1.Enabled);
    EXPECT_EQ(form->Label1.Caption, QStringLiteral("Connecting..."));
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Disconnect"));
    EXPECT_FALSE(form->Test.Enabled);
    // Up to 30 s: two failing ports with six tries each, then the inverter.
    ASSERT_TRUE(waitUntil([&] { return !form->PortSearchRunning() && form->Connect1.Enabled; }, 30000));

    QStringList expected;
    expected << QStringLiteral("Inverter search: Found port COM2...") << attempts()
             << QStringLiteral("Port COM2 Found but Inverter not connected.")
             << QStringLiteral("Inverter search: Found port COM4...") << attempts()
             << QStringLiteral("Port COM4 Found but Inverter not connected.")
             << QStringLiteral("Inverter search: Found port COM7...")
             << QStringLiteral("Serial Number = 92932004102453")
             << QStringLiteral("Connected to COM7 port and Inverter.");
    // Only the first lines are compared, since more lines may follow once polling starts.
    EXPECT_EQ(log().mid(0, expected.size()), expected);
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Disconnect"));
    EXPECT_EQ(form->Label1.Caption, QStringLiteral("Connected"));
    EXPECT_EQ(form->Caption,
              QStringLiteral("Brackenmoor 32 3.4.2 - by Dravonel Software - Inverter Serial number: 92932004102453"));
    EXPECT_TRUE(form->Timer->enabled());
    EXPECT_TRUE(form->Timer1->enabled());
    EXPECT_EQ(usb->opens, 0);   // the COM port answered: no USB step

    // The polling thread runs; its values reach the panels.
    ASSERT_TRUE(form->PollThread);
    // RoundCount counts finished polling rounds; one finished round is enough for the panel
    // checks.
    ASSERT_TRUE(waitUntil([&] { return form->PollThread->RoundCount >= 1; }));
    // The display is refreshed on demand so that the values of that round reach the labels before
    // they are checked.
    form->RefreshDisplay();
    EXPECT_EQ(form->Label4.Caption, QStringLiteral("230.0"));
    EXPECT_TRUE(form->Panel6.Caption.endsWith(QStringLiteral("[0]"))) << form->Panel6.Caption.toStdString();
    EXPECT_EQ(form->Label51.Caption, QStringLiteral("Output source = SBU"));   // the rating read at connect

    // Disconnect releases the port.
    form->Connect1Click();
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Connect"));
    EXPECT_EQ(form->Label1.Caption, QStringLiteral("---"));
    EXPECT_TRUE(form->Test.Enabled);
    EXPECT_FALSE(form->Timer->enabled());
    EXPECT_FALSE(form->InverterLink->IsOpen());
    // A fresh link sees COM7 as existing only once the form's link has let go of the port.
    TComm other;
    EXPECT_TRUE(other.PortExists(QStringLiteral("COM7")));
}

TEST_F(Connecting, NothingAnywhereEndsInConnectWithTheSystemLines)
{
    // The only entry in the table points at a missing path, so the COM step finds nothing and
    // moves on to USB.
    makeForm(QStringLiteral("COM5=/nonexistent/tty"));
    // The bus is replaced after makeForm, so it has to be handed to the form by hand; both of its
    // devices fail to open, which gives opens == 2.
    usb = std::make_shared<FakeUsbBus>(2);   // two devices that cannot be opened
    form->UsbDevices = usb;
    form->Dati.AutoSearch = true;
    clickAndWait();
    EXPECT_EQ(log(), QStringList({QStringLiteral("COM Port not found in system."), QStringLiteral("Now test USB..."),
                                  QStringLiteral("Usable USB Port not found in system.")}));
    EXPECT_EQ(usb->opens, 2);
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Connect"));
    EXPECT_EQ(form->Label1.Caption, QStringLiteral("Error"));
    EXPECT_TRUE(form->Test.Enabled);
    EXPECT_FALSE(form->InverterLink->IsHid());
    EXPECT_FALSE(form->Timer->enabled());

    // The fixed port that does not exist, and one that another holds (here
    // another link of this process): busy.
    PtyPair held;
    ASSERT_TRUE(held.ok());
    const struct {
        const char* name;
        QString ports;
        const char* line;
    } fixed[] = {
        {"not there", QStringLiteral("COM5=/nonexistent/tty"), "COM Port COM9 NOT found"},
        {"held", QStringLiteral("COM9=%1").arg(held.slavePath()), "COM Port COM9 busy"},
    };
    for (const auto& c : fixed) {
        SCOPED_TRACE(c.name);
        form.reset();
        // A fresh form for each case, built over that case's port table.
        makeForm(c.ports);
        // Index 9 names COM9 as the fixed port the connect click tries.
        form->Dati.ComPortIndex = QStringLiteral("9");
        TComm other;
        // Another link takes COM9 first: in the 'held' case this makes the form find the port
        // busy; in 'not there' this open fails and changes nothing.
        other.Open(QStringLiteral("COM9"), 2400, 8);
        clickAndWait();
        EXPECT_EQ(log().mid(0, 2), QStringList({QLatin1String(c.line), QStringLiteral("Now test USB...")}));
        EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Connect"));
    }

    // An index past the last port (a hand edit) is no other port: an
    // inverter on COM29 is never asked.
    SimInverter last;
    ASSERT_TRUE(last.ok());
    form.reset();
    // The table holds only COM29, while the stored name and index point at COM42.
    makeForm(QStringLiteral("COM29=%1").arg(last.slavePath()));
    form->Dati.ComPort = QStringLiteral("COM42");
    form->Dati.ComPortIndex = QStringLiteral("42");
    clickAndWait();
    EXPECT_EQ(log().mid(0, 2), QStringList({QStringLiteral("COM Port COM42 NOT found"), QStringLiteral("Now test USB...")}));
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Connect"));
    // The inverter on COM29 received no command, so the out-of-range index was not mapped onto the
    // last port.
    EXPECT_TRUE(last.commands().isEmpty());

    // An index in the settings file that is no number of a port (beyond 32
    // bits, a text, a real) opens no port, never the default's COM1.
    SimInverter first;
    ASSERT_TRUE(first.ok());
    // An index beyond 32 bits, a word, a real-number text and an empty value.
    for (const char* index : {"99999999999", "abc", "1e9", ""}) {
        form.reset();
        // The settings file is written before the form is built, so that the new form starts from
        // this index.
        writeFile(fp.platform().settingsPath, QByteArray("[Main]\r\nAutoSearch=0\r\nCOM PORT index=") + index + "\r\n");
        makeForm(QStringLiteral("COM1=%1").arg(first.slavePath()));
        clickAndWait();
        // Each log names the stored COM9 rather than COM1 as not found.
        EXPECT_EQ(log().mid(0, 2), QStringList({QStringLiteral("COM Port COM9 NOT found"), QStringLiteral("Now test USB...")}))
            << index;
    }
    // Across all four indexes, the inverter on COM1 received no command.
    EXPECT_TRUE(first.commands().isEmpty());
}

TEST_F(Connecting, ChargerAloneIsPolledAndDroppedAtDisconnect)
{
    SimInverter charger;
    // 'PI34' makes the device report protocol 34, which is the id the charger search accepts.
    charger.setReply("QPI", "PI34");
    ASSERT_TRUE(charger.ok());
    makeForm(QStringLiteral("COM3=%1").arg(charger.slavePath()));
    form->Dati.AutoSearch = true;
    // With the charger search enabled, it runs before the inverter search. Once the charger holds
    // COM3, the inverter search finds no free COM port.
    form->Dati.EnablePCM = true;
    clickAndWait();
    EXPECT_EQ(log(), QStringList({QStringLiteral("Trying Connecting PCM60X..."),
                                  QStringLiteral("MPPT search: Found port COM3..."), QStringLiteral("Protocol found:34"),
                                  QStringLiteral("PCM60X Attempt n. 1/3"),
                                  QStringLiteral("Connected to COM3 port and PCM60X."),
                                  // the inverter search passes over the charger's port silently
                                  QStringLiteral("COM Port not found in system."), QStringLiteral("Now test USB..."),
                                  QStringLiteral("Usable USB Port not found in system.")}));
    // The connect button's caption marks a connection to the charger alone; Test stays disabled
    // while connected.
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("PCM dis."));
    EXPECT_TRUE(form->PcmConnected);
    EXPECT_EQ(form->GroupBox3.Caption, QStringLiteral("PCM60X (OK)"));
    EXPECT_FALSE(form->Test.Enabled);
    EXPECT_TRUE(form->Timer->enabled());

    // Disconnect closes the charger's link and resets its group caption and Panel33.
    form->Connect1Click();
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Connect"));
    EXPECT_FALSE(form->PcmConnected);
    EXPECT_FALSE(form->PcmLink->IsOpen());
    EXPECT_EQ(form->GroupBox3.Caption, QStringLiteral("PCM60X (Not found)"));
    EXPECT_EQ(form->Panel33.Caption, QStringLiteral("0"));
}

TEST_F(Connecting, AChargerWithAnotherProtocolIdIsNotTaken)
{
    SimInverter inverter;   // answers QPI with "30"
    ASSERT_TRUE(inverter.ok());
    makeForm(QStringLiteral("COM3=%1").arg(inverter.slavePath()));
    form->Dati.EnablePCM = true;
    form->Dati.AutoSearch = true;
    // The charger search reads protocol 30 on COM3, rejects the device and releases the port,
    // which the inverter search then takes.
    clickAndWait();
    const QStringList l = log();
    EXPECT_EQ(l.mid(0, 5), QStringList({QStringLiteral("Trying Connecting PCM60X..."),
                                        QStringLiteral("MPPT search: Found port COM3..."),
                                        QStringLiteral("Protocol found:30"), QStringLiteral("PCM60X Attempt n. 1/3"),
                                        QStringLiteral("Port COM3 Found but PCM60X not connected.")}));
    // The port is free again for the inverter search, which connects on it.
    EXPECT_TRUE(l.contains(QStringLiteral("Connected to COM3 port and Inverter.")));
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Disconnect"));
    EXPECT_FALSE(form->PcmConnected);
    // Disconnects before the fixture ends.
    form->Connect1Click();
}

TEST_F(Connecting, TestModeConnectsWithoutAnyPort)
{
    makeForm(QStringLiteral("COM3=/nonexistent/tty"));
    form->Dati.EnablePCM = true;
    // Test mode is turned on before connecting; the table's only port does not exist, so no real
    // port is opened.
    form->SetTestChecked(true);
    form->Memo1.clear();
    // Test mode connects on the window thread: no search is left running when the click returns.
    form->Connect1Click();
    EXPECT_FALSE(form->PortSearchRunning());
    EXPECT_EQ(log(), QStringList({QStringLiteral("Connected in Test Mode.")}));
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Disconnect"));
    EXPECT_EQ(form->Label1.Caption, QStringLiteral("Test Mode"));
    EXPECT_TRUE(form->Connect1.Enabled);
    EXPECT_FALSE(form->Test.Enabled);
    EXPECT_TRUE(form->PcmConnected);
    // In test mode SerialNumber holds 10 characters.
    EXPECT_EQ(form->SerialNumber.size(), 10);
    EXPECT_TRUE(form->Timer->enabled());

    // Timer3 is switched on by hand, to show that disconnecting stops it along with Timer and
    // Timer1.
    form->Timer3->setEnabled(true);
    form->Connect1Click();
    EXPECT_EQ(log().last(), QStringLiteral("Disconnected in Test Mode."));
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Connect"));
    // The status label keeps 'Test Mode' after disconnecting.
    EXPECT_EQ(form->Label1.Caption, QStringLiteral("Test Mode"));
    EXPECT_FALSE(form->Timer->enabled());
    EXPECT_FALSE(form->Timer1->enabled());
    EXPECT_FALSE(form->Timer3->enabled());
    EXPECT_TRUE(form->Test.Enabled);
}

TEST_F(Connecting, ClosingDuringASearchEndsItQuickly)
{
    PtyPair silent;
    makeForm(QStringLiteral("COM2=%1").arg(silent.slavePath()));
    // With real quiet times every read on the silent port is slow, so a quick end can only come
    // from the cancel itself.
    form->InverterLink->SetQuietTimes(1200, 600);   // the real quiet time
    form->Dati.AutoSearch = true;
    form->Connect1Click();
    ASSERT_TRUE(form->PortSearchRunning());
    // Gives the search time to start on COM2 before it is cancelled.
    QThread::msleep(100);
    QElapsedTimer t;
    t.start();
    // The search has stopped by the time CancelPortSearch returns, and well within the 3 s bound.
    form->CancelPortSearch();
    EXPECT_FALSE(form->PortSearchRunning());
    EXPECT_LT(t.elapsed(), 3000);
}

// A port whose device babbles (a stray byte every 0.8 s, never a reply) at
// the real pace: each probe's read ends at its exchange's deadline as a failed
// read, so the search leaves the port after its six attempts and goes on.
TEST_F(Connecting, ABabblingPortIsLeftAfterItsAttemptsAndTheSearchGoesOn)
{
    SimInverter babbling;
    // 1000 babble faults keep COM2 sending stray bytes for the whole test.
    babbling.injectFault(SimInverter::Fault::Babble, 1000);
    SimInverter sim;
    ASSERT_TRUE(babbling.ok() && sim.ok());
    makeForm(QStringLiteral("COM2=%1,COM7=%2").arg(babbling.slavePath(), sim.slavePath()));
    // Real quiet times, so each read on COM2 ends at its exchange's deadline and never at a quiet
    // line.
    form->InverterLink->SetQuietTimes(TComm::kSerialQuietMs, TComm::kHidQuietMs);
    form->Dati.AutoSearch = true;

    QElapsedTimer t;
    t.start();
    form->Connect1Click();
    ASSERT_TRUE(waitUntil([&] { return !form->PortSearchRunning() && form->Connect1.Enabled; }, 60000));
    // Six identification queries cut at their deadline, then the inverter's
    // port (a reply and its quiet time for each of its queries).
    const int probesMs = 6 * LinkHeartbeat::exchangeDeadlineMs(50, TComm::kSerialQuietMs);
    EXPECT_LT(t.elapsed(), probesMs + 10000);
    QStringList expected;
    expected << QStringLiteral("Inverter search: Found port COM2...") << attempts()
             << QStringLiteral("Port COM2 Found but Inverter not connected.")
             << QStringLiteral("Inverter search: Found port COM7...")
             << QStringLiteral("Serial Number = 92932004102453")
             << QStringLiteral("Connected to COM7 port and Inverter.");
    EXPECT_EQ(log().mid(0, expected.size()), expected);
    // Six commands on COM2, one per attempt and no more.
    EXPECT_EQ(babbling.commands().size(), 6);
    EXPECT_EQ(form->Label1.Caption, QStringLiteral("Connected"));
}

TEST_F(Connecting, ChargerButtonSearchesOffTheWindowThread)
{
    SimInverter charger;
    charger.setReply("QPI", "PI34");
    ASSERT_TRUE(charger.ok());
    makeForm(QStringLiteral("COM6=%1").arg(charger.slavePath()));

    // With "EnablePCM" off the button leaves the charger alone.
    form->PCMClick();
    ASSERT_TRUE(waitUntil([&] { return !form->PortSearchRunning() && form->PCM.Enabled; }));
    EXPECT_FALSE(form->PcmConnected);
    EXPECT_TRUE(log().isEmpty());

    form->Dati.EnablePCM = true;
    form->PCMClick();
    // Disabled right after the click, while the search runs off the window thread.
    EXPECT_FALSE(form->PCM.Enabled);
    ASSERT_TRUE(waitUntil([&] { return !form->PortSearchRunning() && form->PCM.Enabled; }));
    EXPECT_TRUE(form->PcmConnected);
    EXPECT_TRUE(form->PcmLink->IsOpen());
    EXPECT_EQ(form->GroupBox3.Caption, QStringLiteral("PCM60X (OK)"));
    EXPECT_EQ(log().last(), QStringLiteral("Connected to COM6 port and PCM60X."));
}

TEST_F(Connecting, ChargerRequestFromThePollingThreadConnectsIt)
{
    SimInverter charger;
    charger.setReply("QPI", "PI34");
    ASSERT_TRUE(charger.ok());
    makeForm(QStringLiteral("COM8=%1").arg(charger.slavePath()));
    form->Dati.EnablePCM = true;
    // ConnectPcm is called directly, as a request from the polling thread would call it, and it
    // has finished by the time it returns.
    form->DisconnectRequested = false;   // as while connected
    form->ConnectPcm();
    EXPECT_TRUE(form->PcmConnected);
    EXPECT_EQ(form->GroupBox3.Caption, QStringLiteral("PCM60X (OK)"));
    // The last two lines: the port connection, then the notice that the charger is connected.
    EXPECT_EQ(log().mid(log().size() - 2), QStringList({QStringLiteral("Connected to COM8 port and PCM60X."),
                                                        QStringLiteral("Connected to PCM60X...")}));
}
