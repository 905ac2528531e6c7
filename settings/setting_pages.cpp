// The pages of the settings dialog other than the timer page: each control
// with the field it edits and its check.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/form1.h"
#include "settings/dialog_controls.h"
#include "settings/ini_file.h"
#include "settings/setting_dialog.h"

namespace {

// The free texts hold what the settings file gives back whole: it reads a
// value's first 2047 characters, counted as the edits count them.
constexpr int kFreeTextChars = IniFile::kMaxValueLength;

// Bold only: the size and family still follow the window's font.
QFont boldFont()
{
    QFont f;   // resolves nothing but the weight it is given
    f.setBold(true);
    return f;
}

QLabel* boldLabel(const QString& text)
{
    auto* l = new QLabel(text);
    l->setFont(boldFont());
    return l;
}

QLabel* wrappedLabel(const QString& text)
{
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    return l;
}

QString realText(double v) { return QString::number(v, 'g', 15); }

QStringList numbers(std::initializer_list<int> values)
{
    QStringList out;
    for (int v : values) out << QString::number(v);
    return out;
}

} // namespace

QWidget* TSetting::buildMainPage()
{
    auto* page = new QWidget(this);
    // Row 0 holds the HTTP group across all three columns. Row 1 holds the two radio groups and a
    // right-hand column. Row 2 is empty and only stretches.
    auto* grid = new QGridLayout(page);

    auto* http = new QGroupBox(QStringLiteral("HTTP settings"), page);
    auto* hg = new QGridLayout(http);
    // The port lives in the record as text: loading shows HttpPort as stored, and an accepted
    // entry inside 0 to 65535 is written back through int, so 8080 becomes "8080".
    auto* edit20 = numberEdit(
        "Edit20", Number::Port, 0, 65535, [this] { return form_.DatiEdit.HttpPort; },
        [this](double v) { form_.DatiEdit.HttpPort = QString::number(int(v)); });
    hg->addWidget(new QLabel(QStringLiteral("Port")), 0, 0);
    hg->addWidget(edit20, 0, 1);
    hg->addWidget(new QLabel(QStringLiteral("Title in web page")), 1, 0);
    // The title is capped at kFreeTextChars, the length the settings file gives back whole.
    hg->addWidget(textEdit("Edit5", &TDati::Title, kFreeTextChars), 1, 1, 1, 3);
    auto* edit35 = passwordEdit("Edit35", &TDati::MainPassword);
    hg->addWidget(new QLabel(QStringLiteral("Password")), 2, 0);
    hg->addWidget(edit35, 2, 1);
    hg->addWidget(new QLabel(QStringLiteral("Refresh web page:")), 0, 2);
    // Seven refresh choices, from "1 sec" to "NEVER"; the list writes the choice into the integer
    // field RefreshWeb of the working copy.
    hg->addWidget(list("ComboBox6",
                       {QStringLiteral("1 sec"), QStringLiteral("2 sec"), QStringLiteral("3 sec"),
                        QStringLiteral("5 sec"), QStringLiteral("10 sec"), QStringLiteral("1 min"),
                        QStringLiteral("NEVER")},
                       &TDati::RefreshWeb),
                  0, 3);
    // Besides storing into the working copy, each toggle goes to the form at once through
    // SetReqByWebChecked, before any Apply.
    ReqByWeb = checkBox("ReqByWeb", QStringLiteral("Read variables only when requested by web"), &TDati::ReqByWeb,
                        [this](bool on) { form_.SetReqByWebChecked(on); });
    ReqByWeb->setFont(boldFont());
    hg->addWidget(ReqByWeb, 3, 0, 1, 4);
    // Not a setting: stops or starts the web server at once.
    HTTPdisable = new QCheckBox(QStringLiteral("Disable HTTP"), http);
    HTTPdisable->setObjectName(QStringLiteral("HTTPdisable"));
    // The toggle acts on the running web server only: nothing is written into the working copy,
    // and nothing here registers a loader for it. When the server cannot be switched, two event
    // lines record the failure with the port the form wants (HttpPortWanted) and the reason
    // SetHttpDisabled gives back.
    connect(HTTPdisable, &QCheckBox::toggled, this, [this](bool on) {
        QString reason;
        if (!form_.SetHttpDisabled(on, &reason)) {
            form_.LogEvent(QStringLiteral("Failed to activate WEB server."));
            form_.LogEvent(QStringLiteral("WEB server port ") + QString::number(form_.HttpPortWanted) +
                           QStringLiteral(": ") + reason);
        }
    });
    hg->addWidget(HTTPdisable, 2, 2, 1, 2);
    // Columns 1 and 3 hold the edits and the refresh list and take the extra width, so the
    // captions keep their natural size.
    hg->setColumnStretch(1, 1);
    hg->setColumnStretch(3, 1);
    grid->addWidget(http, 0, 0, 1, 3);

    // Ten choices in two columns make five rows; the group stores into the integer field MeasTime.
    grid->addWidget(radioGroup("MeasTime", QStringLiteral("Meas. Time"),
                               {QStringLiteral("1 sec"), QStringLiteral("2 sec"), QStringLiteral("3 sec"),
                                QStringLiteral("4 sec"), QStringLiteral("5 sec"), QStringLiteral("6 sec"),
                                QStringLiteral("7 sec"), QStringLiteral("8 sec"), QStringLiteral("9 sec"),
                                QStringLiteral("10 sec")},
                               2, &TDati::MeasTime),
                    1, 0);
    // Eight log intervals, from one minute to one hour, likewise in two columns, stored into
    // UpdateLog.
    grid->addWidget(radioGroup("RefreshTime", QStringLiteral("Update LOG"),
                               {QStringLiteral("1 min"), QStringLiteral("2 min"), QStringLiteral("5 min"),
                                QStringLiteral("10 min"), QStringLiteral("15 min"), QStringLiteral("20 min"),
                                QStringLiteral("30 min"), QStringLiteral("1 h")},
                               2, &TDati::UpdateLog),
                    1, 1);

    auto* right = new QVBoxLayout();
    auto* serial = new QGroupBox(QStringLiteral("RS232 and USB settings"), page);
    auto* sl = new QVBoxLayout(serial);
    // A fixed caption only: no control on this page changes the serial line.
    sl->addWidget(boldLabel(QStringLiteral("Current settings: 2400, 1, 0, 8")));
    right->addWidget(serial);
    // Not a setting: the verbose event log, at once.
    CheckBox2 = new QCheckBox(QStringLiteral("Display all errors on log "), page);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    // Like HTTPdisable, this writes the form's VerboseLog directly instead of the working copy, so
    // it takes effect without Apply.
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) { form_.VerboseLog = on; });
    // Each load shows the form's current VerboseLog, not a field of the working copy.
    loaders_.push_back([this] { ctl::setChecked(CheckBox2, form_.VerboseLog); });
    right->addWidget(CheckBox2);
    auto* onErr = checkBox("OnErr", QStringLiteral("Send Mail on Error"), &TDati::Err);
    // Disabled so it cannot be changed here. It is still built with checkBox, so its loader shows
    // the stored Err value and the field keeps it.
    onErr->setEnabled(false);
    right->addWidget(onErr);
    right->addStretch(1);
    grid->addLayout(right, 1, 2);
    // Row 2 takes all spare height, keeping the groups packed at the top of the page.
    grid->setRowStretch(2, 1);
    return page;
}

