// The settings dialog's controls that do more than store one value: the test
// mail, the two "Default" buttons, the next totals date and "Clear REBOOT";
// and the last step of loading.
#include <QCheckBox>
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
    // The day's logs go along when they exist (the mail leaves a missing one out).
    form_.SendMail(QStringLiteral("This is a test message."), true, form_.ComputedLogName);
    form_.SendMail(QStringLiteral("Basic variables of day in attach."), true, form_.BasicLogName);
}

// The mail code reports the outcome of a test mail.
void TSetting::onTestMailFinished(const QString& outcome)
{
    Label46->setText(outcome);
    btnSendMail->setEnabled(true);
}

void TSetting::Button5Click() { resetLabels(SetBasicLabelDefaults, basicEdits_); }

void TSetting::Button6Click() { resetLabels(SetComputedLabelDefaults, computedEdits_); }

void TSetting::resetLabels(void (*setDefaults)(TDati&), const LabelEdits& edits)
{
    if (form_.platform().prompt->ask(QStringLiteral("Brackenmoor"),
                                     QStringLiteral("Reset label to default value. Are you sure?"),
                                     PromptIcon::Question, PromptButtons::YesNo) == PromptAnswer::No)
        return;
    setDefaults(form_.DatiEdit);
    // Each edit whose text changes stores it again and enables Apply.
    for (const auto& [edit, field] : edits) ctl::setText(edit, form_.DatiEdit.*field);
}

void TSetting::RefreshNextReset()
{
    TDati& d = form_.DatiEdit;
    const QDate next = form_.NextTotalsDate(d.TotalEnergyStartDate, d.RepeatEach);
    Label77->setText(NextResetText(d.RepeatEach, next));
    d.NextReset = next.isValid() ? dt::fromDate(next) : 0;
}

void TSetting::REBOOTClick()
{
    MarkModified();
    base_.rebootEdited = true;
    form_.DatiEdit.Reboot = 0;
}
