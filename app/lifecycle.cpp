// The life of the main form: creation, every show, the trip to the tray and
// the real close.
#include "core/form1.h"

#include <algorithm>

#include "core/prompt.h"
#include "link/comm.h"
#include "link/read_plot.h"
#include "viewer/gview.h"

void TForm1::FormCreate()
{
    MakeTotalEnergyFileName();
    SetStartDay();
    MonthText = MakeEnergyLogName();
    MakeBasicLogName();
    MakeEventLogName();
    MakeComputedLogName();
    MakeTotalEnergyHistoryFileName();
    LoadTotalEnergy();
    LoadDailyMaxima();
    LoadEventLog();
    ApplySettings();
    ComputeNextTotalsDate();
}

void TForm1::FormShow()
{
    DatiEdit = Dati;
    emit settingsDialogReload();
    if (Dati.AutoConnect && FirstShow) {
        FirstShow = false;
        // The Connect button toggles: on a link that is up or being searched
        // (connected by hand, "Auto Connect" ticked later) it would disconnect.
        if (linkState() == LinkState::Idle) {
            Connect1Click();
            RefreshDisplay();
        }
    }
}

bool TForm1::FormClose()
{
    if (!ReallyClose) {
        Close1Click();
        return false;
    }
    // No question while another end runs: that end ends the program, or
    // gives the program back as it found it.
    if (RefuseEndRequest()) {
        ReallyClose = false;
        return false;
    }
    // The turn is taken only after the answer: a signal that comes while
    // the question waits must still end the program.
    if (platform_.prompt->ask(QStringLiteral("Brackenmoor"), QStringLiteral("Close Brackenmoor?"), PromptIcon::Question,
                              PromptButtons::YesNo) == PromptAnswer::No) {
        ReallyClose = false;
        LogEvent(QStringLiteral("Closing program aborted."));
        return false;
    }
    EndGuard::Turn end = BeginEnd();
    if (!end) {
        ReallyClose = false;
        return false;
    }
    // A connect search under way ends before the links go.
    CancelPortSearch();
    DisconnectRequested = false;
    Timer1->setInterval(1000);
    // The timers first: the wait for the thread keeps the event loop running,
    // and no supervisor tick or record may come in the middle of the close.
    Timer->setEnabled(false);
    Timer1->setEnabled(false);
    Timer3->setEnabled(false);
    TimerConnect->setEnabled(false);
    TimerRestoreRetry->setEnabled(false);
    EndPollThreadsForClose();
    // An apply the thread did not come to is carried out before the saves.
    ApplySettingsFromThread();
    DropCommands(QStringLiteral("the program ended first."));
    RestoreForcedThresholds();
    if (IsInverterConnected() && !Test.Checked && InverterLink) InverterLink->Close();
    if (PcmLink) PcmLink->Close();
    // A thread that outlived the close's bound may still hold a closed link:
    // the links then go with the form.
    if (!PollThreadsEnding()) {
        InverterLink.reset();
        PcmLink.reset();
    }
    // Also after a shutdown save (a logout that was cancelled): the lines
    // logged since then, the restores' among them, reach the disk.
    SaveLogsAndTotals();
    Gview.reset();
    FinishEnd(end, kMailWaitAtEndMs);
    return true;
}

void TForm1::FinishEnd(EndGuard::Turn& end, int mailWaitMs)
{
    if (WaitForQueuedMail) WaitForQueuedMail(mailWaitMs);
    // Neither the restores' wait nor the mails' serves events: the signals
    // that came meanwhile get their lines only now, and this save is the
    // last one.
    if (TakeWaitingEndRequests && TakeWaitingEndRequests() > 0 && Dati.LogEvent) SaveEventLog();
    end.keep();
    if (EndSaved) EndSaved();
}

bool TForm1::RefuseEndRequest()
{
    if (!Ending.underWay()) return false;
    LogEvent(QStringLiteral("End request ignored: an end is already under way."));
    // After the end's last save the line would stay in memory only.
    if (Ending.over() && Dati.LogEvent) SaveEventLog();
    return true;
}

EndGuard::Turn TForm1::BeginEnd()
{
    if (RefuseEndRequest()) return {};
    return Ending.begin();
}

void TForm1::Close1Click()
{
    if (InverterOrSearch())
        TrayTipText = Test.Checked ? QStringLiteral("Brackenmoor running in TEST MODE")
                                   : QStringLiteral("Brackenmoor connected and running");
    else if (linkState() == LinkState::Idle)
        TrayTipText = QStringLiteral("Brackenmoor is NOT running");
    // The tray shows at most 127 characters of the tip.
    TrayTipText.truncate(127);
    emit trayRequested(true);
}

void TForm1::Close2Click()
{
    ReallyClose = true;
    emit closeRequested();
}

void TForm1::Close3Click()
{
    // The tray icon stays until the close is confirmed, so a "No" never
    // strands a hidden window without a way back.
    ReallyClose = true;
    emit closeRequested();
}

void TForm1::Restore1Click() { emit trayRequested(false); }

void TForm1::ApplicationEvents1Minimize() { Close1Click(); }

void TForm1::Button4Click()
{
    if (platform_.prompt->ask(QStringLiteral("Brackenmoor"), QStringLiteral("Event log will be deleted. Are you sure?"),
                              PromptIcon::Question, PromptButtons::YesNo) != PromptAnswer::No)
        Memo1.clear();
}

void TForm1::SetTestChecked(bool checked)
{
    if (Test.Checked == checked) return;
    Test.Checked = checked;
    TestClick();
    NotifyDisplay();
}

void TForm1::SetReqByWebChecked(bool checked)
{
    if (ReqByWeb.Checked == checked) return;
    ReqByWeb.Checked = checked;
    ReqByWebClick();
    NotifyDisplay();
}
