// The settings dialog's controls that do more than store one value: the test
// mail, the two "Default" buttons, the next totals date and "Clear REBOOT";
// and the last step of loading.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include "core/form1.h"
#include "core/prompt.h"
#include "settings/dialog_controls.h"
#include "settings/label_defaults.h"
#include "settings/next_reset_date.h"
#include "settings/setting_dialog.h"

void TSetting::btnSendMailClick()
{
    if (Button4->isEnabled() &&
        form_.platform().prompt->ask(QStringLiteral("Brackenmoor"), QStringLiteral("Apply data before?"),
                                     PromptIcon::Warning, PromptButtons::OkCancel) == PromptAnswer::Ok)
        Button4Click();
    btnSendMail->setEnabled(false);
    Label46->setText(QStringLiteral("Try sending test message..."));
    Label46->repaint();
    // The day's logs go along when they exist.
    const auto attachment = [](const QString& path) { return QFile::exists(path) ? path : QString(); };
    form_.SendMail(QStringLiteral("This is a test message."), true, attachment(form_.ComputedLogName));
    form_.SendMail(QStringLiteral("Basic variables of day in attach."), true, attachment(form_.BasicLogName));
}

// The mail code reports the outcome of a test mail.
void TSetting::onTestMailFinished(const QString& outcome)
{
    Label46->setText(outcome);
    btnSendMail->setEnabled(true);
}

void TSetting::Button5Click()
{
    if (form_.platform().prompt->ask(QStringLiteral("Brackenmoor"),
                                     QStringLiteral("Reset label to default value. Are you sure?"),
                                     PromptIcon::Question, PromptButtons::YesNo) == PromptAnswer::No)
        return;
    SetBasicLabelDefaults(form_.DatiEdit);
    // Each edit whose text changes stores it again and enables Apply.
    const QList<QString> texts = {form_.DatiEdit.AcVoltage,        form_.DatiEdit.AcFrequency,
                                  form_.DatiEdit.PvInputVoltage,   form_.DatiEdit.PvInputCorrent,
                                  form_.DatiEdit.BatteryVoltage,   form_.DatiEdit.BatteryCapacity,
                                  form_.DatiEdit.ChargingCurrent,  form_.DatiEdit.DischargeCurrent,
                                  form_.DatiEdit.OutputFrequency,  form_.DatiEdit.OutputVoltage,
                                  form_.DatiEdit.OutputApparentPower, form_.DatiEdit.OutputActivePower,
                                  form_.DatiEdit.LoadPercent,      form_.DatiEdit.InverterHeatSinkTemperature,
                                  form_.DatiEdit.BusVoltage};
    for (int i = 0; i < basicEdits_.size(); ++i) ctl::setText(basicEdits_[i], texts[i]);
}

void TSetting::Button6Click()
{
    if (form_.platform().prompt->ask(QStringLiteral("Brackenmoor"),
                                     QStringLiteral("Reset label to default value. Are you sure?"),
                                     PromptIcon::Question, PromptButtons::YesNo) == PromptAnswer::No)
        return;
    SetComputedLabelDefaults(form_.DatiEdit);
    const TDati& d = form_.DatiEdit;
    // Label and unit edits in pairs, value 1 to 9.
    const QList<QString> texts = {d.Aux1, d.UnitAux1, d.Aux2, d.UnitAux2, d.Aux3, d.UnitAux3, d.Aux4, d.UnitAux4,
                                  d.Aux5, d.UnitAux5, d.Aux6, d.UnitAux6, d.Aux7, d.UnitAux7, d.Aux8, d.UnitAux8,
                                  d.Aux9, d.UnitAux9};
    for (int i = 0; i < computedEdits_.size(); ++i) ctl::setText(computedEdits_[i], texts[i]);
}

TDateTime TSetting::ComputeNextResetDate(int period, TDateTime start)
{
    const QDate next = NextResetDate(period, dt::toDate(start));
    Label77->setText(NextResetText(period, next));
    return dt::fromDate(next);
}

void TSetting::REBOOTClick()
{
    MarkModified();
    base_.rebootEdited = true;
    form_.DatiEdit.Reboot = 0;
}
