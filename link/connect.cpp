// The Connect button: the charger and inverter search, the start of polling
// and the disconnect. The search runs as a device job: ports are opened and
// probed off the GUI thread, every log line and state change goes through the
// synchronise call, and the polling start runs on the GUI thread at the end.
#include <QMetaObject>
#include <QThread>

#include "core/form1.h"
#include "core/prompt.h"
#include "link/comm.h"
#include "link/device_job.h"
#include "link/port_names.h"
#include "link/read_plot.h"
#include "link/usb_bus.h"
#include "settings/settings_file.h"

namespace {

using namespace port_names;
// The serial number shown in test mode.
const QString kTestSerialNumber = QStringLiteral("9236012345");

} // namespace

bool TForm1::PortSearchRunning() const { return SearchJob && SearchJob->running(); }

bool TForm1::SearchCancelled() const { return SearchJob && SearchJob->running() && SearchJob->cancelled(); }

void TForm1::LogFromDevice(const QString& text)
{
    Synchronize([&] { LogEvent(text); });
}

void TForm1::CancelPortSearch()
{
    if (!PortSearchRunning()) return;
    SearchJob->cancel();
    // Closing the links ends a probe's read at once; the job then finds the
    // cancel at its next port.
    SearchJob->wait([this] {
        if (InverterLink) InverterLink->Close();
        if (PcmLink) PcmLink->Close();
    });
}

TForm1::SearchGuardT::~SearchGuardT() { form->CancelPortSearch(); }

bool TForm1::StartDeviceJob(std::function<void()> job, std::function<void()> done)
{
    if (!SearchJob) SearchJob = std::make_shared<DeviceJob>(MainThreadCalls);
    return SearchJob->start(this, std::move(job), [this, done = std::move(done)] {
        done();
        // Connect clicks that came during the job run now, from the event loop.
        if (!QueuedConnectClicks.empty())
            QMetaObject::invokeMethod(this, [this] { RunQueuedConnectClicks(); }, Qt::QueuedConnection);
    });
}

void TForm1::Connect1Click() { ToggleConnection(true); }

void TForm1::ToggleConnection(bool restoresFirst)
{
    // A click while a device job runs (the connect search, or the "PCM60"
    // search while connected: a user's click, a watchdog's disconnect) or
    // while a disconnect sends its restores waits for it and then runs on
    // the state it finds.
    if (PortSearchRunning() || DisconnectRestoring) {
        QueuedConnectClicks.push_back(false);
        return;
    }
    if (PollClosing) return;   // the program is closing: nothing connects any more
    DisconnectRequested = false;
    Caption = QStringLiteral("Brackenmoor 32 ") + Version + QStringLiteral(" - by Dravonel Software");
    ModeUnknownCount = 0;
    Connect1.Enabled = false;

    if (linkState() != LinkState::Idle) {
        Disconnect(restoresFirst);
        // A disconnect that waits for its restores gives the button back
        // when it ends.
        if (!DisconnectRestoring) FinishConnectClick();
        return;
    }

    Label1.Caption = QStringLiteral("Connecting...");
    Test.Enabled = false;
    if (Test.Checked) {
        ConnectTestMode();
        FinishConnectClick();
        return;
    }
    SetLinkState(LinkState::Searching);
    // The old polling thread polls no more: it ends on its own (the search
    // waits for it before it opens a port), and it never parks again.
    StopPollThread();

    ConnectSearchInputs in;
    in.autoSearch = Dati.AutoSearch;
    in.comPortIndex = ReadSettingsInteger(Dati.ComPortIndex);
    in.comPort = Dati.ComPort;
    if (!UsbDevices) UsbDevices = std::make_shared<HidapiBus>();
    auto outcome = std::make_shared<ConnectOutcome>(ConnectOutcome::Failed);
    const bool started = StartDeviceJob(
        [this, in, outcome] {
            WaitForRetiredPollThreads();
            *outcome = RunConnectSearch(in);
        },
        [this, outcome] {
            FinishConnect(*outcome);
            FinishConnectClick();
        });
    if (!started) {   // cannot happen while no job runs; never leave the button dead
        FinishConnect(ConnectOutcome::Failed);
        FinishConnectClick();
    }
    NotifyDisplay();
}

