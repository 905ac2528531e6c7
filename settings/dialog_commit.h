#pragma once
#include "settings/dati.h"

class TForm1;

// What the dialog knows about the run-time values of the record (the values
// the running program changes by itself): the live record as of the last load
// or commit, and which of those values the user has edited since.
struct DialogBaseline {
    TDati live;
    bool solarTotalEdited = false;   // [A] start value
    bool lineTotalEdited = false;    // [B] start value
    bool totalsDateEdited = false;   // start date or period, and so the next totals date
    bool rebootEdited = false;       // "Clear REBOOT"
    void clearEdits() { solarTotalEdited = lineTotalEdited = totalsDateEdited = rebootEdited = false; }
};

// The record that Apply and OK copy into the live one: the working copy, but
// each run-time value the user did not edit keeps the live value (the [A]/[B]
// totals, the reboot counter and the hold flag always; the next totals date
// unless the user edited the start date or the period).
TDati MergeWorkingCopy(const TDati& edit, const DialogBaseline& base, const TDati& liveNow);

// While a device link is open (inverter, test mode or the charger alone) and
// its polling thread runs, a settings change is applied between two polling
// cycles: asks the thread for it and returns true. Otherwise (no link, or a
// thread that is parked for read on request, not started or gone) it asks
// nothing and returns false.
bool HandApplyToPollThread(TForm1& form);

// Copies the working copy into the live record (see MergeWorkingCopy), with
// the read-on-request rule settled in both. Unless the polling thread takes
// the apply (HandApplyToPollThread, then true), it applies and saves at once
// and returns false. The baseline then starts again from the new live record.
bool CommitWorkingCopy(TForm1& form, DialogBaseline& base);
