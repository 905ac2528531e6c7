#pragma once
#include "settings/dati.h"

// Reading only on request parks the polling thread between two web requests,
// which the link watchdog would take for a dead link and reconnect over and
// over. So while the mode is on, "Auto Reconnect" is off, and the user's own
// choice is kept aside until the mode ends. Start-up, Apply, OK, the main
// window's box, the dialog's box and Timer A all go through here, for the
// live record and the dialog's working copy alike.
struct ReadOnRequestRule {
    // A record that becomes live (start-up, Apply, OK). With read-on-request
    // off, its "Auto Reconnect" is the user's choice and is remembered. With
    // it on, "Auto Reconnect" goes off; a tick the user gave meanwhile is
    // remembered, the forced off never is. Settling twice changes nothing.
    static void settle(TDati& record, bool& userAutoReConnect);
    // The mode switched on at run time; true when "Auto Reconnect" was on.
    static bool enter(TDati& record);
    // The mode switched off: the user's "Auto Reconnect" comes back.
    static void leave(TDati& record, bool userAutoReConnect);
    // What the settings file keeps for "Auto Reconnect": the user's choice,
    // never the off that the mode forces for the run, so that a restart and
    // a later end of the mode still reconnect a stalled link.
    static bool stored(const TDati& record, bool userAutoReConnect);
};
