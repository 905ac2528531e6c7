// The frame of the settings dialog: its pages and right-hand column, the
// value-control family, loading, Apply, OK and Cancel.
#include "settings/setting_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "core/clock.h"
#include "core/form1.h"
#include "settings/dialog_controls.h"
#include "settings/edit_checks.h"
#include "settings/screen_fit.h"
#include "settings/settings_file.h"

TSetting::TSetting(TForm1& form, QWidget* owner) : QDialog(owner), form_(form)
{
    setObjectName(QStringLiteral("Setting"));
    setWindowTitle(QStringLiteral("Settings"));
    // A small window without minimise or maximise box; it stays a window of
    // its own, so it stays usable while the main window is in the tray.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    buildFrame();
    PageControl1->setCurrentIndex(0);
    // Return in a field does not press a button of the dialog.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    // The last step of loading: Timer B shows Monday, and every control that
    // depends on a box follows that box, whichever handlers ran.
    loaders_.push_back([this] {
        RadioGroup1->setIndex(0);
        RadioGroup1->setVisible(!CheckBox4->isChecked());
        ShowTimerBDay();
        UpdateTimerAEnabling();
        UpdateTimerBEnabling();
        UpdateMailEnabling();
        const bool proxy = CheckBox19->isChecked();
        for (QWidget* w : proxy_) w->setEnabled(proxy);
        const bool pcm = NOPCM->isChecked();
        for (QWidget* w : {static_cast<QWidget*>(CheckBox5), static_cast<QWidget*>(CheckBox6),
                           static_cast<QWidget*>(Edit52)})
            w->setEnabled(pcm);
        DateTimePicker10->setEnabled(pcm && CheckBox5->isChecked());
    });

    connect(&form_, &TForm1::settingsDialogReload, this, &TSetting::LoadFromSettings);
    connect(&form_, &TForm1::settingsAppliedFromThread, this, &TSetting::onAppliedFromThread);
    connect(&form_, &TForm1::settingsDialogBoxesChanged, this, &TSetting::onMainBoxesChanged);
    connect(&form_, &TForm1::testMailFinished, this, &TSetting::onTestMailFinished);
}

void TSetting::buildFrame()
{
    // Everything scrolls together on a screen too small for the dialog, with
    // the margins a dialog's own layout has.
    auto* frame = new QVBoxLayout(this);
    auto* body = new QWidget(this);
    auto* outer = new QHBoxLayout(body);
    outer->setContentsMargins(frame->contentsMargins());
    frame->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Every tab stays in sight: the window grows instead of scrolling the tabs.
    PageControl1->tabBar()->setUsesScrollButtons(false);
    PageControl1->tabBar()->setElideMode(Qt::ElideNone);
    const struct {
        const char* name;
        const char* caption;
        QWidget* (TSetting::*build)();
    } pages[] = {
        {"TabSheet1", "Main", &TSetting::buildMainPage},
        {"TabSheet2", "Mail", &TSetting::buildMailPage},
        {"TabSheet4", "Basic ", &TSetting::buildBasicPage},
        {"TabSheet5", "Computed", &TSetting::buildComputedPage},
        {"TabSheet7", "Energy/Event Log ", &TSetting::buildEnergyPage},
        {"TabSheet6", "Timer", &TSetting::buildTimerPage},
        {"TabSheet3", "BL/re-arm", &TSetting::buildReArmPage},
        {"TabSheet8", "Gauges/graphics", &TSetting::buildGaugesPage},
        {"PCM60X", "PCM60X", &TSetting::buildPcmPage},
    };
    for (const auto& p : pages) {
        QWidget* page = (this->*p.build)();
        page->setObjectName(QLatin1String(p.name));
        PageControl1->addTab(page, QLatin1String(p.caption));
    }
    outer->addWidget(PageControl1, 1);

    auto* column = new QVBoxLayout();
    Button4 = new QPushButton(QStringLiteral("Apply"), this);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->setEnabled(false);
    connect(Button4, &QPushButton::clicked, this, &TSetting::Button4Click);
    column->addWidget(Button4);
    AutoReArm = checkBox("AutoReArm", QStringLiteral("Auto re-arm"), &TDati::AutoreArm);
    AutoReArm->setToolTip(QStringLiteral("Try to set inverter ON after OFF (see BL/re-arm settings)"));
    AutoConnect = checkBox("AutoConnect", QStringLiteral("Auto Connect"), &TDati::AutoConnect);
    AutoConnect->setToolTip(QStringLiteral("Auto connect at PROGRAM startup and then iconize in traybar"));
    CheckBox29 = checkBox("CheckBox29", QStringLiteral("Auto Reconnect"), &TDati::AutoReConnect);
    CheckBox7 = checkBox("CheckBox7", QStringLiteral("Reboot PC enabled"), &TDati::EnableReboot);
    CheckBox7->setToolTip(QStringLiteral("Enable REBOOT of PC if COM or USB hang UP. AUTOLOGON RECCOMMENDED."));
    for (QCheckBox* b : {AutoReArm, AutoConnect, CheckBox29, CheckBox7}) column->addWidget(b);
    REBOOT = new QPushButton(QStringLiteral("Clear REBOOT"), this);
    REBOOT->setObjectName(QStringLiteral("REBOOT"));
    REBOOT->setEnabled(false);
    connect(REBOOT, &QPushButton::clicked, this, &TSetting::REBOOTClick);
    loaders_.push_back([this] { REBOOT->setEnabled(form_.DatiEdit.Reboot >= 1); });
    column->addWidget(REBOOT);
    column->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, &TSetting::Button1Click);
    column->addWidget(Button1);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button2, &QPushButton::clicked, this, &TSetting::Button2Click);
    column->addWidget(Button2);
    outer->addLayout(column);
    fit_ = new ScreenFitArea(body, this);
    frame->addWidget(fit_);
    // The designed size; the layouts make it larger when the font needs it.
    resize(694, 354);
}