QWidget* TSetting::buildMailPage()
{
    auto* page = new QWidget(this);
    auto* outer = new QVBoxLayout(page);
    auto* mail = new QGroupBox(QStringLiteral("Mail settings"), page);
    auto* g = new QGridLayout(mail);

    auto* smtpLabel = new QLabel(QStringLiteral("Smtp server"));
    auto* edit1 = textEdit("Edit1", &TDati::Smtp, kFreeTextChars);
    auto* portLabel = new QLabel(QStringLiteral("Port"));
    // Same 0 to 65535 range and text storage as the HTTP port, but with the PortMarkAlways kind.
    auto* edit2 = numberEdit(
        "Edit2", Number::PortMarkAlways, 0, 65535, [this] { return form_.DatiEdit.MailPort; },
        [this](double v) { form_.DatiEdit.MailPort = QString::number(int(v)); });
    g->addWidget(smtpLabel, 0, 0);
    g->addWidget(edit1, 0, 1);
    g->addWidget(portLabel, 0, 2);
    g->addWidget(edit2, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Send to Address")), 1, 0);
    g->addWidget(textEdit("Edit29", &TDati::Address, kFreeTextChars), 1, 1, 1, 3);

    // Its toggle reruns UpdateMailEnabling, so the authentication widgets follow it.
    CheckBox1 = checkBox("CheckBox1", QStringLiteral("Authentication Required"), &TDati::AuthRequired,
                         [this](bool) { UpdateMailEnabling(); });
    g->addWidget(CheckBox1, 2, 0, 1, 2);
    auto* auth = new QGroupBox(QStringLiteral("Authentication"), mail);
    auto* ag = new QGridLayout(auth);
    auto* userLabel = new QLabel(QStringLiteral("Username"));
    auto* edit3 = textEdit("Edit3", &TDati::Username, kFreeTextChars);
    auto* passLabel = new QLabel(QStringLiteral("Password"));
    auto* edit4 = passwordEdit("Edit4", &TDati::MailPassword);
    ag->addWidget(userLabel, 0, 0);
    ag->addWidget(edit3, 0, 1);
    ag->addWidget(passLabel, 1, 0);
    ag->addWidget(edit4, 1, 1);
    g->addWidget(auth, 3, 0, 1, 2);

    auto* urlLabel = new QLabel(QStringLiteral("Url"));
    auto* edit30 = textEdit("Edit30", &TDati::UrlProxy, kFreeTextChars);
    auto* edit31 = numberEdit(
        "Edit31", Number::PortMarkAlways, 0, 65535, [this] { return form_.DatiEdit.PortProxy; },
        [this](double v) { form_.DatiEdit.PortProxy = QString::number(int(v)); });
    auto* proxyPortLabel = new QLabel(QStringLiteral("Port"));
    // proxy_ is filled before the check box exists, so its callback finds the four widgets
    // whenever it runs: checking the box enables them, clearing it disables them.
    proxy_ = {urlLabel, edit30, proxyPortLabel, edit31};
    CheckBox19 = checkBox("CheckBox19", QStringLiteral("Proxy required"), &TDati::ProxyRequired, [this](bool on) {
        for (QWidget* w : proxy_) w->setEnabled(on);
    });
    // The box itself is disabled. Setting it from code still emits toggled, so the proxy widgets
    // still follow its stored value.
    CheckBox19->setEnabled(false);
    g->addWidget(CheckBox19, 2, 2, 1, 2);
    auto* proxy = new QGroupBox(QStringLiteral("Proxy"), mail);
    auto* pg = new QGridLayout(proxy);
    pg->addWidget(urlLabel, 0, 0);
    pg->addWidget(edit30, 0, 1);
    pg->addWidget(proxyPortLabel, 1, 0);
    pg->addWidget(edit31, 1, 1);
    g->addWidget(proxy, 3, 2, 1, 2);

    // Like CheckBox1, its toggle reruns UpdateMailEnabling.
    Useinternal = checkBox("Useinternal", QStringLiteral("Use DIRECT relay (no SMTP)"), &TDati::Useinternal,
                           [this](bool) { UpdateMailEnabling(); });
    g->addWidget(Useinternal, 4, 0, 1, 4);
    // CheckBox1 is in the SMTP list, so the direct relay disables it along with the server fields.
    // The authentication list depends on both boxes.
    mailSmtp_ = {smtpLabel, edit1, portLabel, edit2, CheckBox1};
    mailAuth_ = {userLabel, edit3, passLabel, edit4};

    btnSendMail = new QPushButton(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Send Test Email"),
                                  mail);
    btnSendMail->setObjectName(QStringLiteral("btnSendMail"));
    // btnSendMailClick disables the button until the mail code reports back through
    // onTestMailFinished, which writes the outcome into Label46 and enables the button again.
    connect(btnSendMail, &QPushButton::clicked, this, &TSetting::btnSendMailClick);
    g->addWidget(btnSendMail, 5, 0);
    Label46 = new QLabel(QStringLiteral("Test mail progress"), mail);
    Label46->setObjectName(QStringLiteral("Label46"));
    g->addWidget(Label46, 5, 1, 1, 3);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    outer->addWidget(mail);
    outer->addStretch(1);
    return page;
}

// The direct relay wins: with Useinternal checked, every SMTP and authentication widget is
// disabled whatever CheckBox1 shows. With it clear, the SMTP widgets are enabled, and the
// authentication ones only when CheckBox1 is checked too.
void TSetting::UpdateMailEnabling()
{
    const bool smtp = !Useinternal->isChecked();
    for (QWidget* w : mailSmtp_) w->setEnabled(smtp);
    for (QWidget* w : mailAuth_) w->setEnabled(smtp && CheckBox1->isChecked());
}

QWidget* TSetting::buildBasicPage()
{
    auto* page = new QWidget(this);
    auto* outer = new QHBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("Inverter basic info Labels and log"), page);
    auto* g = new QGridLayout(group);
    // Fifteen edits, each with its object name and the label field it edits.
    const struct {
        const char* name;
        QString TDati::*field;
    } edits[] = {
        {"Edit7", &TDati::AcVoltage},        {"Edit8", &TDati::AcFrequency},
        {"Edit9", &TDati::PvInputVoltage},   {"Edit10", &TDati::PvInputCorrent},
        {"Edit11", &TDati::BatteryVoltage},  {"Edit24", &TDati::BatteryCapacity},
        {"Edit25", &TDati::ChargingCurrent}, {"Edit26", &TDati::DischargeCurrent},
        {"Edit27", &TDati::OutputFrequency}, {"Edit28", &TDati::OutputVoltage},
        {"Edit32", &TDati::OutputApparentPower}, {"Edit33", &TDati::OutputActivePower},
        {"Edit34", &TDati::LoadPercent},     {"Edit37", &TDati::InverterHeatSinkTemperature},
        {"Edit38", &TDati::BusVoltage},
    };
    int i = 0;
    for (const auto& e : edits) {
        // Two columns of up to eight. Entries i = 0..7 fill rows 0 to 7 of grid columns 0 and 1,
        // and i = 8..14 fill rows 0 to 6 of columns 2 and 3, so i = 10 lands at row 2, column 2.
        // Cell (7, 3) stays free for the Default button.
        const int row = i % 8, col = (i / 8) * 2;
        g->addWidget(new QLabel(QStringLiteral("Var%1").arg(i + 1)), row, col);
        // Each label holds at most 30 characters.
        QLineEdit* edit = textEdit(e.name, e.field, 30);
        // The edit is kept with its field, so Button5Click can write the default texts back into
        // both.
        basicEdits_.append({edit, e.field});
        g->addWidget(edit, row, col + 1);
        ++i;
    }
    // Row 8 sits below both columns of edits.
    g->addWidget(checkBox("LogBasic", QStringLiteral("Log and save to file daily"), &TDati::LogBasic), 8, 0, 1, 2);
    g->addWidget(checkBox("SendBasic", QStringLiteral("Send e-mail on save"), &TDati::Out1), 8, 2, 1, 2);
    auto* def = new QPushButton(QStringLiteral("Default"), group);
    def->setObjectName(QStringLiteral("Button5"));
    connect(def, &QPushButton::clicked, this, &TSetting::Button5Click);
    g->addWidget(def, 7, 3);
    // The group gets three parts of the width to the warning's one.
    outer->addWidget(group, 3);
    auto* warning = wrappedLabel(QStringLiteral(
        "WARNING: with the standard inverters (MS, MKS, HS, MSX) the \"PV Input Current\" is the battery charging "
        "current; with the MAX series it is the current of the panels. The solar power is computed according to "
        "the model."));
    // Keeps at least 120 pixels for the wrapped warning when the window narrows.
    warning->setMinimumWidth(120);
    outer->addWidget(warning, 1);
    return page;
}

