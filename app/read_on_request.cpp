// The "Read variables only when requested by web" box of the main window.
#include "core/form1.h"

#include "link/read_plot.h"
#include "settings/read_on_request_rule.h"

void TForm1::ReqByWebClick()
{
    // The dialog's working copy follows the live record, so that its Apply
    // or OK cannot bring back what the mode switched off.
    const bool editReconnect = DatiEdit.AutoReConnect;
    if (ReqByWeb.Checked) {
        ReadOnRequestRule::enter(DatiEdit);
        if (ReadOnRequestRule::enter(Dati))
            LogEvent(QStringLiteral(
                "**Warning** by selecting the option *requested by web* the option *AutoReconnect* has been disabled."));
        LogEvent(QStringLiteral("Setting RequestByWeb option."));
        // The polling thread parks at the end of its current cycle.
    } else {
        ReadOnRequestRule::leave(DatiEdit, SavedAutoReConnect);
        ReadOnRequestRule::leave(Dati, SavedAutoReConnect);
        // Only a thread that ran and parked is woken; the never-started one
        // the form keeps before the first connect stays as it is.
        WakeParkedPollThread();
        LogEvent(QStringLiteral("Leaving RequestByWeb option."));
    }
    bool dialogChanged = DatiEdit.AutoReConnect != editReconnect;
    Dati.ReqByWeb = ReqByWeb.Checked;
    if (DatiEdit.ReqByWeb != ReqByWeb.Checked) {
        DatiEdit.ReqByWeb = ReqByWeb.Checked;
        dialogChanged = true;
    }
    if (dialogChanged) emit settingsDialogBoxesChanged();
}