// ---- the value-control family ----

QLineEdit* TSetting::textEdit(const char* name, QString TDati::*field, int maxChars)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    if (maxChars > 0) ctl::limitChars(e, maxChars);
    connect(e, &QLineEdit::textChanged, this, [this, field](const QString& text) {
        form_.DatiEdit.*field = text;
        MarkModified();
    });
    loaders_.push_back([this, e, field] { ctl::setText(e, form_.DatiEdit.*field); });
    return e;
}

QLineEdit* TSetting::passwordEdit(const char* name, QString TDati::*field)
{
    QLineEdit* e = textEdit(name, field);
    e->setEchoMode(QLineEdit::Password);
    ctl::limitCharsWhole(e, PasswordEditChars());
    return e;
}

QCheckBox* TSetting::checkBox(const char* name, const QString& caption, bool TDati::*field,
                              std::function<void(bool)> also)
{
    auto* b = new QCheckBox(caption, this);
    b->setObjectName(QLatin1String(name));
    connect(b, &QCheckBox::toggled, this, [this, field, also](bool on) {
        form_.DatiEdit.*field = on;
        MarkModified();
        if (also) also(on);
    });
    loaders_.push_back([this, b, field] { ctl::setChecked(b, form_.DatiEdit.*field); });
    return b;
}

RadioGroup* TSetting::radioGroup(const char* name, const QString& title, const QStringList& items, int columns,
                                 int TDati::*field)
{
    auto* g = new RadioGroup(title, items, columns, this);
    g->setObjectName(QLatin1String(name));
    connect(g, &RadioGroup::indexChanged, this, [this, field](int index) {
        // A stored value outside the items shows no choice; it stays as it
        // is until the user chooses one.
        if (index < 0) return;
        form_.DatiEdit.*field = index;
        MarkModified();
    });
    loaders_.push_back([this, g, field] { g->setIndex(form_.DatiEdit.*field); });
    return g;
}

QComboBox* TSetting::list(const char* name, const QStringList& items, int TDati::*field, bool editable)
{
    auto* c = new QComboBox(this);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    c->setEditable(editable);
    if (editable) c->setInsertPolicy(QComboBox::NoInsert);
    const auto store = [this, c, field] {
        form_.DatiEdit.*field = c->currentIndex();
        MarkModified();
    };
    connect(c, &QComboBox::currentIndexChanged, this, store);
    // A typed text stores the index the list shows, whatever was typed.
    if (editable) connect(c, &QComboBox::editTextChanged, this, store);
    loaders_.push_back([this, c, field] {
        ctl::setListIndex(c, form_.DatiEdit.*field);
        if (c->isEditable()) {
            const QSignalBlocker quiet(c);
            c->setEditText(c->itemText(c->currentIndex()));
        }
    });
    return c;
}

