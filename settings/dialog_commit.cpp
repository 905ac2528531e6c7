#include "settings/dialog_commit.h"

#include "core/form1.h"
#include "link/read_plot.h"
#include "settings/read_on_request_rule.h"

TDati MergeWorkingCopy(const TDati& edit, const DialogBaseline& base, const TDati& liveNow)
{
    TDati out = edit;
    if (!base.solarTotalEdited) out.FullSolarEnergy = liveNow.FullSolarEnergy;
    if (!base.lineTotalEdited) out.FullLineEnergy = liveNow.FullLineEnergy;
    if (!base.rebootEdited) out.Reboot = liveNow.Reboot;
    out.ConditionArmed = liveNow.ConditionArmed;
    // The running program keeps its next totals date; a date computed from an
    // edited start date or period replaces it.
    if (!base.totalsDateEdited) out.NextReset = liveNow.NextReset;
    return out;
}

bool HandApplyToPollThread(TForm1& form)
{
    // "PCM dis." (the charger alone) polls too. A thread that is parked
    // (read on request), not started or gone would never come to it.
    return form.linkState() != TForm1::LinkState::Idle && form.PollThread && form.PollThread->RequestApply();
}

bool CommitWorkingCopy(TForm1& form, DialogBaseline& base)
{
    const TDati liveBefore = form.Dati;
    form.Dati = MergeWorkingCopy(form.DatiEdit, base, liveBefore);
    ReadOnRequestRule::settle(form.Dati, form.SavedAutoReConnect);
    form.DatiEdit.AutoReConnect = form.Dati.AutoReConnect;
    base.live = form.Dati;
    base.clearEdits();
    if (!HandApplyToPollThread(form)) {
        form.ApplySettings();
        form.SaveSettings();
        return false;
    }
    // The energy computation of the cycles before the thread's apply copies
    // the running totals into the live record; start values the user typed
    // become the running totals now, so that copy carries them on.
    if (form.Dati.FullSolarEnergy != liveBefore.FullSolarEnergy) form.TotalSolarEnergy = form.Dati.FullSolarEnergy;
    if (form.Dati.FullLineEnergy != liveBefore.FullLineEnergy) form.TotalLineEnergy = form.Dati.FullLineEnergy;
    return true;
}
