#include "settings/dialog_commit.h"

#include "core/form1.h"

TDati MergeWorkingCopy(const TDati& edit, const DialogBaseline& base, const TDati& liveNow)
{
    TDati out = edit;
    if (!base.solarTotalEdited) out.FullSolarEnergy = liveNow.FullSolarEnergy;
    if (!base.lineTotalEdited) out.FullLineEnergy = liveNow.FullLineEnergy;
    if (!base.rebootEdited) out.Reboot = liveNow.Reboot;
    out.ConditionArmed = liveNow.ConditionArmed;
    // Loading computes the next totals date into the working copy; it goes
    // live unless the supervisor has moved the live one on meanwhile.
    if (!base.totalsDateEdited && liveNow.NextReset != base.live.NextReset) out.NextReset = liveNow.NextReset;
    return out;
}

bool ApplyWaitsForPolling(const TForm1& form)
{
    // "PCM dis." (the charger alone) polls too.
    return form.linkState() != TForm1::LinkState::Idle;
}

bool CommitWorkingCopy(TForm1& form, DialogBaseline& base)
{
    const TDati liveBefore = form.Dati;
    form.Dati = MergeWorkingCopy(form.DatiEdit, base, liveBefore);
    base.live = form.Dati;
    base.clearEdits();
    if (!ApplyWaitsForPolling(form)) {
        form.ApplySettings();
        form.SaveSettings();
        return false;
    }
    // The energy computation of the cycles before the thread's apply copies
    // the running totals into the live record; start values the user typed
    // become the running totals now, so that copy carries them on.
    if (form.Dati.FullSolarEnergy != liveBefore.FullSolarEnergy) form.TotalSolarEnergy = form.Dati.FullSolarEnergy;
    if (form.Dati.FullLineEnergy != liveBefore.FullLineEnergy) form.TotalLineEnergy = form.Dati.FullLineEnergy;
    form.RequestApplySettings = true;
    return true;
}