QWidget* TSetting::buildComputedPage()
{
    auto* page = new QWidget(this);
    auto* outer = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("Computed Info Labels, Log and Units"), page);
    auto* g = new QGridLayout(group);
    const struct {
        const char* name;
        QString TDati::*field;
        const char* unitName;
        QString TDati::*unit;
    } rows[] = {
        {"Edit12", &TDati::Aux1, "Edit6", &TDati::UnitAux1},   {"Edit13", &TDati::Aux2, "Edit18", &TDati::UnitAux2},
        {"Edit14", &TDati::Aux3, "Edit19", &TDati::UnitAux3},  {"Edit15", &TDati::Aux4, "Edit21", &TDati::UnitAux4},
        {"Edit16", &TDati::Aux5, "Edit22", &TDati::UnitAux5},  {"Edit17", &TDati::Aux6, "Edit23", &TDati::UnitAux6},
        {"Edit39", &TDati::Aux7, "Edit40", &TDati::UnitAux7},  {"Edit41", &TDati::Aux8, "Edit42", &TDati::UnitAux8},
        {"Edit50", &TDati::Aux9, "Edit49", &TDati::UnitAux9},
    };
    // Row i holds "Var i+1", its label edit, "Unit Var i+1" and its unit edit, for nine rows
    // numbered 0 to 8.
    int i = 0;
    for (const auto& r : rows) {
        g->addWidget(new QLabel(QStringLiteral("Var %1").arg(i + 1)), i, 0);
        QLineEdit* label = textEdit(r.name, r.field, 30);
        g->addWidget(label, i, 1);
        g->addWidget(new QLabel(QStringLiteral("Unit Var %1").arg(i + 1)), i, 2);
        QLineEdit* unit = textEdit(r.unitName, r.unit, 30);
        g->addWidget(unit, i, 3);
        // Two entries per row, label then unit, so computedEdits_ ends with 18 pairs for
        // Button6Click.
        computedEdits_.append({label, r.field});
        computedEdits_.append({unit, r.unit});
        ++i;
    }
    // The label column gets twice the unit column's share of spare width.
    g->setColumnStretch(1, 2);
    g->setColumnStretch(3, 1);
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(checkBox("SendComputed", QStringLiteral("Send e-mail on save"), &TDati::Out2));
    bottom->addWidget(checkBox("LogComputed", QStringLiteral("Log and save to file daily"), &TDati::LogComputed));
    bottom->addStretch(1);
    auto* def = new QPushButton(QStringLiteral("Default"), group);
    def->setObjectName(QStringLiteral("Button6"));
    connect(def, &QPushButton::clicked, this, &TSetting::Button6Click);
    bottom->addWidget(def);
    // The check boxes and the Default button go in row 9, under the nine rows, across all four
    // columns.
    g->addLayout(bottom, 9, 0, 1, 4);
    outer->addWidget(group);
    outer->addStretch(1);
    return page;
}

