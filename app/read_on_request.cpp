// The "Read variables only when requested by web" box of the main window.
#include "core/form1.h"

#include "link/read_plot.h"

void TForm1::ReqByWebClick()
{
    bool dialogChanged = false;
    if (ReqByWeb.Checked) {
        if (Dati.AutoReConnect) {
            LogEvent(QStringLiteral(
                "**Warning** by selecting the option *requested by web* the option *AutoReconnect* has been disabled."));
            Dati.AutoReConnect = false;
        }
        LogEvent(QStringLiteral("Setting RequestByWeb option."));
        // The polling thread parks at the end of its current cycle.
    } else {
        if (SavedAutoReConnect) {
            dialogChanged = !DatiEdit.AutoReConnect;
            DatiEdit.AutoReConnect = true;
            Dati.AutoReConnect = true;
        }
        // Only a thread that ran and parked is woken; the never-started one
        // the form keeps before the first connect stays as it is.
        WakeParkedPollThread();
        LogEvent(QStringLiteral("Leaving RequestByWeb option."));
    }
    Dati.ReqByWeb = ReqByWeb.Checked;
    if (DatiEdit.ReqByWeb != ReqByWeb.Checked) {
        DatiEdit.ReqByWeb = ReqByWeb.Checked;
        dialogChanged = true;
    }
    if (dialogChanged) emit settingsDialogBoxesChanged();
}
