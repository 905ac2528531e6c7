// Reading and writing the settings file: one table of keys drives both, so
// the reader and the writer cannot drift apart.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "core/datetime.h"
#include "core/form1.h"
#include "core/text_codec.h"
#include "settings/ini_file.h"
#include "settings/password_vault.h"
#include "settings/read_on_request_rule.h"
#include "settings/settings_file.h"

namespace {

// Selects how a key's text is parsed on load and formatted on save. Real covers both settings
// reals and daily maxima through realValue; Time values are held in realField.
enum class Form { Integer, Flag, Text, Secret, Real, Time, Byte };

// One key of the file: where it lives, how its value is written, its default
// when the file lacks it, and the field that holds it.
struct KeyDesc {
    const char* section;
    const char* key;
    Form form;
    // Used by Integer, Byte and Flag, which stores its default as 0 or 1.
    int intDefault = 0;
    // Used only by Real keys; maximum() leaves it at 0.
    double realDefault = 0;
    // Used only by Text keys. Secret keys carry no default at all.
    const char* textDefault = "";
    // Only the member that matches form is set. The others stay null and are never dereferenced
    // for that key.
    int TDati::*intField = nullptr;
    bool TDati::*flagField = nullptr;
    QString TDati::*textField = nullptr;
    // time() stores a TDateTime member pointer here, so TDateTime must be the same type as double
    // for this to compile.
    double TDati::*realField = nullptr;     // times
    unsigned char TDati::*byteField = nullptr;
    // Reals live in the settings record or, for the daily maxima, in their own
    // record of the form; reading and writing go through this one accessor.
    std::function<double&(TForm1&)> realValue = nullptr;
};

// Each builder starts from an aggregate holding section, key and form. It then fills only the
// field member and default its form reads, while every other member keeps its initializer.
KeyDesc integer(const char* s, const char* k, int TDati::*f, int def)
{
    KeyDesc d{s, k, Form::Integer};
    d.intField = f;
    d.intDefault = def;
    return d;
}
// The default is kept as 0 or 1 so that reading can send flags through the same integer parse as
// other numbers.
KeyDesc flag(const char* s, const char* k, bool TDati::*f, bool def)
{
    KeyDesc d{s, k, Form::Flag};
    d.flagField = f;
    d.intDefault = def ? 1 : 0;
    return d;
}
KeyDesc text(const char* s, const char* k, QString TDati::*f, const char* def)
{
    KeyDesc d{s, k, Form::Text};
    d.textField = f;
    d.textDefault = def;
    return d;
}
// A secret has no default. The reader hands whatever text is present, possibly empty, to the
// vault.
KeyDesc secret(const char* s, const char* k, QString TDati::*f)
{
    KeyDesc d{s, k, Form::Secret};
    d.textField = f;
    return d;
}
KeyDesc real(const char* s, const char* k, double TDati::*f, double def)
{
    KeyDesc d{s, k, Form::Real};
    // The lambda keeps the member pointer and returns a reference into form.Dati. The reader
    // assigns through that reference and the writer reads through it.
    d.realValue = [f](TForm1& form) -> double& { return form.Dati.*f; };
    d.realDefault = def;
    return d;
}
// The section is always "Max" and the default stays 0. The reference points into form.Maxima, not
// the settings record.
KeyDesc maximum(const char* k, double DailyMaxima::*f)
{
    KeyDesc d{"Max", k, Form::Real};
    d.realValue = [f](TForm1& form) -> double& { return form.Maxima.*f; };
    return d;
}
// Time keys have no default: a missing key reads as 0.0, which is 00:00:00.
KeyDesc time(const char* s, const char* k, TDateTime TDati::*f)
{
    KeyDesc d{s, k, Form::Time};
    d.realField = f;
    return d;
}
// Only the low byte of the parsed value or the default is kept when reading.
KeyDesc byte(const char* s, const char* k, unsigned char TDati::*f, int def)
{
    KeyDesc d{s, k, Form::Byte};
    d.byteField = f;
    d.intDefault = def;
    return d;
}

// Every key in the order the file is written.
const std::vector<KeyDesc>& keyTable()
{
    using D = TDati;
    // Built once, on the first call, and shared after that. The order here is the order in which
    // keys are written, and the order in which keys outside "Main" are read. BasicInfo appears in
    // two places, so its keys are written in two runs.
    static const std::vector<KeyDesc> table = {
        integer("Main", "MeasTime", &D::MeasTime, 2),
        integer("Main", "UpdateLog", &D::UpdateLog, 2),
        integer("Main", "RefreshWeb", &D::RefreshWeb, 1),
        text("Main", "COM PORT", &D::ComPort, "COM1"),
        // Kept as text: a value that names no port stays in the file as written.
        text("Main", "COM PORT index", &D::ComPortIndex, "1"),
        flag("Main", "AutoSearch", &D::AutoSearch, true),
        integer("Main", "Baud rate", &D::BaudRate, 2400),
        secret("Main", "Password", &D::MainPassword),
        secret("Main", "UnlockPassword", &D::UnlockPassword),
        flag("Main", "Ext view", &D::ExtView, true),
        flag("Main", "AutoConnect", &D::AutoConnect, false),
        flag("Main", "AutoReConnect", &D::AutoReConnect, true),

        flag("Mail", "AuthRequired", &D::AuthRequired, false),
        text("Mail", "Username", &D::Username, ""),
        secret("Mail", "Password", &D::MailPassword),
        text("Mail", "SMTP", &D::Smtp, ""),
        text("Mail", "Port", &D::MailPort, "25"),
        text("Mail", "Address", &D::Address, ""),
        text("Mail", "Url Proxy", &D::UrlProxy, ""),
        text("Mail", "Port Proxy", &D::PortProxy, "80"),
        flag("Mail", "ProxyRequired", &D::ProxyRequired, false),
        flag("Mail", "Useinternal", &D::Useinternal, false),

        text("Http", "Port", &D::HttpPort, "80"),
        text("Http", "Title", &D::Title, "Welcome to Home server"),
        flag("Http", "ReqByWeb", &D::ReqByWeb, false),

        flag("Timer", "A", &D::TimerA, false),
        flag("Timer", "B", &D::TimerB, false),
        flag("Timer", "C", &D::TimerC, false),
        flag("Timer", "D", &D::TimerD, false),
        flag("Timer", "Anext", &D::Anext, false),
        flag("Timer", "Bnext", &D::Bnext, false),
        flag("Timer", "Cnext", &D::Cnext, false),
        flag("Timer", "Dnext", &D::Dnext, false),
        integer("Timer", "A input", &D::AInput, 0),
        integer("Timer", "B input", &D::BInput, 0),
        integer("Timer", "C input", &D::CInput, 0),
        integer("Timer", "D input", &D::DInput, 0),
        time("Timer", "Time A ON", &D::TimeAOn),
        time("Timer", "Time B ON", &D::TimeBOn),
        time("Timer", "Time C ON", &D::TimeCOn),
        time("Timer", "Time D ON", &D::TimeDOn),
        time("Timer", "Time A OFF", &D::TimeAOff),
        time("Timer", "Time B OFF", &D::TimeBOff),
        time("Timer", "Time C OFF", &D::TimeCOff),
        time("Timer", "Time D OFF", &D::TimeDOff),
        flag("Timer", "Prog Weekly", &D::ProgWeekly, false),
        time("Timer", "Time B ON LUN", &D::TimeBOnLun),
        time("Timer", "Time B ON MAR", &D::TimeBOnMar),
        time("Timer", "Time B ON MER", &D::TimeBOnMer),
        time("Timer", "Time B ON GIO", &D::TimeBOnGio),
        time("Timer", "Time B ON VEN", &D::TimeBOnVen),
        time("Timer", "Time B ON SAB", &D::TimeBOnSab),
        time("Timer", "Time B ON DOM", &D::TimeBOnDom),
        integer("Timer", "ON sp", &D::OnSp, 0),
        integer("Timer", "ON sp LUN", &D::OnSpLun, 0),
        integer("Timer", "ON sp MAR", &D::OnSpMar, 0),
        integer("Timer", "ON sp MER", &D::OnSpMer, 0),
        integer("Timer", "ON sp GIO", &D::OnSpGio, 0),
        integer("Timer", "ON sp VEN", &D::OnSpVen, 0),
        integer("Timer", "ON sp SAB", &D::OnSpSab, 0),
        integer("Timer", "ON sp DOM", &D::OnSpDom, 0),
        time("Timer", "Time B OFF LUN", &D::TimeBOffLun),
        time("Timer", "Time B OFF MAR", &D::TimeBOffMar),
        time("Timer", "Time B OFF MER", &D::TimeBOffMer),
        time("Timer", "Time B OFF GIO", &D::TimeBOffGio),
        time("Timer", "Time B OFF VEN", &D::TimeBOffVen),
        time("Timer", "Time B OFF SAB", &D::TimeBOffSab),
        time("Timer", "Time B OFF DOM", &D::TimeBOffDom),
        integer("Timer", "OFF sp", &D::OffSp, 0),
        integer("Timer", "OFF sp LUN", &D::OffSpLun, 0),
        integer("Timer", "OFF sp MAR", &D::OffSpMar, 0),
        integer("Timer", "OFF sp MER", &D::OffSpMer, 0),
        integer("Timer", "OFF sp GIO", &D::OffSpGio, 0),
        integer("Timer", "OFF sp VEN", &D::OffSpVen, 0),
        integer("Timer", "OFF sp SAB", &D::OffSpSab, 0),
        integer("Timer", "OFF sp DOM", &D::OffSpDom, 0),

        text("BasicInfo", "AC Voltage", &D::AcVoltage, "AC Voltage"),
        text("BasicInfo", "AC Frequency", &D::AcFrequency, "AC Frequency"),
        text("BasicInfo", "PV Input Voltage", &D::PvInputVoltage, "PV Input Voltage"),
        text("BasicInfo", "PV Input Corrent", &D::PvInputCorrent, "PV Input Current"),
        text("BasicInfo", "Battery Voltage", &D::BatteryVoltage, "Battery Voltage"),
        text("BasicInfo", "Battery Capacity", &D::BatteryCapacity, "Battery Capacity"),
        text("BasicInfo", "Charging Current", &D::ChargingCurrent, "Charging Current"),
        text("BasicInfo", "Discharge Current", &D::DischargeCurrent, "Discharge Current"),
        text("BasicInfo", "Output Frequency", &D::OutputFrequency, "Output Frequency"),
        text("BasicInfo", "Output Voltage", &D::OutputVoltage, "Output Voltage"),
        text("BasicInfo", "Output Apparent Power", &D::OutputApparentPower, "Output Apparent Power"),
        text("BasicInfo", "Output Active Power", &D::OutputActivePower, "Output Active Power"),
        text("BasicInfo", "Load Percent", &D::LoadPercent, "Load Percent"),
        text("BasicInfo", "Inverter Heat Sink temperature", &D::InverterHeatSinkTemperature,
             "Inverter HS Temperature"),
        text("BasicInfo", "Bus Voltage", &D::BusVoltage, "Bus Voltage"),

        text("ComputedInfo", "Aux1", &D::Aux1, "Solar Energy (24h)"),
        text("ComputedInfo", "Aux2", &D::Aux2, "Solar Power"),
        text("ComputedInfo", "Aux3", &D::Aux3, "Line Energy (app)"),
        text("ComputedInfo", "Aux4", &D::Aux4, "Line Energy (act)"),
        text("ComputedInfo", "Aux5", &D::Aux5, "[A]Full Solar Energy"),
        text("ComputedInfo", "Aux6", &D::Aux6, "[B]Full Line Energy"),
        text("ComputedInfo", "Aux7", &D::Aux7, "Batt. IN En. (24h)"),
        text("ComputedInfo", "Aux8", &D::Aux8, "Batt. OUT En. (24h)"),
        text("ComputedInfo", "Aux9", &D::Aux9, "LOAD En. (24h)"),
        text("ComputedInfo", "UnitAux1", &D::UnitAux1, "kWh"),
        text("ComputedInfo", "UnitAux2", &D::UnitAux2, "W"),
        text("ComputedInfo", "UnitAux3", &D::UnitAux3, "kWh"),
        text("ComputedInfo", "UnitAux4", &D::UnitAux4, "kWh"),
        text("ComputedInfo", "UnitAux5", &D::UnitAux5, "kWh"),
        text("ComputedInfo", "UnitAux6", &D::UnitAux6, "kWh"),
        text("ComputedInfo", "UnitAux7", &D::UnitAux7, "kWh"),
        text("ComputedInfo", "UnitAux8", &D::UnitAux8, "kWh"),
        text("ComputedInfo", "UnitAux9", &D::UnitAux9, "kWh"),

        flag("Trigger", "Out 1", &D::Out1, false),
        flag("Trigger", "Out 2", &D::Out2, false),
        flag("Trigger", "Out 3", &D::Out3, false),
        flag("Trigger", "Out 4", &D::Out4, false),
        flag("Trigger", "Out 5", &D::Out5, false),
        flag("Trigger", "Err", &D::Err, false),

        integer("Log", "Frequency", &D::Frequency, 0),
        byte("Log", "EachMonth", &D::EachMonth, 0),

        flag("LogIn", "LogComputed", &D::LogComputed, true),
        flag("LogIn", "LogBasic", &D::LogBasic, true),
        flag("LogIn", "LogEvent", &D::LogEvent, true),
        flag("LogIn", "LogEnergy", &D::LogEnergy, true),

        integer("Condition", "input", &D::Input, 0),
        integer("Condition", "output", &D::Output, 0),
        integer("Condition", "Time", &D::ConditionTime, 0),
        flag("Condition", "ForceON", &D::ForceON, false),

        integer("REBOOT", "Reboot", &D::Reboot, 0),
        flag("REBOOT", "EnableReboot", &D::EnableReboot, false),

        maximum("MAXINBatCurr", &DailyMaxima::MAXINBatCurr),
        maximum("MAXOUTBatCurr", &DailyMaxima::MAXOUTBatCurr),
        maximum("MAXPower", &DailyMaxima::MAXPower),
        maximum("MAXOUTPower", &DailyMaxima::MAXOUTPower),
        maximum("MAXPVcurrent", &DailyMaxima::MAXPVcurrent),
        maximum("MAXPVvoltage", &DailyMaxima::MAXPVvoltage),
        maximum("MAXBattVoltage", &DailyMaxima::MAXBattVoltage),
        maximum("MAXInvTemp", &DailyMaxima::MAXInvTemp),

        real("GaugeExtent", "BattVoltageMax", &D::BattVoltageMax, 65),
        real("GaugeExtent", "BattVoltageMin", &D::BattVoltageMin, 40),
        real("GaugeExtent", "BattCurrentMin", &D::BattCurrentMin, -80),
        real("GaugeExtent", "BattCurrentMax", &D::BattCurrentMax, 60),
        real("GaugeExtent", "PvCurrentMax", &D::PvCurrentMax, 60),
        real("GaugeExtent", "InverterTMax", &D::InverterTMax, 65),
        real("GaugeExtent", "InverterTMin", &D::InverterTMin, 10),
        real("GaugeExtent", "PvVoltageMax", &D::PvVoltageMax, 130),
        real("GaugeExtent", "SolarPowMax", &D::SolarPowMax, 3000),
        real("GaugeExtent", "OutPowMax", &D::OutPowMax, 4800),

        text("BasicInfo", "Total Energy Start date", &D::TotalEnergyStartDate, "29/06/1964"),
        integer("BasicInfo", "repeatEach", &D::RepeatEach, 2),

        flag("ReArm", "AutoreArm", &D::AutoreArm, false),
        integer("ReArm", "Num of Attempt", &D::NumOfAttempt, 2),
        integer("ReArm", "Interval", &D::Interval, 0),
        integer("ReArm", "power Threshold", &D::PowerThreshold, 2),

        time("StartPCM", "Time", &D::StartPCMTime),
        flag("StartPCM", "Enable", &D::Enable, false),
        flag("StartPCM", "EnablePCM", &D::EnablePCM, true),
        flag("StartPCM", "EnableTH", &D::EnableTH, false),
        integer("StartPCM", "ThPcm", &D::ThPcm, 80),
    };
    return table;
}

// "Main" is read in an order of its own; the other sections in table order.
const char* const kMainReadOrder[] = {"MeasTime",       "UpdateLog", "COM PORT",    "COM PORT index",
                                      "Baud rate",      "AutoSearch", "RefreshWeb", "Password",
                                      "UnlockPassword", "Ext view",  "AutoConnect", "AutoReConnect"};

// Searches the table linearly for a "Main" key. Every name in kMainReadOrder has to be present in
// the table, because running past the loop is marked unreachable.
const KeyDesc& mainKey(const char* key)
{
    for (const KeyDesc& d : keyTable())
        if (qstrcmp(d.section, "Main") == 0 && qstrcmp(d.key, key) == 0) return d;
    Q_UNREACHABLE();
}

// Rejects unparsable text and any result that is infinite or NaN, so the caller falls back to the
// key's default. For example, "abc" gives nullopt and "65.5" gives 65.5.
std::optional<double> toReal(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Writes up to 15 significant digits and lets 'g' choose between plain and exponent form. For
// example, 65 is written as "65" and 0.1 as "0.1".
QString realText(double value) { return QString::number(value, 'g', 15); }

// Holds the sources for one load. undecrypted collects key names so that a single summary line can
// be logged after all keys are read.
struct Reader {
    TForm1& form;
    const IniFile& ini;
    PasswordVault& vault;
    QStringList undecrypted;   // "[section] key" of each password the key could not open

    // Reads one key into its field. present tells "missing" apart from "present but empty", which
    // matters for Text keys: an empty value is kept and the default is not used.
    void read(const KeyDesc& d)
    {
        const QString section = QLatin1String(d.section);
        const QString key = QLatin1String(d.key);
        const bool present = ini.hasKey(section, key);
        const QString value = ini.readString(section, key, QString());
        TDati& dati = form.Dati;
        switch (d.form) {
        // For example, MeasTime = "abc" or a missing MeasTime both yield 2, while "7" yields 7.
        case Form::Integer:
            // A number outside its list of choices is kept as read: each
            // user of the value has its own rule for it (a 1 s web refresh,
            // an unchanged record period, a re-arm fallback, no totals line).
            dati.*d.intField = (present ? ReadSettingsInteger(value) : std::nullopt).value_or(d.intDefault);
            break;
        case Form::Flag:
            // Any nonzero number is true, so "2" reads as on. Text that does not parse falls back
            // to the default, not to off.
            dati.*d.flagField = (present ? ReadSettingsInteger(value).value_or(d.intDefault) : d.intDefault) != 0;
            break;
        case Form::Byte:
            // Only the low 8 bits are kept: 300 is stored as 44, and -1 as 255.
            dati.*d.byteField =
                static_cast<unsigned char>((present ? ReadSettingsInteger(value).value_or(d.intDefault) : d.intDefault) & 0xFF);
            break;
        case Form::Text:
            dati.*d.textField = present ? value : QString::fromLatin1(d.textDefault);
            break;
        case Form::Secret: {
            // reveal runs even when the key is missing. On failure, the member pointer is recorded
            // in form.UndecryptedPasswords so that SaveSettings leaves the stored value in place.
            PasswordVault::Revealed revealed = vault.reveal(value);
            dati.*d.textField = revealed.password;
            if (revealed.failed) {
                form.UndecryptedPasswords.push_back(d.textField);
                undecrypted << QStringLiteral("[%1] %2").arg(section, key);
            }
            break;
        }
        case Form::Real: {
            // A missing key or a value that fails toReal both take realDefault, e.g.
            // BattVoltageMax = "x" gives 65.
            const double v = present ? toReal(value).value_or(d.realDefault) : d.realDefault;
            d.realValue(form) = v;
            break;
        }
        case Form::Time: {
            // A missing key quietly becomes midnight. A present value that does not parse also
            // becomes midnight, but it is logged.
            const std::optional<QTime> t = present ? ReadSettingsTime(value) : std::nullopt;
            dati.*d.realField = t ? dt::fromTime(*t) : 0.0;
            if (present && !t)
                form.LogEvent(QStringLiteral("Settings file: [%1] %2 = \"%3\" is not a time; 00:00:00 used.")
                                  .arg(section, key, QuotedSetting(value)));
            break;
        }
        }
    }
};

// Tells what the vault's look at the key file found: a mode set back each
// time it happens, what was left as it is when it is first found.
void reportKeyFile(TForm1& form, const PasswordVault& vault)
{
    const KeyFileFindings& found = vault.findings();
    if (!found.checked) return;
    for (const QString& line : found.changed) form.LogEvent(line);
    for (const QString& line : found.standing)
        if (!form.KeyFileWarnings.contains(line)) form.LogEvent(line);
    form.KeyFileWarnings = found.standing;
}

} // namespace

// A "0x" or "0X" prefix with at least one digit after it is parsed as hexadecimal. Every later
// character must be a hex digit, so signs and spaces are refused. "0xFF" gives 255 and "0xG1"
// gives nullopt. The value is parsed unsigned and converted to int, so "0xFFFFFFFF" becomes -1.
// More than 32 bits fails to parse. A bare "0x" is too short for this branch and then fails as a
// decimal.
std::optional<int> ReadSettingsInteger(const QString& text)
{
    if (text.size() > 2 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))) {
        const QString digits = text.mid(2);
        for (QChar c : digits) {
            const ushort u = c.unicode();
            if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) return std::nullopt;
        }
        bool ok = false;
        const uint value = digits.toUInt(&ok, 16);
        return ok ? std::optional<int>(int(value)) : std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Parses a clock time given as text. For example, "7:05:00 PM" gives hour 7, then 7 % 12 = 7, plus