QWidget* TSetting::buildEnergyPage()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    auto* help = new QPlainTextEdit(page);
    help->setReadOnly(true);
    help->setPlainText(QStringLiteral(
        "Log files are kept in the folders LogVariables, LogComputed, LogEnergy and LogEvent inside the folder "
        "\"log\" of the directory the program was started from, spread over folders by date. File names: "
        "BasicLog_dd-mm-yyyy, ComputedLog_dd-mm-yyyy, EnergyLog_dd-mm-yyyy, EventLog_dd-mm-yyyy. The logs are "
        "updated at midnight. They are CSV files with comma separators, except the event log, which is a text "
        "file."));
    // Room for at least four lines of the help text plus 12 pixels.
    help->setMinimumHeight(help->fontMetrics().lineSpacing() * 4 + 12);
    grid->addWidget(help, 0, 0, 1, 2);

    auto* event = new QGroupBox(QStringLiteral("Event log"), page);
    auto* el = new QVBoxLayout(event);
    QCheckBox* logEvent = checkBox("LogEvent", QStringLiteral("Save to file"), &TDati::LogEvent);
    // Shown but disabled, like OnErr; its loader still shows the stored LogEvent value.
    logEvent->setEnabled(false);
    el->addWidget(logEvent);
    grid->addWidget(event, 1, 0);
    auto* energy = new QGroupBox(QStringLiteral("Energy log"), page);
    auto* enl = new QVBoxLayout(energy);
    enl->addWidget(checkBox("LogEnergy", QStringLiteral("Save to file"), &TDati::LogEnergy));
    enl->addWidget(checkBox("SendEnergy", QStringLiteral("Send e-mail on save"), &TDati::Out3));
    grid->addWidget(energy, 1, 1);
    auto* line = new QGroupBox(QStringLiteral("Line/Utility"), page);
    auto* ll = new QVBoxLayout(line);
    ll->addWidget(checkBox("LineFault", QStringLiteral("Send e-mail on Line fault"), &TDati::Out5));
    grid->addWidget(line, 2, 0);
    auto* flow = new QGroupBox(QStringLiteral("Energy Flow"), page);
    auto* fl = new QVBoxLayout(flow);
    fl->addWidget(
        checkBox("SendSwitch", QStringLiteral("Send e-mail on switch Battery/Line and Line/battery"), &TDati::Out4));
    grid->addWidget(flow, 2, 1);

    auto* totals = new QGroupBox(
        QStringLiteral("[A] e [B] Set start date (Full Solar and Line Energy) and start values "), page);
    auto* tg = new QGridLayout(totals);
    DateTimePicker9 = new QDateEdit(totals);
    DateTimePicker9->setObjectName(QStringLiteral("DateTimePicker9"));
    DateTimePicker9->setDisplayFormat(QLatin1String(dt::kDateFormat));
    DateTimePicker9->setCalendarPopup(true);
    // Picking a date marks the dialog modified, flags the totals date as edited in base_, stores
    // the date as text in the working copy and recomputes the next reset. That recompute also
    // rewrites NextReset and Label77.
    connect(DateTimePicker9, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        MarkModified();
        base_.totalsDateEdited = true;
        form_.DatiEdit.TotalEnergyStartDate = dt::dateText(date);
        RefreshNextReset();
    });
    ComboBox8 = new QComboBox(totals);
    ComboBox8->setObjectName(QStringLiteral("ComboBox8"));
    ComboBox8->addItems({QStringLiteral("Day"), QStringLiteral("Month"), QStringLiteral("Year"), QStringLiteral("NEVER")});
    // The index goes straight into RepeatEach in the order the items were added: 0 Day, 1 Month, 2
    // Year, 3 NEVER. It then sets the same flag and runs the same refresh as a date change.
    connect(ComboBox8, &QComboBox::currentIndexChanged, this, [this](int index) {
        form_.DatiEdit.RepeatEach = index;
        base_.totalsDateEdited = true;
        RefreshNextReset();
        MarkModified();
    });
    Label77 = new QLabel(QStringLiteral("Next reset : ..........."), totals);
    Label77->setObjectName(QStringLiteral("Label77"));
    // Runs on each load. The picker is set only when the stored start date parses; otherwise it
    // keeps the date it had. The period is then set, and the next reset is recomputed from the
    // working copy.
    loaders_.push_back([this] {
        const QDate start = dt::parseDate(form_.DatiEdit.TotalEnergyStartDate);
        if (start.isValid()) ctl::setPicker(DateTimePicker9, QDateTime(start, QTime(0, 0)));
        ctl::setListIndex(ComboBox8, form_.DatiEdit.RepeatEach);
        RefreshNextReset();
    });
    // The range is 0 to 99999999999 kWh. realText shows the stored value, and each store also
    // flags lineTotalEdited in base_.
    auto* edit45 = numberEdit(
        "Edit45", Number::Total, 0, 99999999999.0, [this] { return realText(form_.DatiEdit.FullLineEnergy); },
        [this](double v) {
            form_.DatiEdit.FullLineEnergy = v;
            base_.lineTotalEdited = true;
        });
    // The same for the solar total, flagging solarTotalEdited.
    auto* edit46 = numberEdit(
        "Edit46", Number::Total, 0, 99999999999.0, [this] { return realText(form_.DatiEdit.FullSolarEnergy); },
        [this](double v) {
            form_.DatiEdit.FullSolarEnergy = v;
            base_.solarTotalEdited = true;
        });
    tg->addWidget(new QLabel(QStringLiteral("Start date")), 0, 0);
    tg->addWidget(DateTimePicker9, 0, 1);
    tg->addWidget(new QLabel(QStringLiteral("Reset each")), 0, 2);
    tg->addWidget(ComboBox8, 0, 3);
    tg->addWidget(Label77, 0, 4);
    tg->addWidget(new QLabel(QStringLiteral("Line Energy")), 1, 0);
    tg->addWidget(edit45, 1, 1);
    tg->addWidget(new QLabel(QStringLiteral("kWh")), 1, 2);
    tg->addWidget(new QLabel(QStringLiteral("Solar Energy")), 2, 0);
    tg->addWidget(edit46, 2, 1);
    tg->addWidget(new QLabel(QStringLiteral("kWh")), 2, 2);
    // Column 4 holds Label77 and takes the spare width, leaving room for its text.
    tg->setColumnStretch(4, 1);
    grid->addWidget(totals, 3, 0, 1, 2);
    grid->setRowStretch(4, 1);
    return page;
}

