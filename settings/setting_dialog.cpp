#include "settings/setting_dialog.h"

#include "app/form1.h"

TSetting::TSetting(TForm1& form, QWidget* owner) : QDialog(owner), form_(form)
{
    setObjectName(QStringLiteral("Setting"));
    setWindowTitle(QStringLiteral("Settings"));
    connect(&form_, &TForm1::settingsDialogReload, this, &TSetting::LoadFromSettings);
}

// The main form has refilled the working copy; the controls follow it.
void TSetting::LoadFromSettings() {}