void TForm1::FinishConnectClick()
{
    if (Dati.ConditionArmed && linkState() == LinkState::Inverter) TimerOff->setEnabled(true);
    Connect1.Enabled = true;
    NotifyDisplay();
}

void TForm1::ConnectTestMode()
{
    PcmConnected = SearchPcmPort(true);
    SerialNumber = kTestSerialNumber;
    Timer->setEnabled(true);
    Timer1->setEnabled(true);
    FirstRecord.connected();
    StopPollThread();
    RequestStatus = true;
    SetLinkState(LinkState::Inverter);
    StartPollThread();
    Label1.Caption = QStringLiteral("Test Mode");
    LogEvent(QStringLiteral("Connected in Test Mode."));
}

void TForm1::StartPollingAfterConnect(LinkState state)
{
    Timer->setEnabled(true);
    Timer1->setEnabled(true);
    FirstRecord.connected();
    ResetAccumulators();
    StopPollThread();
    RequestStatus = true;
    if (state == LinkState::Inverter) {
        // Restores that could not go out (the link was lost, a reconnect
        // failed) follow the rating read; the restore itself checks that this
        // is the inverter they belong to.
        Forced.connectedAgain();   // after a disconnect, or a reboot procedure that did not restart
        if (!TimerForce->enabled()) Forced.restoreFallsDue();
        QueueDueRestores();
    }
    SetLinkState(state);
    StartPollThread();
}

void TForm1::FinishConnect(ConnectOutcome outcome)
{
    switch (outcome) {
    case ConnectOutcome::Connected:
        StartPollingAfterConnect(LinkState::Inverter);
        break;
    case ConnectOutcome::PcmOnly:
        // The charger's thread has no inverter to send the requests queued
        // during the search to; the charger's own connection it serves.
        DropInverterRequests();
        StartPollingAfterConnect(LinkState::ChargerOnly);
        break;
    case ConnectOutcome::Failed:
        // Nothing connected: requests queued during the search never run later.
        SetLinkState(LinkState::Idle);
        Test.Enabled = true;
        DropPendingRequests();
        break;
    }
}

TForm1::ConnectOutcome TForm1::RunConnectSearch(const ConnectSearchInputs& in)
{
    const bool pcm = SearchPcmPort(true);
    Synchronize([&] {
        PcmConnected = pcm;
        if (pcm) GroupBox3.Caption = QStringLiteral("PCM60X (OK)");
    });

    enum class Com { NoneFound, Connected, FoundNoInverter, OpenNoInverter, PortUnusable, PortBusy };
    Com state = Com::NoneFound;
    int port = in.comPortIndex.value_or(0);
    if (in.autoSearch) {
        const PortScan scan = ScanComPorts(*InverterLink, QStringLiteral("Inverter"), QStringLiteral("Inverter"),
                                           [this] { return SearchCancelled(); }, [this] { return ProbeInverter(true); });
        if (scan.port) {
            state = Com::Connected;
            port = scan.port;
        } else if (scan.missed) {
            state = Com::FoundNoInverter;
        }
    } else if (!in.comPortIndex) {
        // A number beyond 32 bits or a text that is no number names no port:
        // none is opened, never a default one.
        state = Com::PortUnusable;
    } else {
        InverterLink->Open(openName(port), kBaud, kBits);
        if (InverterLink->LastError() != 0) {
            state = InverterLink->PortBusy() ? Com::PortBusy : Com::PortUnusable;
        } else {
            state = Com::OpenNoInverter;
            InverterLink->Purge();
            if (ProbeInverter(true)) state = Com::Connected;
        }
    }

    if (state == Com::Connected) {
        Synchronize([&] {
            LogEvent(QStringLiteral("Connected to ") + shortName(port) + QStringLiteral(" port and Inverter."));
            Label1.Caption = QStringLiteral("Connected");
        });
        return ConnectOutcome::Connected;
    }
    if (state == Com::OpenNoInverter) InverterLink->Close();
    Synchronize([&] {
        Label1.Caption = QStringLiteral("Error");
        switch (state) {
        case Com::OpenNoInverter:
            LogEvent(QStringLiteral("COM - Communication port ") + QuotedSetting(in.comPort) +
                     QStringLiteral(" exists, but Inverter NOT found. Try another port."));
            break;
        case Com::PortUnusable:
            LogEvent(QStringLiteral("COM Port ") + QuotedSetting(in.comPort) + QStringLiteral(" NOT found"));
            break;
        case Com::PortBusy:
            LogEvent(QStringLiteral("COM Port ") + QuotedSetting(in.comPort) + QStringLiteral(" busy"));
            break;
        case Com::NoneFound:
            LogEvent(QStringLiteral("COM Port not found in system."));
            break;
        default:
            break;
        }
    });
    if (SearchCancelled()) return ConnectOutcome::Failed;
    return RunUsbSearch();
}

