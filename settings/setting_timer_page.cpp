// The timer page of the settings dialog: Timer A (read on request on and
// off) and Timer B (output priority, daily or per weekday).
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/form1.h"
#include "settings/dialog_controls.h"
#include "settings/setting_dialog.h"

namespace {

// The three names, in this order, are the items of both priority lists. A list index is what gets
// stored into OnSp, OffSp or a weekday field, so 0 stands for Solar, 1 for SBU and 2 for Util.
QStringList priorities() { return {QStringLiteral("Solar"), QStringLiteral("SBU"), QStringLiteral("Util")}; }

} // namespace

// Builds one group box per timer. The controls are bound to form_.DatiEdit through the dialog's
// factory helpers. Each entry pushed onto loaders_ copies stored values back into its controls
// when the loaders run.
QWidget* TSetting::buildTimerPage()
{
    auto* page = new QWidget(this);
    auto* outer = new QVBoxLayout(page);

    auto* a = new QGroupBox(
        QStringLiteral("Timer for automatic activation \"Read Variable only when requested by web\""), page);
    a->setObjectName(QStringLiteral("TimerA"));
    auto* ag = new QGridLayout(a);
    // Toggling the box re-runs UpdateTimerAEnabling. CheckBox3 is not in timerA_, so it stays
    // usable while the rest of the group is off.
    CheckBox3 = checkBox("CheckBox3", QStringLiteral("Enabled"), &TDati::TimerA, [this](bool) { UpdateTimerAEnabling(); });
    auto* onLabel = new QLabel(QStringLiteral("On"));
    auto* offLabel = new QLabel(QStringLiteral("Off"));
    // Each picker writes its time straight into the edited record and marks the dialog modified.
    // Nothing here checks the on time against the off time.
    DateTimePicker1 = timePicker("DateTimePicker1", [this](TDateTime v) {
        form_.DatiEdit.TimeAOn = v;
        MarkModified();
    });
    DateTimePicker2 = timePicker("DateTimePicker2", [this](TDateTime v) {
        form_.DatiEdit.TimeAOff = v;
        MarkModified();
    });
    // Registered so that the two pickers show TimeAOn and TimeAOff whenever the loaders are run.
    loaders_.push_back([this] {
        ctl::setPicker(DateTimePicker1, dt::toDateTime(form_.DatiEdit.TimeAOn));
        ctl::setPicker(DateTimePicker2, dt::toDateTime(form_.DatiEdit.TimeAOff));
    });
    TAnext = checkBox("TAnext", QStringLiteral("Next day (check if the OFF time is in the subsequent day of the ON time)"),
                      &TDati::Anext);
    ComboBox1 = list("ComboBox1",
                     {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                      QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")},
                     &TDati::AInput);
    // The hidden list is still bound to AInput and is listed in timerA_, so it is enabled and
    // disabled along with the visible controls.
    ComboBox1->setVisible(false);   // the output selection is not used
    ag->addWidget(CheckBox3, 0, 0);
    ag->addWidget(onLabel, 0, 1);
    ag->addWidget(DateTimePicker1, 0, 2);
    ag->addWidget(offLabel, 0, 3);
    ag->addWidget(DateTimePicker2, 0, 4);
    ag->addWidget(TAnext, 1, 0, 1, 5);
    ag->setColumnStretch(5, 1);
    timerA_ = {onLabel, offLabel, DateTimePicker1, DateTimePicker2, ComboBox1, TAnext};
    // The whole group starts disabled; only UpdateTimerAEnabling turns it on again, following
    // CheckBox3.
    for (QWidget* w : timerA_) w->setEnabled(false);
    outer->addWidget(a);

    auto* b = new QGroupBox(QStringLiteral("Timer for switching to SOL/SBU/UTIL"), page);
    b->setObjectName(QStringLiteral("TimerB"));
    auto* bg = new QGridLayout(b);
    CheckBox20 =
        checkBox("CheckBox20", QStringLiteral("Enabled"), &TDati::TimerB, [this](bool) { UpdateTimerBEnabling(); });
    CheckBox4 = new QCheckBox(QStringLiteral("NO weekly"), b);
    CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
    // "NO weekly" is the inverse of ProgWeekly. Checking it hides the day selector, and
    // ShowTimerBDay then reloads the pickers and lists from the daily fields instead of the
    // selected day's fields.
    connect(CheckBox4, &QCheckBox::toggled, this, [this](bool on) {
        form_.DatiEdit.ProgWeekly = !on;
        MarkModified();
        RadioGroup1->setVisible(!on);
        ShowTimerBDay();
    });
    loaders_.push_back([this] { ctl::setChecked(CheckBox4, !form_.DatiEdit.ProgWeekly); });
    // The seven letters map, in order, to indices 0 to 6 of kTimerBDays, which ShowTimerBDay and
    // storeTimerB use.
    RadioGroup1 = new RadioGroup(QStringLiteral("Days of the week"),
                                 {QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("M"), QStringLiteral("G"),
                                  QStringLiteral("V"), QStringLiteral("S"), QStringLiteral("D")},
                                 7, b);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    // Changing the day refreshes the pickers and priority lists with that day's stored values.
    connect(RadioGroup1, &RadioGroup::indexChanged, this, [this] { ShowTimerBDay(); });
    auto* onSwitch = new QLabel(QStringLiteral("Switch time"));
    auto* offSwitch = new QLabel(QStringLiteral("Switch time"));
    // storeTimerB decides whether the time goes to the daily field or to the selected weekday's
    // field. The dialog is marked modified even if no day is selected and nothing gets stored.
    DateTimePicker3 = timePicker("DateTimePicker3", [this](TDateTime v) {
        MarkModified();
        storeTimerB(&TDati::TimeBOn, &TimerBDay::on, v);
    });
    DateTimePicker4 = timePicker("DateTimePicker4", [this](TDateTime v) {
        MarkModified();
        storeTimerB(&TDati::TimeBOff, &TimerBDay::off, v);
    });
    // The priority set at the on and at the off time.
    const auto priorityBox = [&](const char* name, int TDati::*today, int TDati::*TimerBDay::*weekday) {
        auto* box = new QComboBox(b);
        box->setObjectName(QLatin1String(name));
        box->addItems(priorities());
        connect(box, &QComboBox::currentIndexChanged, this, [this, today, weekday](int index) {
            MarkModified();
            storeTimerB(today, weekday, index);
        });
        return box;
    };
    ComboBox2 = priorityBox("ComboBox2", &TDati::OnSp, &TimerBDay::onSp);
    ComboBox7 = priorityBox("ComboBox7", &TDati::OffSp, &TimerBDay::offSp);
    bg->addWidget(CheckBox20, 0, 0);
    bg->addWidget(CheckBox4, 0, 1);
    bg->addWidget(RadioGroup1, 1, 0, 1, 4);
    bg->addWidget(onSwitch, 2, 0);
    bg->addWidget(DateTimePicker3, 2, 1);
    bg->addWidget(ComboBox2, 2, 2);
    bg->addWidget(offSwitch, 3, 0);
    bg->addWidget(DateTimePicker4, 3, 1);
    bg->addWidget(ComboBox7, 3, 2);
    bg->setColumnStretch(3, 1);
    // CheckBox4 is in timerB_ and CheckBox20 is not. At first only the two labels are disabled;
    // the other widgets keep their state until UpdateTimerBEnabling runs.
    timerB_ = {onSwitch, offSwitch, DateTimePicker3, DateTimePicker4, RadioGroup1, ComboBox2, ComboBox7, CheckBox4};
    onSwitch->setEnabled(false);
    offSwitch->setEnabled(false);
    outer->addWidget(b);
    outer->addStretch(1);
    return page;
}

// Each widget in timerA_ takes the checked state of CheckBox3.
void TSetting::UpdateTimerAEnabling()
{
    for (QWidget* w : timerA_) w->setEnabled(CheckBox3->isChecked());
}

// Each widget in timerB_, including the weekly switch, takes the checked state of CheckBox20.
void TSetting::UpdateTimerBEnabling()
{
    for (QWidget* w : timerB_) w->setEnabled(CheckBox20->isChecked());
}

// Starts from the daily values. In weekly mode these are replaced through the member pointers of
// kTimerBDays[day]; for example, day 2 reads the fields that entry 2 points at. With no valid day,
// such as index -1, the function returns and leaves the controls as they were.
void TSetting::ShowTimerBDay()
{
    const TDati& d = form_.DatiEdit;
    const int day = RadioGroup1->index();
    TDateTime on = d.TimeBOn, off = d.TimeBOff;
    int onSp = d.OnSp, offSp = d.OffSp;
    if (d.ProgWeekly) {
        if (day < 0 || day > 6) return;
        const TimerBDay& w = kTimerBDays[day];
        on = d.*w.on;
        off = d.*w.off;
        onSp = d.*w.onSp;
        offSp = d.*w.offSp;
    }
    ctl::setPicker(DateTimePicker3, dt::toDateTime(on));
    ctl::setPicker(DateTimePicker4, dt::toDateTime(off));
    ctl::setListIndex(ComboBox2, onSp);
    ctl::setListIndex(ComboBox7, offSp);
}

// Uses the same mode and day choice as ShowTimerBDay, so an edit lands in the field that is
// currently shown. In weekly mode with no day in 0 to 6, the value is dropped.
template <typename T>
void TSetting::storeTimerB(T TDati::*daily, T TDati::*TimerBDay::*weekday, T value)
{
    TDati& d = form_.DatiEdit;
    const int day = RadioGroup1->index();
    if (!d.ProgWeekly)
        d.*daily = value;
    else if (day >= 0 && day <= 6)
        d.*(kTimerBDays[day].*weekday) = value;
}
