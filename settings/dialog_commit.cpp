#include "settings/dialog_commit.h"

#include "app/form1.h"

namespace {

template <typename T>
void keepLive(T TDati::*field, TDati& out, const TDati& edit, const DialogBaseline& base, const TDati& liveNow)
{
    const bool programChanged = !(liveNow.*field == base.live.*field);
    const bool userChanged = !(edit.*field == base.edit.*field);
    if (programChanged && !userChanged) out.*field = liveNow.*field;
}

} // namespace

TDati MergeWorkingCopy(const TDati& edit, const DialogBaseline& base, const TDati& liveNow)
{
    TDati out = edit;
    keepLive(&TDati::FullSolarEnergy, out, edit, base, liveNow);
    keepLive(&TDati::FullLineEnergy, out, edit, base, liveNow);
    keepLive(&TDati::NextReset, out, edit, base, liveNow);
    keepLive(&TDati::Reboot, out, edit, base, liveNow);
    keepLive(&TDati::ConditionArmed, out, edit, base, liveNow);
    return out;
}

bool ApplyWaitsForPolling(const TForm1& form)
{
    // "PCM dis." (the charger alone) polls too.
    return form.IsInverterConnected() || form.Connect1.Caption != QLatin1String("Connect");
}

bool CommitWorkingCopy(TForm1& form, const DialogBaseline& base)
{
    const TDati liveBefore = form.Dati;
    form.Dati = MergeWorkingCopy(form.DatiEdit, base, liveBefore);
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