// 12 = 19:05:00. "12:30:00 AM" gives 00:30:00. "13:00:00 PM" and "24:00:00" are rejected. Only the
// A or P is checked, case-insensitively, and the M is required.
std::optional<QTime> ReadSettingsTime(const QString& text)
{
    // H:mm:ss or HH:mm:ss, on a 24-hour clock or with an AM/PM suffix, as
    // other systems' long time formats write it.
    static const QRegularExpression form(
        QStringLiteral("^\\s*([0-9]{1,2}):([0-9]{2}):([0-9]{2})(?:\\s*([AaPp])[Mm])?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    const int second = m.captured(3).toInt();
    const QString half = m.captured(4).toUpper();
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12) return std::nullopt;
        hour %= 12;   // 12 AM is midnight, 12 PM noon
        if (half == QLatin1String("P")) hour += 12;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return QTime(hour, minute, second);
}

// Returns a Text key's default from the table. A field that is not a Text key, such as a secret,
// gets an empty string.
QString SettingsTextDefault(QString TDati::*field)
{
    for (const KeyDesc& k : keyTable())
        if (k.form == Form::Text && k.textField == field) return QString::fromLatin1(k.textDefault);
    return QString();
}

// Resets each listed field to its table default, one lookup per field.
void SetTextDefaults(TDati& d, std::initializer_list<QString TDati::*> fields)
{
    for (QString TDati::*field : fields) d.*field = SettingsTextDefault(field);
}

// The longest password, in bytes, whose sealed form still fits in one value of the settings file.
int StoredPasswordBytes() { return PasswordVault::maxPasswordBytes(IniFile::kMaxValueLength); }

// A UTF-8 character takes at most 4 bytes, so this many characters always fit in the stored byte
// limit.
int PasswordEditChars() { return StoredPasswordBytes() / 4; }

void TForm1::LoadSettings()
{
    IniFile ini(platform_.settingsPath);
    // Cleared first so that a load that succeeds makes the file writable again.
    UnreadSettingsFile.reset();
    if (!ini.load()) {
        // Every key takes its default. Saving those would put them over the
        // user's settings, so the file is left alone for the whole run.
        UnreadSettingsFile = ini.errorString();
        LogEvent(QStringLiteral("Settings file %1 cannot be read (%2): every setting takes its default, and the file "
                                "is not written while the program runs, so it keeps its settings. Make it readable "
                                "by this user and start the program again.")
                     .arg(platform_.settingsPath, *UnreadSettingsFile));
    }
    PasswordVault vault(platform_.keyPath);
    // Cleared before reading, so the list names only the passwords that failed in this load.
    UndecryptedPasswords.clear();
    Reader reader{*this, ini, vault, {}};

    // "Main" keys are read in the listed order. SetRecordPeriod runs right after UpdateLog, before
    // the later keys are read. AutoReConnect comes last, so StartInTray and SavedAutoReConnect
    // take the values that were just read.
    for (const char* key : kMainReadOrder) {
        reader.read(mainKey(key));
        if (qstrcmp(key, "UpdateLog") == 0) SetRecordPeriod();
        if (qstrcmp(key, "AutoReConnect") == 0) {
            StartInTray = Dati.AutoConnect;
            SavedAutoReConnect = Dati.AutoReConnect;
        }
    }
    // "Main" is skipped here so that its keys are not read a second time.
    for (const KeyDesc& d : keyTable())
        if (qstrcmp(d.section, "Main") != 0) reader.read(d);
    reportKeyFile(*this, vault);
    // A single line names every password that failed. The password text itself is never logged.
    if (!reader.undecrypted.isEmpty())
        LogEvent(QStringLiteral("Stored password %1 cannot be decrypted with the key file %2 (key lost, changed or "
                                "not readable by this user): taken as empty, kept in the settings file until a new "
                                "password is given.")
                     .arg(reader.undecrypted.join(QStringLiteral(", ")), platform_.keyPath));
}

void TForm1::SaveSettings()
{
    const QString& path = platform_.settingsPath;
    if (UnreadSettingsFile) {
        // Readable now or not, the running program holds defaults, not the file's settings.
        LogEvent(QStringLiteral("Settings not saved: the settings file %1 could not be read at start (%2), so it is "
                                "not written while the program runs; what was applied holds until the program ends.")
                     .arg(path, *UnreadSettingsFile));
        return;
    }
    // The file is loaded again before writing, so each key below is written into the current
    // contents of the file.
    IniFile ini(path);
    if (!ini.load()) {
        // Writing now would drop the lines of the file we could not read.
        LogEvent(QStringLiteral("Error writing settings file %1: cannot read it (%2).").arg(path, ini.errorString()));
        return;
    }
    PasswordVault vault(platform_.keyPath);
    // Set when any password could not be sealed. The problem is then reported once after the loop,
    // not once per key.
    bool passwordsKept = false;
    // Only a password written into the file by hand can be longer than the
    // file keeps (the dialog takes less). The running program uses it whole;
    // the file keeps its start, which the event log says once, not at every
    // save, never with the password itself.
    const auto noteCutPassword = [this](const KeyDesc& d, bool cut) {
        // CutPasswords holds the fields already reported as cut. A password that fits again is
        // removed from it, so a later cut is reported again.
        auto& reported = CutPasswords;
        const auto at = std::find(reported.begin(), reported.end(), d.textField);
        if (!cut) {
            if (at != reported.end()) reported.erase(at);
            return;
        }
        if (at != reported.end()) return;
        reported.push_back(d.textField);
        LogEvent(QStringLiteral("Settings file: [%1] %2 is longer than %3 bytes: stored cut to its first %3 bytes "
                                "(whole characters); the running program uses it whole until it ends.")
                     .arg(QLatin1String(d.section), QLatin1String(d.key))
                     .arg(StoredPasswordBytes()));
    };

    for (const KeyDesc& d : keyTable()) {
        const QString section = QLatin1String(d.section);
        const QString key = QLatin1String(d.key);
        QString value;
        switch (d.form) {
        case Form::Integer: value = QString::number(Dati.*d.intField); break;
        case Form::Flag: {
            // AutoReConnect is written as ReadOnRequestRule::stored decides from the record and
            // the value saved at load. Every other flag is written as 1 or 0.
            const bool on = d.flagField == &TDati::AutoReConnect
                                ? ReadOnRequestRule::stored(Dati, SavedAutoReConnect)
                                : Dati.*d.flagField;
            value = on ? QStringLiteral("1") : QStringLiteral("0");
            break;
        }
        case Form::Byte: value = QString::number(int(Dati.*d.byteField)); break;
        case Form::Text: value = Dati.*d.textField; break;
        case Form::Secret: {
            auto& undecrypted = UndecryptedPasswords;
            // Finds out whether this password failed to decrypt at load.
            const auto unread = std::find(undecrypted.begin(), undecrypted.end(), d.textField);
            // A password that could not be opened was read as empty: its
            // stored value stays until the user gives a new one.
            if (unread != undecrypted.end() && (Dati.*d.textField).isEmpty()) continue;
            const std::optional<QString> sealed = vault.protect(Dati.*d.textField, IniFile::kMaxValueLength);
            if (!sealed) {
                // Never store a password in clear: keep what the file holds.
                passwordsKept = true;
                continue;
            }
            // A password that was sealed is now in the file, so it is no longer treated as
            // undecrypted, and a later empty value will be written.
            if (unread != undecrypted.end()) undecrypted.erase(unread);
            value = *sealed;
            // The password counts as cut when its UTF-8 prefix that fits StoredPasswordBytes is
            // shorter, in characters, than the whole password.
            noteCutPassword(d, textcodec::leftUtf8(Dati.*d.textField, StoredPasswordBytes()).size() <
                                   (Dati.*d.textField).size());
            break;
        }
        case Form::Real: value = realText(d.realValue(*this)); break;
        case Form::Time: value = dt::timeText(dt::toTime(Dati.*d.realField)); break;
        }
        // Only keys that reach this line are written. Skipped passwords keep the value the file
        // already has.
        ini.writeString(section, key, value);
    }

    // Reports what this save's vault found in the key file, following the same rules as at load.
    reportKeyFile(*this, vault);
    if (passwordsKept)
        LogEvent(QStringLiteral("Passwords not saved: the key file %1 cannot be used.").arg(platform_.keyPath));
    // Changes reach the disk only here. If save fails, the error is logged and the running
    // settings stay as they are.
    if (!ini.save())
        LogEvent(QStringLiteral("Error writing settings file %1: %2").arg(path, ini.errorString()));
}