TForm1::ConnectOutcome TForm1::RunUsbSearch()
{
    Synchronize([&] {
        LogEvent(QStringLiteral("Now test USB..."));
    });

    enum class Usb { NoDevice, Connected, NoInverter };
    Usb state = Usb::NoDevice;
    for (const UsbBus::Entry& entry : UsbDevices->list()) {
        if (SearchCancelled()) break;
        hid_device* device = UsbDevices->open(entry);
        if (!device) continue;
        InverterLink->AttachHid(device);
        DrainLinkInput();
        if (ProbeInverter(true)) {
            state = Usb::Connected;
            break;
        }
        state = Usb::NoInverter;
        InverterLink->Close();
        LogFromDevice(QStringLiteral("USB Found but Inverter not connected."));
    }

    if (state == Usb::Connected) {
        Synchronize([&] {
            LogEvent(QStringLiteral("Connected to USB and Inverter."));
            Label1.Caption = QStringLiteral("Connected");
        });
        return ConnectOutcome::Connected;
    }

    bool pcm = false;
    Synchronize([&] {
        Label1.Caption = QStringLiteral("Error");
        if (state == Usb::NoDevice) LogEvent(QStringLiteral("Usable USB Port not found in system."));
        pcm = PcmConnected;
    });
    InverterLink->Close();   // also leaves it a serial link again
    if (state == Usb::NoDevice && pcm) return ConnectOutcome::PcmOnly;   // the charger alone is polled
    const bool still = SearchPcmPort(false);
    Synchronize([&] { PcmConnected = still; });
    return ConnectOutcome::Failed;
}

void TForm1::Disconnect(bool restoresFirst)
{
    Label1.Caption = QStringLiteral("Disconnecting...");
    // Asked before the flag below says the thread serves no more requests.
    const bool threadPolls = PollThreadServesRequests();
    DisconnectRequested = true;
    Timer->setEnabled(false);
    Timer1->setEnabled(false);
    Timer3->setEnabled(false);
    TimerRestoreRetry->setEnabled(false);
    DropCommands(QStringLiteral("disconnected first."));
    if (Test.Checked) {
        SetLinkState(LinkState::Idle);
        Label1.Caption = QStringLiteral("Test Mode");
        Test.Enabled = true;
        LogEvent(QStringLiteral("Disconnected in Test Mode."));
        return;
    }
    // The thread, which owns the link, writes the thresholds back when it is
    // done with its exchange under way; then it ends the disconnect.
    if (restoresFirst && threadPolls && linkState() == LinkState::Inverter && InverterLink->IsOpen() &&
        Forced.anyForced() && Forced.belongsTo(SerialNumber)) {
        DisconnectRestoring = true;
        // From now on a restore that goes out (one the thread serves right
        // now too) counts as the disconnect's, and starts no retry.
        Forced.endOfRun();
        Connect1.Enabled = false;
        PollThread->LeaveForDisconnect();
        NotifyDisplay();
        return;
    }
    FinishDisconnect();
}

void TForm1::FinishDisconnect()
{
    DisconnectRestoring = false;
    InverterLink->Close();
    SetLinkState(LinkState::Idle);
    Label1.Caption = QStringLiteral("---");
    Test.Enabled = true;
    if (PcmConnected) {
        PcmConnected = SearchPcmPort(false);
        ClearPcmValues();
        GroupBox3.Caption = QStringLiteral("PCM60X (Not found)");
    }
}