QLineEdit* TSetting::numberEdit(const char* name, Number kind, double minimum, double maximum,
                                std::function<QString()> shown, std::function<void(double)> store)
{
    // The gauge limits and the totals are doubles, shown with up to 15 digits.
    const bool shownAsReal = kind == Number::GaugeReal || kind == Number::GaugeInt || kind == Number::Total;
    QLineEdit* e = shownAsReal ? new NumberLineEdit(this) : new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    const bool real = kind == Number::GaugeReal || kind == Number::Total;
    ctl::filterKeys(e, real ? &FilterFloatKey : &FilterIntegerKey);
    // The checks run silently; a text that is no number comes back as the
    // default, which here is a value no number can give.
    const auto check = [this, kind, minimum, maximum](const QString& text, double* value) {
        if (kind == Number::Port || kind == Number::PortMarkAlways || kind == Number::GaugeInt) {
            const int none = std::numeric_limits<int>::min();
            const int v = ParseIntInRange(text, none, int(minimum), int(maximum), false, *form_.platform().prompt);
            *value = v;
            return v != none;
        }
        const double v = ParseFloatInRange(text, std::numeric_limits<double>::quiet_NaN(), minimum, maximum, false,
                                           *form_.platform().prompt);
        *value = v;
        return !std::isnan(v);
    };
    connect(e, &QLineEdit::textChanged, this, [this, kind, check, store](const QString& text) {
        double value = 0;
        if (check(text, &value)) {
            store(value);
            MarkModified();
        } else if (kind == Number::PortMarkAlways) {
            MarkModified();
        }
    });
    loaders_.push_back([e, check, shown, store] {
        const QString text = shown();
        if (e->text() != text) {
            ctl::setText(e, text);
            return;
        }
        // The same text runs no handler; the stored value is still checked,
        // so a value outside the edit's range comes back clamped.
        e->setCursorPosition(0);
        double value = 0;
        if (check(text, &value)) store(value);
    });
    return e;
}

QTimeEdit* TSetting::timePicker(const char* name, std::function<void(TDateTime)> store)
{
    auto* p = new QTimeEdit(this);
    p->setObjectName(QLatin1String(name));
    p->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    connect(p, &QDateTimeEdit::dateTimeChanged, this,
            [this, store](const QDateTime& value) { store(pickedTime(value.time())); });
    return p;
}

TDateTime TSetting::pickedTime(const QTime& time) const
{
    const QTime whole(time.hour(), time.minute(), time.second());
    return dt::fromDate(form_.platform().clock->now().date()) + dt::fromTime(whole);
}

// ---- loading, Apply, OK, Cancel ----

void TSetting::LoadFromSettings()
{
    base_.live = form_.Dati;
    form_.DatiEdit = form_.Dati;
    for (const auto& load : loaders_) load();
    // The handlers that loading ran were not the user's edits.
    base_.clearEdits();
}

void TSetting::FormShow()
{
    LoadFromSettings();
    Button4->setEnabled(false);
    editedSinceCommit_ = false;
}

void TSetting::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous() && !fitted_) {
        fitted_ = true;
        fitOnScreen(*this, *fit_);
    }
    if (!event->spontaneous()) FormShow();
}

void TSetting::MarkModified()
{
    Button4->setEnabled(true);
    editedSinceCommit_ = true;
}

bool TSetting::commit()
{
    const bool waiting = CommitWorkingCopy(form_, base_);
    // The read-on-request rule may have unticked "Auto Reconnect" in the
    // working copy; the box shows it, which is no edit of the user's.
    ctl::setChecked(CheckBox29, form_.DatiEdit.AutoReConnect);
    editedSinceCommit_ = false;
    return waiting;
}

void TSetting::Button4Click()
{
    const bool waiting = commit();
    Button4->setEnabled(false);
    if (waiting) {
        form_.LogEvent(QStringLiteral("Waiting apply data from settings..."));
        PageControl1->setEnabled(false);
    }
}

void TSetting::Button1Click()
{
    if (Button4->isEnabled()) commit();
    hide();
}

void TSetting::Button2Click() { hide(); }

void TSetting::onAppliedFromThread()
{
    // A change made in the right-hand column while the apply waited is not
    // in it: Apply stays enabled for that change.
    Button4->setEnabled(editedSinceCommit_);
    PageControl1->setEnabled(true);
}

// The main window's read-on-request box changed the working copy's boxes.
void TSetting::onMainBoxesChanged()
{
    ctl::setChecked(ReqByWeb, form_.DatiEdit.ReqByWeb);
    ctl::setChecked(CheckBox29, form_.DatiEdit.AutoReConnect);
}
