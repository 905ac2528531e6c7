// The reboot procedure after an interface hang, and the saves it shares with
// the shutdown save.
#include "core/form1.h"

#include <QPointer>
#include <algorithm>

#include "automation/reboot.h"
#include "link/comm.h"

namespace {
const QString kRebootMessage = QStringLiteral("** Shutdown and Reboot in progress **");
constexpr int kRebootDelaySeconds = 30;
constexpr int kMaxReboots = 3;

// A count below 0 (a hand edit) must not buy more than three restarts.
void countReboot(int& reboots) { reboots = std::max(0, reboots) + 1; }
} // namespace

void TForm1::SaveLogsAndTotals()
{
    if (Dati.LogEnergy) AppendEnergyLog();
    if (Dati.LogBasic) SaveBasicLog();
    if (Dati.LogEvent) SaveEventLog();
    const qsizetype saved = Memo1.lines().size();
    if (Dati.LogComputed) SaveComputedLog();
    SaveTotalEnergy();
    SaveDailyMaxima();
    // A save after the event log's failed and said so: its line must reach
    // the disk too, or a failure at the end would be told to no one.
    if (Dati.LogEvent && Memo1.lines().size() != saved) SaveEventLog();
}

void TForm1::RebootAfterHang()
{
    // At the limit a hang is reported once, not at every round of the
    // watchdog; a valid mode reply ends the hang.
    if (Dati.Reboot >= kMaxReboots && HangReportedAtLimit) return;
    const EndGuard::Turn end = BeginEnd();
    if (!end) return;

    SendMail(QStringLiteral("Reboot... "), false, QString());
    SaveLogsAndTotals();
    LogEvent(QStringLiteral("**FATAL**: shutdown and reboot in progress..."));
    LogEvent(QStringLiteral("**FATAL: USB or serial Interface hang-up, need a reboot."));
    if (Dati.Reboot >= kMaxReboots) {
        LogEvent(QStringLiteral("**FATAL**: maximum REBOOT attempt has been reached. Use Clear REBOOT button."));
        HangReportedAtLimit = true;
        return;
    }

    for (TTimer* t : {Timer.get(), Timer1.get(), Timer3.get(), TimerOff.get(), TimerConnect.get(), TimerForce.get(),
                      TimerAutoReArm.get(), TimerRestoreRetry.get()})
        t->setEnabled(false);
    // This runs inside the polling thread's own mode transaction: the thread
    // is told to end and never waited for here (close and destruction wait).
    // It waits for this call, so the link is free for the restore.
    DetachPollThread();
    RestoreForcedThresholds();
    if (InverterLink) InverterLink->Close();

    if (Test.Checked) {
        // Everything but the restart: the count still limits the procedure.
        countReboot(Dati.Reboot);
        SaveSettings();
        LogEvent(kRebootMessage);
        StayDisconnectedAfterHang();
        return;
    }
    // Only a restart counts: a hang without one must not use up the
    // procedure's limit, or it would stop reconnecting after three.
    if (!Dati.EnableReboot) {
        LogEvent(QStringLiteral("Reboot PC not enabled: the PC is not restarted."));
        StayDisconnectedAfterHang();
        return;
    }
    if (!RebootPc(kRebootMessage)) {
        LogEvent(QStringLiteral("The system refused to restart the PC."));
        StayDisconnectedAfterHang();
        return;
    }
    // Counted once the restart was accepted; saved before it happens.
    countReboot(Dati.Reboot);
    SaveSettings();
}

bool TForm1::RebootPc(const QString& message)
{
    if (!platform().rebooter) return false;
    QPointer<TForm1> self(this);
    return platform().rebooter->reboot(kRebootDelaySeconds, message, [self] {
        if (self) self->RestartFailedLater();
    });
}

void TForm1::RestartFailedLater()
{
    // The restart that was counted never comes: the count goes back, and the
    // program goes on as when the restart is refused at once.
    Dati.Reboot = std::max(0, Dati.Reboot - 1);
    SaveSettings();
    LogEvent(QStringLiteral("The system refused to restart the PC."));
    StayDisconnectedAfterHang();
}

void TForm1::StayDisconnectedAfterHang()
{
    if (linkState() != LinkState::Idle) Disconnect();
    if (PcmLink) PcmLink->Close();
    PcmConnected = false;
    Connect1.Enabled = true;
    if (Dati.AutoReConnect) TimerConnect->setEnabled(true);
    NotifyDisplay();
}

void TForm1::SaveOnEndSession()
{
    // Inside another end (whose wait serves the desktop's request) that
    // end's own save follows.
    const EndGuard::Turn end = BeginEnd();
    if (end) SaveForShutdown();
}

void TForm1::SaveForShutdown()
{
    // Never once only: after a logout that the user cancelled the program
    // goes on, and a later end has lines of its own to save.
    EndSessionSaved = true;
    LogEvent(QStringLiteral("Save data due to Windows Shutdown"));
    // A settings apply still waiting for the polling thread is carried out first.
    ApplySettingsFromThread();
    SaveLogsAndTotals();
}
