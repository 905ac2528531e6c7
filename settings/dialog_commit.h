#pragma once
#include "settings/dati.h"

class TForm1;

// What the dialog saw when it loaded: the live record then and the working
// copy as loading left it. Committing compares against it so that values the
// running program changed meanwhile are not put back to older ones.
struct DialogBaseline {
    TDati live;
    TDati edit;
};

// The record that Apply and OK copy into the live one: the working copy,
// except that each run-time value (the [A]/[B] totals, the next totals date,
// the reboot counter, the hold flag) that the program changed in the live
// record since loading and the user left alone keeps its live value.
TDati MergeWorkingCopy(const TDati& edit, const DialogBaseline& base, const TDati& liveNow);

// A settings change is applied between two polling cycles while any device
// link is open (inverter, test mode or the charger alone).
bool ApplyWaitsForPolling(const TForm1& form);

// Copies the working copy into the live record (see MergeWorkingCopy). With
// no link open it applies and saves at once and returns false; otherwise it
// asks the polling thread to apply and save and returns true.
bool CommitWorkingCopy(TForm1& form, const DialogBaseline& base);