QWidget* TSetting::buildReArmPage()
{
    auto* page = new QWidget(this);
    auto* outer = new QHBoxLayout(page);
    // The black list is not built: its controls only show that.
    auto* black = new QGroupBox(QStringLiteral("BlackList"), page);
    auto* bl = new QVBoxLayout(black);
    bl->addWidget(new QLineEdit(black));
    bl->addWidget(new QPushButton(QStringLiteral("Add"), black));
    auto* none = new QPlainTextEdit(QStringLiteral("Not yet implemented"), black);
    none->setReadOnly(true);
    bl->addWidget(none, 1);
    outer->addWidget(black, 1);

    auto* rearm = new QGroupBox(QStringLiteral("Set automatically inverter ON if it goes OFF"), page);
    auto* g = new QGridLayout(rearm);
    g->addWidget(wrappedLabel(QStringLiteral("WARNING: Inverter allows to set inverter ON ONLY if battery voltage is "
                                             "above factory settings (example 48 Volt for PIP 4048 models)")),
                 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Number of attempts")), 1, 0);
    // Built with the editable flag set, as are the two lists below; each writes into its integer
    // field of the working copy.
    g->addWidget(list("ComboBox9", numbers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), &TDati::NumOfAttempt, true), 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Time interval among attempts (minutes)")), 2, 0);
    g->addWidget(list("ComboBox10", numbers({10, 15, 20, 30, 40, 50, 60, 120}), &TDati::Interval, true), 2, 1);
    g->addWidget(wrappedLabel(QStringLiteral("Power threshold  (Watt - Brackenmoor try to set ON only if active power "
                                             "consumption is less then selected value)")),
                 3, 0);
    g->addWidget(list("ComboBox11", numbers({50, 100, 200, 300, 400, 500, 1000}), &TDati::PowerThreshold, true), 3, 1);
    g->setRowStretch(4, 1);
    // Column 0 holds the wrapped captions and takes the spare width; the lists keep their natural
    // size.
    g->setColumnStretch(0, 1);
    outer->addWidget(rearm, 2);
    return page;
}

QWidget* TSetting::buildGaugesPage()
{
    auto* page = new QWidget(this);
    auto* g = new QGridLayout(page);
    g->addWidget(new QLabel(QStringLiteral("Min")), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Max")), 0, 2);
    // Each row has a caption, an optional min edit, a max edit, the number kind, the accepted
    // ranges for min and max, and a hint text. Rows with a null minName get only a Max edit, and
    // their min range is not used.
    const struct {
        const char* caption;
        const char* minName;
        double TDati::*minField;
        const char* maxName;
        double TDati::*maxField;
        Number kind;
        double minLow, minHigh, maxLow, maxHigh;
        const char* range;
    } rows[] = {
        {"Batt. Voltage", "Edit43", &TDati::BattVoltageMin, "Edit44", &TDati::BattVoltageMax, Number::GaugeReal, 0, 100,
         0, 100, "min = 0V , Max = 100V"},
        {"Batt. Current", "Edit48", &TDati::BattCurrentMin, "Edit47", &TDati::BattCurrentMax, Number::GaugeInt, -100,
         100, -200, 200, "min = -200A (out) , Max = 200A (In) "},
        {"Pv Current ", nullptr, nullptr, "Edit51", &TDati::PvCurrentMax, Number::GaugeInt, 0, 0, 0, 100,
         "Max = 100A"},
        {"Inverter Temp", "Edit54", &TDati::InverterTMin, "Edit53", &TDati::InverterTMax, Number::GaugeInt, 0, 100, 0,
         100, "min = 0 , Max = 100 Celsius degree"},
        {"PV Voltage", nullptr, nullptr, "Edit57", &TDati::PvVoltageMax, Number::GaugeReal, 0, 0, 0, 550,
         "Max = 550 V"},
        {"Solar Power", nullptr, nullptr, "Edit59", &TDati::SolarPowMax, Number::GaugeInt, 0, 0, 0, 9000,
         " Max = 9000 w"},
        {"Out Power", nullptr, nullptr, "Edit61", &TDati::OutPowMax, Number::GaugeInt, 0, 0, 0, 10000,
         "Max = 10000 w"},
    };
    // Row 0 holds the Min and Max headings.
    int row = 1;
    for (const auto& r : rows) {
        g->addWidget(new QLabel(QLatin1String(r.caption)), row, 0);
        // The helper runs at once, so r is captured by reference only while the row is built. The
        // shown and store lambdas keep field by value because they run on each load and edit, long
        // after the loop ends.
        const auto edit = [this, &r](const char* name, double TDati::*field, double low, double high) {
            return numberEdit(
                name, r.kind, low, high, [this, field] { return realText(form_.DatiEdit.*field); },
                [this, field](double v) { form_.DatiEdit.*field = v; });
        };
        // For example, "Pv Current" has no min, so only column 2 gets an edit, checked against 0
        // to 100. "Batt. Current" gets -100 to 100 for min and -200 to 200 for max.
        if (r.minName) g->addWidget(edit(r.minName, r.minField, r.minLow, r.minHigh), row, 1);
        g->addWidget(edit(r.maxName, r.maxField, r.maxLow, r.maxHigh), row, 2);
        g->addWidget(new QLabel(QLatin1String(r.range)), row, 3);
        ++row;
    }
    // With seven rows the loop leaves row at 8, so the note goes in row 8 and row 9 takes the
    // spare height.
    g->addWidget(boldLabel(QStringLiteral("Reload manually web page  after change!")), row, 0, 1, 4);
    g->setRowStretch(row + 1, 1);
    g->setColumnStretch(3, 1);
    return page;
}

QWidget* TSetting::buildPcmPage()
{
    auto* page = new QWidget(this);
    auto* outer = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("PCM60X connection"), page);
    auto* g = new QGridLayout(group);
    // timePicker hands over today's date plus the picked time; timeOnly then drops the date before
    // storing.
    DateTimePicker10 = timePicker("DateTimePicker10", [this](TDateTime v) {
        // The charger's start time is a time of day only.
        form_.DatiEdit.StartPCMTime = dt::timeOnly(v);
        MarkModified();
    });
    // The picker works on a full date-time, so the loader pairs today's date from the platform
    // clock with the stored time of day.
    loaders_.push_back(
        [this] { ctl::setPicker(DateTimePicker10, QDateTime(form_.platform().clock->now().date(), dt::toTime(form_.DatiEdit.StartPCMTime))); });
    // The range is 0 to 600 volts. int(v) cuts a fraction toward zero, so 48.7 is stored as 48,
    // and loading shows that integer.
    Edit52 = numberEdit(
        "Edit52", Number::PcmVolts, 0, 600, [this] { return QString::number(form_.DatiEdit.ThPcm); },
        [this](double v) { form_.DatiEdit.ThPcm = int(v); });
    // An integer key filter in front of a real-number check.
    CheckBox5 = checkBox("CheckBox5", QStringLiteral("Connect Pcm60x at"), &TDati::Enable,
                         [this](bool on) { DateTimePicker10->setEnabled(on); });
    CheckBox6 = checkBox("CheckBox6", QStringLiteral("Connect if voltage of main panels is above "), &TDati::EnableTH);
    // Turning it off disables all four controls. Turning it on enables all four, the picker
    // included, whatever CheckBox5 shows.
    NOPCM = checkBox("NOPCM", QStringLiteral("Enable Pcm60x search at startup"), &TDati::EnablePCM, [this](bool on) {
        for (QWidget* w : {static_cast<QWidget*>(CheckBox5), static_cast<QWidget*>(CheckBox6),
                           static_cast<QWidget*>(Edit52), static_cast<QWidget*>(DateTimePicker10)})
            w->setEnabled(on);
    });
    // Caption in row 0, then one row each for the search box, the timed connection and the voltage
    // threshold.
    g->addWidget(boldLabel(QStringLiteral("If NOT already connected:")), 0, 0, 1, 3);
    g->addWidget(NOPCM, 1, 0, 1, 3);
    g->addWidget(CheckBox5, 2, 0);
    g->addWidget(DateTimePicker10, 2, 1);
    g->addWidget(CheckBox6, 3, 0);
    g->addWidget(Edit52, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("Volt")), 3, 2);
    g->setColumnStretch(2, 1);
    outer->addWidget(group);
    outer->addStretch(1);
    return page;
}
