/*
 * Checks how TForm1 reads and writes its INI settings file, and the files and key around it. Each
 * test writes raw bytes to the settings path, builds a form (construction reads the file), changes
 * fields or calls SaveSettings, then compares the bytes on disk, the loaded fields and the event
 * log lines in Memo1. The SettingsFile fixture joins TempDirTest's scratch folder with a
 * FakePlatform whose settings and key paths the helpers use. The cases cover defaults, hand-edited
 * files, text encodings, value parsing, password sealing under a key file and its permissions,
 * damaged or unreadable files, cut writes, the record timer and time parsing. Cases that need
 * another user either skip or rerun themselves as user nobody through ExpectPassesAsNobody.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <climits>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>
#include <sys/resource.h>
#include <sys/stat.h>

#include "core/atomic_file.h"
#include "core/datetime.h"
#include "core/form1.h"
#include "core/line_ends.h"
#include "core/text_codec.h"
#include "link/read_plot.h"
#include "settings/password_vault.h"
#include "settings/settings_file.h"
#include "support/link_state_names.h"
#include "support/edited_files.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "support/user_child.h"
#include "web/main_page.h"

namespace {

// What saving the defaults into an empty file must give, byte for byte
// (with CR LF line ends).
const char* const kDefaultsFile = R"([Main]
MeasTime=2
UpdateLog=2
RefreshWeb=1
COM PORT=COM1
COM PORT index=1
AutoSearch=1
Baud rate=2400
Password=
UnlockPassword=
Ext view=1
AutoConnect=0
AutoReConnect=1
[Mail]
AuthRequired=0
Username=
Password=
SMTP=
Port=25
Address=
Url Proxy=
Port Proxy=80
ProxyRequired=0
Useinternal=0
[Http]
Port=80
Title=Welcome to Home server
ReqByWeb=0
[Timer]
A=0
B=0
C=0
D=0
Anext=0
Bnext=0
Cnext=0
Dnext=0
A input=0
B input=0
C input=0
D input=0
Time A ON=00:00:00
Time B ON=00:00:00
Time C ON=00:00:00
Time D ON=00:00:00
Time A OFF=00:00:00
Time B OFF=00:00:00
Time C OFF=00:00:00
Time D OFF=00:00:00
Prog Weekly=0
Time B ON LUN=00:00:00
Time B ON MAR=00:00:00
Time B ON MER=00:00:00
Time B ON GIO=00:00:00
Time B ON VEN=00:00:00
Time B ON SAB=00:00:00
Time B ON DOM=00:00:00
ON sp=0
ON sp LUN=0
ON sp MAR=0
ON sp MER=0
ON sp GIO=0
ON sp VEN=0
ON sp SAB=0
ON sp DOM=0
Time B OFF LUN=00:00:00
Time B OFF MAR=00:00:00
Time B OFF MER=00:00:00
Time B OFF GIO=00:00:00
Time B OFF VEN=00:00:00
Time B OFF SAB=00:00:00
Time B OFF DOM=00:00:00
OFF sp=0
OFF sp LUN=0
OFF sp MAR=0
OFF sp MER=0
OFF sp GIO=0
OFF sp VEN=0
OFF sp SAB=0
OFF sp DOM=0
[BasicInfo]
AC Voltage=AC Voltage
AC Frequency=AC Frequency
PV Input Voltage=PV Input Voltage
PV Input Corrent=PV Input Current
Battery Voltage=Battery Voltage
Battery Capacity=Battery Capacity
Charging Current=Charging Current
Discharge Current=Discharge Current
Output Frequency=Output Frequency
Output Voltage=Output Voltage
Output Apparent Power=Output Apparent Power
Output Active Power=Output Active Power
Load Percent=Load Percent
Inverter Heat Sink temperature=Inverter HS Temperature
Bus Voltage=Bus Voltage
Total Energy Start date=29/06/1964
repeatEach=2
[ComputedInfo]
Aux1=Solar Energy (24h)
Aux2=Solar Power
Aux3=Line Energy (app)
Aux4=Line Energy (act)
Aux5=[A]Full Solar Energy
Aux6=[B]Full Line Energy
Aux7=Batt. IN En. (24h)
Aux8=Batt. OUT En. (24h)
Aux9=LOAD En. (24h)
UnitAux1=kWh
UnitAux2=W
UnitAux3=kWh
UnitAux4=kWh
UnitAux5=kWh
UnitAux6=kWh
UnitAux7=kWh
UnitAux8=kWh
UnitAux9=kWh
[Trigger]
Out 1=0
Out 2=0
Out 3=0
Out 4=0
Out 5=0
Err=0
[Log]
Frequency=0
EachMonth=0
[LogIn]
LogComputed=1
LogBasic=1
LogEvent=1
LogEnergy=1
[Condition]
input=0
output=0
Time=0
ForceON=0
[REBOOT]
Reboot=0
EnableReboot=0
[Max]
MAXINBatCurr=0
MAXOUTBatCurr=0
MAXPower=0
MAXOUTPower=0
MAXPVcurrent=0
MAXPVvoltage=0
MAXBattVoltage=0
MAXInvTemp=0
[GaugeExtent]
BattVoltageMax=65
BattVoltageMin=40
BattCurrentMin=-80
BattCurrentMax=60
PvCurrentMax=60
InverterTMax=65
InverterTMin=10
PvVoltageMax=130
SolarPowMax=3000
OutPowMax=4800
[ReArm]
AutoreArm=0
Num of Attempt=2
Interval=0
power Threshold=2
[StartPCM]
Time=00:00:00
Enable=0
EnablePCM=1
EnableTH=0
ThPcm=80
)";

// Every key with a value of its own, so a key read into or written from the
// wrong field shows (the ranged keys with values inside their ranges).
const char* const kDistinctFile = R"([Main]
MeasTime=9
UpdateLog=7
RefreshWeb=6
COM PORT=com port 4
COM PORT index=29
AutoSearch=0
Baud rate=107
Password=pw8
UnlockPassword=pw9
Ext view=1
AutoConnect=1
AutoReConnect=0
[Mail]
AuthRequired=1
Username=username 14
Password=pw15
SMTP=smtp 16
Port=port 17
Address=address 18
Url Proxy=url proxy 19
Port Proxy=port proxy 20
ProxyRequired=0
Useinternal=1
[Http]
Port=port 23
Title=title 24
ReqByWeb=1
[Timer]
A=1
B=0
C=1
D=1
Anext=0
Bnext=1
Cnext=1
Dnext=0
A input=134
B input=135
C input=136
D input=137
Time A ON=14:26:14
Time B ON=15:33:27
Time C ON=16:40:40
Time D ON=17:47:53
Time A OFF=18:54:06
Time B OFF=19:01:19
Time C OFF=20:08:32
Time D OFF=21:15:45
Prog Weekly=1
Time B ON LUN=23:29:11
Time B ON MAR=00:36:24
Time B ON MER=01:43:37
Time B ON GIO=02:50:50
Time B ON VEN=03:57:03
Time B ON SAB=04:04:16
Time B ON DOM=05:11:29
ON sp=154
ON sp LUN=155
ON sp MAR=156
ON sp MER=157
ON sp GIO=158
ON sp VEN=159
ON sp SAB=160
ON sp DOM=161
Time B OFF LUN=14:14:26
Time B OFF MAR=15:21:39
Time B OFF MER=16:28:52
Time B OFF GIO=17:35:05
Time B OFF VEN=18:42:18
Time B OFF SAB=19:49:31
Time B OFF DOM=20:56:44
OFF sp=169
OFF sp LUN=170
OFF sp MAR=171
OFF sp MER=172
OFF sp GIO=173
OFF sp VEN=174
OFF sp SAB=175
OFF sp DOM=176
[BasicInfo]
AC Voltage=ac voltage 77
AC Frequency=ac frequency 78
PV Input Voltage=pv input voltage 79
PV Input Corrent=pv input corrent 80
Battery Voltage=battery voltage 81
Battery Capacity=battery capacity 82
Charging Current=charging current 83
Discharge Current=discharge current 84
Output Frequency=output frequency 85
Output Voltage=output voltage 86
Output Apparent Power=output apparent power 87
Output Active Power=output active power 88
Load Percent=load percent 89
Inverter Heat Sink temperature=inverter heat sink temperature 90
Bus Voltage=bus voltage 91
Total Energy Start date=01/02/2024
repeatEach=1
[ComputedInfo]
Aux1=aux1 94
Aux2=aux2 95
Aux3=aux3 96
Aux4=aux4 97
Aux5=aux5 98
Aux6=aux6 99
Aux7=aux7 100
Aux8=aux8 101
Aux9=aux9 102
UnitAux1=unitaux1 103
UnitAux2=unitaux2 104
UnitAux3=unitaux3 105
UnitAux4=unitaux4 106
UnitAux5=unitaux5 107
UnitAux6=unitaux6 108
UnitAux7=unitaux7 109
UnitAux8=unitaux8 110
UnitAux9=unitaux9 111
[Trigger]
Out 1=1
Out 2=1
Out 3=0
Out 4=1
Out 5=1
Err=0
[Log]
Frequency=218
EachMonth=200
[LogIn]
LogComputed=0
LogBasic=1
LogEvent=1
LogEnergy=0
[Condition]
input=224
output=225
Time=226
ForceON=1
[REBOOT]
Reboot=3
EnableReboot=0
[Max]
MAXINBatCurr=130.125
MAXOUTBatCurr=-131.25
MAXPower=132.125
MAXOUTPower=-133.25
MAXPVcurrent=134.125
MAXPVvoltage=-135.25
MAXBattVoltage=136.125
MAXInvTemp=-137.25
[GaugeExtent]
BattVoltageMax=138.125
BattVoltageMin=-139.25
BattCurrentMin=140.125
BattCurrentMax=-141.25
PvCurrentMax=142.125
InverterTMax=-143.25
InverterTMin=144.125
PvVoltageMax=-145.25
SolarPowMax=146.125
OutPowMax=-147.25
[ReArm]
AutoreArm=1
Num of Attempt=8
Interval=5
power Threshold=4
[StartPCM]
Time=08:44:56
Enable=0
EnablePCM=1
EnableTH=1
ThPcm=256
)";

// The raw literals use LF, but a save from an empty file writes CR LF, so expected bytes pass
// through this first; "a\nb\n" becomes "a\r\nb\r\n".
QByteArray crlf(const char* text) { return QByteArray(text).replace("\n", "\r\n"); }

// Sealed passwords can't be compared as text, so both sides drop every line that starts
// "Password=" or "UnlockPassword=", in any section, before comparing. Splitting on '\n' keeps each
// '\r', and the empty piece after a final '\n' gains a '\n' of its own. So "A=1\r\nPassword=x\r\n"
// gives "A=1\r\n\n", the same on both sides.
QByteArray withoutPasswordLines(const QByteArray& content)
{
    QByteArray out;
    for (const QByteArray& line : content.split('\n'))
        if (!line.startsWith("Password=") && !line.startsWith("UnlockPassword=")) out += line + '\n';
    return out;
}

// Each test runs in a fresh temporary folder; the fake platform's paths point into it, so no test
// touches a real settings file or key.
class SettingsFile : public TempDirTest {
protected:
    QString iniPath() { return fp.platform().settingsPath; }
    QString keyPath() { return fp.platform().keyPath; }
    // Truncate matters when a loop reuses the path: a shorter case must not leave the tail of a
    // longer one behind. ASSERT_TRUE here returns only from this helper.
    void writeIni(const QByteArray& content)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // A missing or unopenable file reads as an empty array, so "nothing written" and "empty file"
    // compare the same.
    QByteArray readIni()
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Each call is a new program start: the constructor reads the settings file, so a second
    // makeForm shows what a restart would see.
    std::unique_ptr<TForm1> makeForm() { return std::make_unique<TForm1>(fp.platform()); }

    FakePlatform fp;
};

// With no file at all the form takes every default and writes nothing until the first save. That
// save gives exactly kDefaultsFile.
TEST_F(SettingsFile, FreshStartTakesDefaultsWritesNothingAndFirstSaveWritesEveryKeyInOrder)
{
    auto form = makeForm();
    // Construction alone must not create the file.
    EXPECT_FALSE(QFileInfo::exists(iniPath()));
    const TDati& d = form->Dati;
    EXPECT_EQ(d.MeasTime, 2);
    EXPECT_EQ(d.ComPort, QStringLiteral("COM1"));
    EXPECT_EQ(d.Title, QStringLiteral("Welcome to Home server"));
    EXPECT_EQ(d.PvInputCorrent, QStringLiteral("PV Input Current"));
    EXPECT_EQ(d.InverterHeatSinkTemperature, QStringLiteral("Inverter HS Temperature"));
    EXPECT_EQ(d.UnitAux2, QStringLiteral("W"));
    EXPECT_EQ(d.UnitAux9, QStringLiteral("kWh"));
    EXPECT_TRUE(d.EnablePCM);
    EXPECT_EQ(d.BattCurrentMin, -80.0);
    // 350000 ms is the record period that UpdateLog's default of 2 selects, as the
    // RecordPeriodFollowsUpdateLog table shows.
    EXPECT_EQ(form->Timer3->interval(), 350000);
    EXPECT_TRUE(form->SavedAutoReConnect);
    EXPECT_FALSE(form->StartInTray);

    form->SaveSettings();
    EXPECT_EQ(readIni(), crlf(kDefaultsFile));
    EXPECT_TRUE(form->Memo1.lines().isEmpty());
    // A key file is made only when there is a password to seal.
    EXPECT_FALSE(QFileInfo::exists(keyPath())) << "empty passwords need no key";
}

// A hand-written file keeps its comment, unknown key, blank line and unknown section. Section and
// key names match case-insensitively, and known keys are rewritten where they stand.
TEST_F(SettingsFile, SaveKeepsForeignLinesAndReplacesKnownKeysInPlace)
{
    // Lower-case "[main]"/"meastime" and upper-case "[HTTP]"/"TITLE" must still match the table's
    // names.
    writeIni("; written by hand\n[main]\nmeastime=5\nFoo = bar\n\n[Other]\nx=1\n[HTTP]\nTITLE=My home\n");
    auto form = makeForm();
    EXPECT_EQ(form->Dati.MeasTime, 5);
    EXPECT_EQ(form->Dati.Title, QStringLiteral("My home"));
    form->SaveSettings();

    // Sections the file lacked follow in table order; the file keeps its LF line ends.
    QByteArray rest(kDefaultsFile);
    // The defaults from [Mail] onward are what a save appends after the file's last section, with
    // LF because the file uses LF.
    rest = rest.mid(rest.indexOf("[Mail]"));
    // [Http] is cut from the appended part because the file already had it under "[HTTP]"; it must
    // not appear twice.
    rest.remove(rest.indexOf("[Http]"), rest.indexOf("[Timer]") - rest.indexOf("[Http]"));
    // The header keeps the file's spelling ("[main]") while a known key takes the table's spelling
    // ("MeasTime=5"). Missing [Main] keys go after the section's last line, before its blank line.
    // [HTTP] keeps Title in place and gains Port and ReqByWeb.
    const QByteArray expected = "; written by hand\n[main]\nMeasTime=5\nFoo = bar\nUpdateLog=2\nRefreshWeb=1\n"
                                "COM PORT=COM1\nCOM PORT index=1\nAutoSearch=1\nBaud rate=2400\nPassword=\n"
                                "UnlockPassword=\nExt view=1\nAutoConnect=0\nAutoReConnect=1\n\n[Other]\nx=1\n"
                                "[HTTP]\nTitle=My home\nPort=80\nReqByWeb=0\n" +
                                rest;
    EXPECT_EQ(readIni(), expected);
}

// Each line is read as UTF-8 when it is valid UTF-8, else as Windows-1252, a
// UTF-16 file by its mark: every value reads as written, and the save writes
// the same characters back, whole in UTF-8, with the first line's line end.
TEST_F(SettingsFile, FilesFromOtherEditorsAreReadAsWrittenAndSavedWholeInUtf8)
{
    // Three hand-made files, each with its bytes, the lines those bytes must decode to, and the
    // line end the save must keep.
    std::vector<EditedFile> files = {
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF[Main]\r\nRefreshWeb=4\r\n[Http]\r\nTitle=\xD0\xA1\xD0\xBE\xD0\xBB\xD0\xBD\xD1\x86\xD0\xB5 "
         "\xE2\x82\xAC" "5\r\n; \xD0\xB7\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB0\r\n",
         {"[Main]", "RefreshWeb=4", "[Http]", QStringLiteral("Title=Солнце €5"), QStringLiteral("; заметка")}, "\r\n"},
        {"Windows-1252",
         "[Main]\r\nRefreshWeb=3\r\n[Http]\r\nTitle=Prezzo \x80" "5\r\n; nota: caff\xE8\r\n[Mio]\r\nchiave=citt\xE0 \x93x\x94\r\n",
         {"[Main]", "RefreshWeb=3", "[Http]", QStringLiteral("Title=Prezzo €5"), QStringLiteral("; nota: caffè"), "[Mio]",
          QStringLiteral("chiave=città “x”")},
         "\r\n"},
        {"Latin-1", "[Main]\nRefreshWeb=2\n[Http]\nTitle=Gr\xFC\xDF Gott\n[Fremd]\nSchl\xFC" "ssel=W\xE4rme \xB0" "C\n",
         {"[Main]", "RefreshWeb=2", "[Http]", QStringLiteral("Title=Grüß Gott"), "[Fremd]", QStringLiteral("Schlüssel=Wärme °C")},
         "\n"},
    };
    // More cases are built by editedFiles from the count and two line lists, one holding
    // characters beyond a single-byte code page and one that a single-byte file can carry.
    const std::vector<EditedFile> edited = editedFiles(
        {"[Main]", "RefreshWeb=4", QStringLiteral("Password=Пароль ഊ 😀"), "[Http]", QStringLiteral("Title=Дом ഊ 😀"),
         "[BasicInfo]", QStringLiteral("PV Input Corrent=Corrente “PV” €"), QStringLiteral("; \u0081\u008D\u008F\u0090\u009D Ÿ"),
         "[Mio]", QStringLiteral("chiave=Ключ 太")},
        6,
        {"[Main]", "RefreshWeb=3", QStringLiteral("Password=Passw€rt"), "[Http]", QStringLiteral("Title=Prezzo €5 ÿ"),
         "[BasicInfo]", QStringLiteral("PV Input Corrent=Corrente “PV”"), QStringLiteral("; \u0081\u008D\u008F\u0090\u009D Ÿ"),
         "[Mio]", QStringLiteral("chiave=città ‰")});
    files.insert(files.end(), edited.begin(), edited.end());

    // The value a line of the file gives a key; the default when no line does.
    const auto value = [](const QStringList& lines, const QString& key, const QString& fallback) {
        for (const QString& line : lines)
            if (line.startsWith(key + QLatin1Char('='))) return line.mid(key.size() + 1);
        return fallback;
    };
    // These four keys, one with spaces and one with a misspelled name, stand for all values; no
    // key read this way may add an event line.
    const auto readAsWritten = [&](const TForm1& form, const QStringList& lines) {
        EXPECT_EQ(QString::number(form.Dati.RefreshWeb), value(lines, QStringLiteral("RefreshWeb"), QStringLiteral("1")));
        EXPECT_EQ(form.Dati.MainPassword, value(lines, QStringLiteral("Password"), QString()));
        EXPECT_EQ(form.Dati.Title, value(lines, QStringLiteral("Title"), QStringLiteral("Welcome to Home server")));
        EXPECT_EQ(form.Dati.PvInputCorrent, value(lines, QStringLiteral("PV Input Corrent"), QStringLiteral("PV Input Current")));
        EXPECT_TRUE(form.Memo1.lines().isEmpty()) << form.Memo1.lines().join('\n').toStdString();
    };
    // Each case is loaded, saved, checked as bytes and then loaded again from the saved file.
    for (const EditedFile& c : files) {
        SCOPED_TRACE(c.name);
        writeIni(c.bytes);
        auto form = makeForm();
        readAsWritten(*form, c.lines);
        form->SaveSettings();
        const QByteArray saved = readIni();
        // The decoder records whether any byte was invalid, so a save that mixed encodings fails
        // the hasError check after one call over the whole file.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(saved);
        EXPECT_FALSE(utf8.hasError()) << saved.toStdString();
        // A byte-order mark in the input is not written back.
        EXPECT_FALSE(saved.startsWith("\xEF\xBB\xBF"));
        // The saved file's first line end must equal the case's: "\r\n" for the UTF-8 and
        // Windows-1252 files, "\n" for the Latin-1 one.
        const qsizetype end = lineends::findEnd(saved.constData(), saved.size(), 0);
        EXPECT_EQ(saved.mid(end, lineends::endLength(saved.constData(), saved.size(), end)), c.eol);
        // A section read where it stands gets no second one.
        for (const QString& line : c.lines) {
            // A header counted twice would mean the save appended a second copy of a section it
            // had read.
            if (line.startsWith(QLatin1Char('['))) {
                EXPECT_EQ(text.count(line), 1) << saved.toStdString();
            }
        }
        // Every line but the password, which the save seals, stands as it was read.
        const QStringList lines = lineends::split(text);
        for (const QString& line : c.lines) {
            // The password line is skipped because the save replaces its value with a sealed form.
            if (line.startsWith(QLatin1String("Password="))) continue;
            EXPECT_TRUE(lines.contains(line)) << line.toStdString();
        }
        // A fresh form on the saved file must read the same values, so the UTF-8 rewrite loses
        // nothing.
        readAsWritten(*makeForm(), c.lines);
    }
}

// One key at a time, as text in the file, against the field it should load into, showing how each
// kind of value is parsed.
TEST_F(SettingsFile, ValueForms)
{
    using Get = std::function<QString(const TForm1&)>;
    const Get measTime = [](const TForm1& f) { return QString::number(f.Dati.MeasTime); };
    const Get baudRate = [](const TForm1& f) { return QString::number(f.Dati.BaudRate); };
    const Get autoSearch = [](const TForm1& f) { return QString::number(f.Dati.AutoSearch); };
    const Get autoConnect = [](const TForm1& f) { return QString::number(f.Dati.AutoConnect); };
    const Get eachMonth = [](const TForm1& f) { return QString::number(f.Dati.EachMonth); };
    // 17 significant digits print any double exactly, so "12.5" shows as 12.5 and rounding in the
    // load would show.
    const Get gauge = [](const TForm1& f) { return QString::number(f.Dati.BattVoltageMax, 'g', 17); };
    const Get maxPower = [](const TForm1& f) { return QString::number(f.Maxima.MAXPower, 'g', 17); };
    // A time key must load with no date part: "07:30:15" has to give "0 07:30:15".
    const Get pcmTime = [](const TForm1& f) {
        return QString::number(dt::dateOnly(f.Dati.StartPCMTime)) + QLatin1Char(' ') +
               dt::timeText(dt::toTime(f.Dati.StartPCMTime));
    };
    const Get title = [](const TForm1& f) { return f.Dati.Title; };
    // For the 3000-character title only the kept length is compared, which keeps a failure message
    // short.
    const Get titleLength = [](const TForm1& f) { return QString::number(f.Dati.Title.size()); };
    const Get password = [](const TForm1& f) { return f.Dati.MainPassword; };
    const Get corrent = [](const TForm1& f) { return f.Dati.PvInputCorrent; };
    const Get unit2 = [](const TForm1& f) { return f.Dati.UnitAux2; };

    struct Case {
        const char* section;
        const char* key;
        std::optional<QByteArray> raw;   // none: the key is missing
        Get get;
        QString expected;
    };
    // An empty optional marks a case where the key's line is left out.
    const std::optional<QByteArray> missing;
    const QByteArray longText(3000, 'x');
    // The cases as traced through the loader. Spaces are trimmed ("  7  " gives 7), and hex is
    // read ("0x1F" gives 31). "0xFFFFFFFF" wraps to -1, while "99999999999", "1.5", "0x" and ""
    // give the default 2400. Flags count any non-zero number as on ("7" and "-1" give 1), but
    // "abc" gives the default. EachMonth keeps the low byte: 300 gives 44 and -1 gives 255. An
    // empty Title stays empty, unlike a missing one, and a 3000-byte title keeps 2047 characters.
    const Case cases[] = {
        {"Main", "MeasTime", "5", measTime, "5"},
        {"Main", "MeasTime", "  7  ", measTime, "7"},
        {"Main", "MeasTime", "0x9", measTime, "9"},
        {"Main", "MeasTime", missing, measTime, "2"},
        {"Main", "Baud rate", "-7", baudRate, "-7"},
        {"Main", "Baud rate", "  12  ", baudRate, "12"},
        {"Main", "Baud rate", "0x1F", baudRate, "31"},
        {"Main", "Baud rate", "0X10", baudRate, "16"},
        {"Main", "Baud rate", "0xFFFFFFFF", baudRate, "-1"},
        {"Main", "Baud rate", "0x", baudRate, "2400"},
        {"Main", "Baud rate", "0x1G", baudRate, "2400"},
        {"Main", "Baud rate", "abc", baudRate, "2400"},
        {"Main", "Baud rate", "", baudRate, "2400"},
        {"Main", "Baud rate", "99999999999", baudRate, "2400"},
        {"Main", "Baud rate", "1.5", baudRate, "2400"},
        {"Main", "Baud rate", missing, baudRate, "2400"},
        {"Main", "AutoSearch", "0x1", autoSearch, "1"},
        {"Main", "AutoSearch", "0", autoSearch, "0"},
        {"Main", "AutoSearch", "7", autoSearch, "1"},
        {"Main", "AutoSearch", "abc", autoSearch, "1"},
        {"Main", "AutoConnect", "abc", autoConnect, "0"},
        {"Main", "AutoConnect", "-1", autoConnect, "1"},
        {"Log", "EachMonth", "12", eachMonth, "12"},
        {"Log", "EachMonth", "300", eachMonth, "44"},
        {"Log", "EachMonth", "-1", eachMonth, "255"},
        {"GaugeExtent", "BattVoltageMax", "12.5", gauge, "12.5"},
        {"GaugeExtent", "BattVoltageMax", "1e3", gauge, "1000"},
        {"GaugeExtent", "BattVoltageMax", "nan", gauge, "65"},
        {"GaugeExtent", "BattVoltageMax", "inf", gauge, "65"},
        {"GaugeExtent", "BattVoltageMax", "1,5", gauge, "65"},
        {"GaugeExtent", "BattVoltageMax", "", gauge, "65"},
        {"GaugeExtent", "BattVoltageMax", missing, gauge, "65"},
        {"Max", "MAXPower", "123.25", maxPower, "123.25"},
        {"StartPCM", "Time", "07:30:15", pcmTime, "0 07:30:15"},
        {"StartPCM", "Time", "7:30", pcmTime, "0 00:00:00"},
        {"StartPCM", "Time", "25:00:00", pcmTime, "0 00:00:00"},
        {"StartPCM", "Time", "garbage", pcmTime, "0 00:00:00"},
        {"Http", "Title", missing, title, "Welcome to Home server"},
        {"Http", "Title", "", title, ""},
        {"Http", "Title", "a=b;c", title, "a=b;c"},
        {"Http", "Title", "Caf\xE9", title, QString::fromUtf8("Caf\u00e9")},
        {"Http", "Title", longText, titleLength, "2047"},
        {"Main", "Password", "old plain pw", password, "old plain pw"},
        {"Main", "Password", "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C\xE2\x82\xAC", password, QStringLiteral("пароль€")},
        {"Main", "Password", "Passw\x80rt", password, QStringLiteral("Passw€rt")},   // a Windows-1252 file
        {"BasicInfo", "PV Input Corrent", missing, corrent, "PV Input Current"},
        {"ComputedInfo", "UnitAux2", missing, unit2, "W"},
    };
    // One form is reused, so LoadSettings must reset a key missing from the file to its default.
    // After MeasTime=9, the missing case must still give 2.
    auto form = makeForm();
    for (const Case& c : cases) {
        // "Unrelated=1" keeps the section non-empty when the case's own key is left out.
        QByteArray content = QByteArray("[") + c.section + "]\r\nUnrelated=1\r\n";
        if (c.raw) content += QByteArray(c.key) + '=' + *c.raw + "\r\n";
        writeIni(content);
        form->LoadSettings();
        // left(40) keeps the 3000-byte case out of the failure message.
        EXPECT_EQ(c.get(*form), c.expected) << c.section << " / " << c.key << " = " << c.raw.value_or("<missing>").left(40).constData();
    }
    // Only the three times that cannot be read are reported, each by its key.
    const QStringList lines = form->Memo1.lines();
    // Only "7:30", "25:00:00" and "garbage" under [StartPCM] are logged; the other bad values fall
    // back to their defaults without a line.
    EXPECT_EQ(lines.size(), 3);
    for (const QString& line : lines) EXPECT_TRUE(line.contains(QStringLiteral("[StartPCM] Time = \""))) << line.toStdString();
}

// kDistinctFile gives every key its own value, so a field swapped with another shows after one
// save and load.
TEST_F(SettingsFile, EveryKeyRoundTripsThroughSaveAndLoad)
{
    writeIni(crlf(kDistinctFile));
    auto first = makeForm();
    EXPECT_EQ(first->Dati.MainPassword, QStringLiteral("pw8"));
    // With the file gone, the save writes every key in table order, which lets the bytes be
    // compared with kDistinctFile itself.
    QFile::remove(iniPath());
    first->SaveSettings();
    const QByteArray saved = readIni();
    EXPECT_EQ(withoutPasswordLines(saved), withoutPasswordLines(crlf(kDistinctFile)));
    // All three passwords leave the file sealed; none of their clear texts remain.
    EXPECT_FALSE(saved.contains("pw8") || saved.contains("pw9") || saved.contains("pw15"));

    // A second start reads the sealed passwords back through the key file that the first save
    // made.
    auto second = makeForm();
    const TDati& d = second->Dati;
    EXPECT_EQ(d.MainPassword, QStringLiteral("pw8"));
    EXPECT_EQ(d.UnlockPassword, QStringLiteral("pw9"));
    EXPECT_EQ(d.MailPassword, QStringLiteral("pw15"));
    // The keys whose names are easy to confuse land in their own fields.
    EXPECT_EQ(d.MailPort, QStringLiteral("port 17"));
    EXPECT_EQ(d.HttpPort, QStringLiteral("port 23"));
    EXPECT_EQ(d.ConditionTime, 226);
    EXPECT_EQ(dt::timeText(dt::toTime(d.StartPCMTime)), QStringLiteral("08:44:56"));
    EXPECT_EQ(dt::timeText(dt::toTime(d.TimeBOnMar)), QStringLiteral("00:36:24"));
    EXPECT_EQ(dt::timeText(dt::toTime(d.TimeBOffDom)), QStringLiteral("20:56:44"));
    EXPECT_EQ(d.OnSpDom, 161);
    EXPECT_EQ(d.OffSp, 169);
    EXPECT_EQ(d.PvInputCorrent, QStringLiteral("pv input corrent 80"));
    EXPECT_EQ(d.TotalEnergyStartDate, QStringLiteral("01/02/2024"));
    EXPECT_EQ(d.RepeatEach, 1);
    EXPECT_EQ(d.EachMonth, 200);
    EXPECT_EQ(d.Input, 224);
    EXPECT_EQ(d.Output, 225);
    EXPECT_EQ(d.PowerThreshold, 4);
    EXPECT_EQ(d.ThPcm, 256);
    EXPECT_EQ(second->Maxima.MAXInvTemp, -137.25);
    EXPECT_EQ(d.OutPowMax, -147.25);

    second->SaveSettings();
    // A second save of what was loaded changes no byte outside the password lines.
    EXPECT_EQ(withoutPasswordLines(readIni()), withoutPasswordLines(saved));
    EXPECT_TRUE(second->Memo1.lines().isEmpty());
}

// MAXPower is written with at most 15 significant digits, with no trailing zeros or exponent
// unless needed. 0.1 + 0.2 is 0.30000000000000004, which shows as "0.3", and 1.0/3 shows as
// fifteen threes.
TEST_F(SettingsFile, RealsAreWrittenShortWithFifteenDigits)
{
    auto form = makeForm();
    const struct {
        double value;
        const char* text;
    } cases[] = {{65.0, "65"}, {12.50, "12.5"}, {-0.125, "-0.125"}, {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.333333333333333"},
                 {123456789012345678.0, "1.23456789012346e+17"}};
    for (const auto& c : cases) {
        form->Maxima.MAXPower = c.value;
        form->SaveSettings();
        // The CR LF on both sides stop "65" from matching inside a longer number.
        EXPECT_TRUE(readIni().contains(QByteArray("\r\nMAXPower=") + c.text + "\r\n")) << c.text;
    }
}

// The three passwords are sealed in the file, and the key made for them is private however loose
// the umask is.
TEST_F(SettingsFile, PasswordsAreStoredProtectedUnderAPrivateKey)
{
    Platform p = fp.platform();
    // The key's folders don't exist yet, so the save has to create them as well.
    p.keyPath = path(QStringLiteral("cfg/brackenmoor/secret.key"));
    {
        TForm1 form(p);
        form.Dati.MainPassword = QStringLiteral("Geheim-1");
        form.Dati.UnlockPassword = QStringLiteral("unl0ck");
        form.Dati.MailPassword = QString::fromUtf8("m\u00e4il pass");
        // The key and its folder are made private, whatever the umask lets through.
        const mode_t umaskBefore = ::umask(0);
        form.SaveSettings();
        ::umask(umaskBefore);
        EXPECT_TRUE(form.Memo1.lines().isEmpty()) << form.Memo1.lines().join('\n').toStdString();
    }
    const QByteArray file = readIni();
    // "il pass" skips the non-ASCII letter so the search works on raw bytes.
    for (const char* clear : {"Geheim-1", "unl0ck", "il pass", "R2VoZWlt" /* Base64 of the start */})
        EXPECT_FALSE(file.contains(clear)) << clear;

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(p.keyPath).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The key file holds 32 bytes.
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(p.keyPath).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A new start with the same key file must open all three passwords.
    TForm1 again(p);
    EXPECT_EQ(again.Dati.MainPassword, QStringLiteral("Geheim-1"));
    EXPECT_EQ(again.Dati.UnlockPassword, QStringLiteral("unl0ck"));
    EXPECT_EQ(again.Dati.MailPassword, QString::fromUtf8("m\u00e4il pass"));
}

// A key that others can read (a restore from a backup, a copy by hand) is
// set back to private, judged on the file a link leads to, which the line
// names; root does so on a key of another user too, whose owner stays. The
// key's folder is set back as well; for a link, the folder of the file it
// leads to is only looked at: one that others can write is told of. Each
// is told in the event log: a mode set back when it is set, what was left
// when it is first found, not again at every save.
TEST_F(SettingsFile, KeyFileThatOthersCanReachIsMadePrivateOrToldOf)
{
    // The key lives in cfg/brackenmoor; backup is where a case moves the real file when the key
    // path becomes a symbolic link.
    const QString folder = path(QStringLiteral("cfg/brackenmoor"));
    const QString key = folder + QStringLiteral("/secret.key");
    const QString backup = path(QStringLiteral("backup"));
    const QString elsewhere = backup + QStringLiteral("/secret.key");   // what a link leads to
    // A failed stat gives 070000, which lies outside 07777 and so matches no expected mode.
    const auto modeOf = [](const QString& file) {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 07777 : 070000u;
    };
    // A log line about a linked key names the target first, then the link in parentheses.
    const QString viaLink = elsewhere + QStringLiteral(" (where the link ") + key + QStringLiteral(" leads)");
    // For each case, the modes to set before a start, the modes expected after it, and the start
    // of each event line that start writes.
    const struct {
        const char* name;
        mode_t fileMode, folderMode;
        bool linked;              // the key path is a link to `elsewhere`
        mode_t backupMode;        // the folder the link leads into
        bool otherOwner;          // the file is given to "nobody" (needs root)
        mode_t fileAfter, folderAfter;
        QStringList lines;        // how the event log's lines begin
    } cases[] = {
        {"0644 file", 0644, 0700, false, 0, false, 0600, 0700,
         {QStringLiteral("Key file %1 could be read by other users (mode 0644): set to 0600.").arg(key)}},
        {"0755 folder", 0600, 0755, false, 0, false, 0600, 0700,
         {QStringLiteral("Key folder %1 could be read by other users (mode 0755): set to 0700.").arg(folder)}},
        {"0600 file, 0700 folder", 0600, 0700, false, 0, false, 0600, 0700, {}},
        {"link to a 0644 file", 0644, 0700, true, 0755, false, 0600, 0700,
         {QStringLiteral("Key file %1 could be read by other users (mode 0644): set to 0600.").arg(viaLink)}},
        {"link in a 0755 folder", 0600, 0755, true, 0700, false, 0600, 0700,
         {QStringLiteral("Key folder %1 could be read by other users (mode 0755): set to 0700.").arg(folder)}},
        {"link into a folder others can write", 0600, 0700, true, 0777, false, 0600, 0700,
         {QStringLiteral("Key folder %1 (mode 0777), where the link %2 leads, can be written by other users, so every "
                         "user of the machine can replace the key in it. It is not the key's own folder and is left "
                         "as it is;")
              .arg(backup, key)}},
        {"link into a sticky folder others can write", 0600, 0700, true, 01777, false, 0600, 0700, {}},
        {"0644 file of another user", 0644, 0700, false, 0, true, 0600, 0700,
         {QStringLiteral("Key file %1 could be read by other users (mode 0644): set to 0600.").arg(key),
          QStringLiteral("Key file %1 (mode 0600) belongs to user nobody (uid 65534), not to this user, root (uid 0): the "
                         "key is used all the same, since the stored passwords cannot be read without it, but that "
                         "user can read the key. Run the program as that user, or give it to root (chown), to end "
                         "this.")
              .arg(key)}},
    };
    // Each case begins from a clean state: the first save with a password makes the key, then the
    // case loosens modes, adds a link or changes the owner.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a file to another uid needs root, so that case is left out otherwise.
        if (c.otherOwner && ::geteuid() != 0) continue;   // only root can give a file away
        QDir(path(QStringLiteral("cfg"))).removeRecursively();
        // Backup's mode is set back to 0700 first, so its removal never depends on what the
        // previous case set.
        if (QFileInfo::exists(backup)) ::chmod(QFile::encodeName(backup).constData(), 0700);
        QDir(backup).removeRecursively();
        QFile::remove(iniPath());
        Platform p = fp.platform();
        p.keyPath = key;
        {
            TForm1 form(p);
            form.Dati.MainPassword = QStringLiteral("Geheim-1");
            form.SaveSettings();
            ASSERT_TRUE(form.Memo1.lines().isEmpty()) << form.Memo1.lines().join('\n').toStdString();
        }
        const QString file = c.linked ? elsewhere : key;
        const QString name = c.linked ? viaLink : key;
        // The key moves to backup and a link takes its place, so the mode checks land on the
        // target while the folder checks still cover the link's own folder.
        if (c.linked) {
            ASSERT_TRUE(QDir().mkpath(backup));
            ASSERT_TRUE(QFile::rename(key, elsewhere));
            ASSERT_TRUE(QFile::link(elsewhere, key));
            ASSERT_EQ(::chmod(QFile::encodeName(backup).constData(), c.backupMode), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        // uid and gid 65534, which the expected line calls user nobody.
        if (c.otherOwner) ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);

        TForm1 form(p);
        // Whatever the modes or owner, the key is still used to open the password.
        EXPECT_EQ(form.Dati.MainPassword, QStringLiteral("Geheim-1")) << "the key is used";
        EXPECT_EQ(modeOf(file), c.fileAfter);
        EXPECT_EQ(modeOf(folder), c.folderAfter);
        if (c.linked) EXPECT_EQ(modeOf(backup), c.backupMode) << "never changed";
        if (c.otherOwner) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, 65534u) << "the owner stays";
        }
        const QStringList lines = eventTexts(form.Memo1);
        ASSERT_EQ(lines.size(), c.lines.size()) << lines.join('\n').toStdString();
        // Only the start of each line is fixed, since lines may go on with more advice.
        for (int i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].startsWith(c.lines[i])) << lines[i].toStdString();

        // Saves look again: what was set back stays so, what was left is not told again.
        form.SaveSettings();
        form.SaveSettings();
        EXPECT_EQ(eventTexts(form.Memo1), lines);
        // A mode opened again is set back, and told, again.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
        form.SaveSettings();
        EXPECT_EQ(modeOf(file), 0600u);
        ASSERT_EQ(eventTexts(form.Memo1).size(), lines.size() + 1);
        EXPECT_EQ(eventTexts(form.Memo1).last(),
                  QStringLiteral("Key file %1 could be read by other users (mode 0640): set to 0600.").arg(name));
        // A start after all that still opens the password.
        EXPECT_EQ(TForm1(p).Dati.MainPassword, QStringLiteral("Geheim-1"));
    }
    // Leaves backup removable by the fixture's cleanup after the last case.
    if (QFileInfo::exists(backup)) ::chmod(QFile::encodeName(backup).constData(), 0700);
}

// The program run as a user against a key of root's, left by a start with
// sudo: at 0644 every user can read it and this user cannot change it, so it
// is used and told of; at 0600 this user cannot read it at all. Root makes
// the key and runs the check again as user "nobody".
TEST_F(SettingsFile, KeyOfRootIsUsedByAnotherUserAndToldOf)
{
    // When set, the variable tells this process it is the child run as another user, and where
    // root's key and settings are.
    const QString shared = qEnvironmentVariable("BRACKENMOOR_ROOT_KEY_DIR");
    const QString sharedKey = QStringLiteral("/cfg/brackenmoor/secret.key");
    // Root sets up the key at each mode, then reruns this test as user nobody to check what that
    // user sees.
    if (shared.isEmpty()) {
        if (::geteuid() != 0) GTEST_SKIP() << "only root can make a key of another user";
        if (!OthersCanRunThisProgram()) GTEST_SKIP() << "other users may not run this test program from its folder";
        // The temporary folder is opened to others so that nobody can reach the key and the
        // settings file in it.
        ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("."))).constData(), 0755), 0);
        for (const char* mode : {"0644", "0600"}) {
            SCOPED_TRACE(mode);
            Platform p = fp.platform();
            p.keyPath = path(QStringLiteral(".")) + sharedKey;
            {
                TForm1 form(p);
                form.Dati.MainPassword = QStringLiteral("Geheim-1");
                form.SaveSettings();
            }
            const QByteArray keyName = QFile::encodeName(p.keyPath);
            // The mode text is read as octal: "0644" gives 420, "0600" gives 384.
            ASSERT_EQ(::chmod(keyName.constData(), mode_t(QByteArray(mode).toUInt(nullptr, 8))), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(p.keyPath).absolutePath()).constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(iniPath()).constData(), 0644), 0);
            QProcessEnvironment extra;
            extra.insert(QStringLiteral("BRACKENMOOR_ROOT_KEY_DIR"), path(QStringLiteral(".")));
            extra.insert(QStringLiteral("BRACKENMOOR_ROOT_KEY_MODE"), QLatin1String(mode));
            // The child must pass; its environment carries the folder and the mode it should
            // expect.
            ExpectPassesAsNobody(extra);
            struct stat st {};
            ASSERT_EQ(::stat(keyName.constData(), &st), 0);
            // The child must have been unable to change root's key back to private.
            EXPECT_EQ(st.st_mode & 07777, QByteArray(mode).toUInt(nullptr, 8)) << "the user cannot change it";
        }
        return;
    }

    // As the other user.
    Platform p = fp.platform();
    // In the child, both paths point into root's folder.
    p.keyPath = shared + sharedKey;
    p.settingsPath = shared + QStringLiteral("/brackenmoor.INI");
    TForm1 form(p);
    const QStringList lines = eventTexts(form.Memo1);
    // At 0600 the child can't read the key, so the password comes out empty with one line naming
    // the key and the likely reasons.
    if (qEnvironmentVariable("BRACKENMOOR_ROOT_KEY_MODE") == QLatin1String("0600")) {
        EXPECT_TRUE(form.Dati.MainPassword.isEmpty());
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Stored password [Main] Password cannot be decrypted with the key "
                                                       "file %1 (key lost, changed or not readable by this user)")
                                            .arg(p.keyPath)))
            << lines[0].toStdString();
        return;
    }
    // At 0644 the child can read the key and uses it. Because it can't change either mode, it logs
    // one line for the key and one for its folder, each naming both users.
    EXPECT_EQ(form.Dati.MainPassword, QStringLiteral("Geheim-1")) << "the key is used";
    const QString users = QStringLiteral("belongs to user root (uid 0), not to this user, nobody (uid 65534): the key is "
                                         "used all the same, since the stored passwords cannot be read without it, but ");
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("Key file %1 (mode 0644) ").arg(p.keyPath) + users +
                               QStringLiteral("every user of the machine can read the key. Give it to this user (chown) "
                                              "to end this."),
                           QStringLiteral("Key folder %1 (mode 0755) ").arg(QFileInfo(p.keyPath).absolutePath()) + users +
                               QStringLiteral("that user can replace the key in it. Give it to this user (chown) to end "
                                              "this.")}));
}

// A protected password fits one value of the file: 1,488 UTF-8 bytes, which
// 372 characters of four bytes never pass (the figures the README gives).
// A longer one, written into the file by hand, is used whole by the running
// program; a save stores its start, at a whole character, and says so once
// per key, naming the key and the limit, never the password.
TEST_F(SettingsFile, OverlongPasswordIsCutToFitOneValueAndStillOpens)
{
    EXPECT_EQ(StoredPasswordBytes(), 1488);
    EXPECT_EQ(PasswordEditChars(), 372);
    // "п€a😀" is 2 + 3 + 1 + 4 = 10 UTF-8 bytes. 148 groups take 1480 bytes, then "п€a" brings the
    // total to 1486. The emoji would make 1490, above 1488, so 1486 bytes are kept.
    const QString mixed = textcodec::leftChars(QStringLiteral("п€a😀").repeated(1000), 2047);
    const struct {
        const char* name;   // as the log line names it
        // A pointer to member, so one loop checks all three password fields.
        QString TDati::*field;
        QString whole;
        int keptBytes;
    } keys[] = {
        {"[Main] Password", &TDati::MainPassword, QString(2047, QLatin1Char('p')), 1488},
        {"[Main] UnlockPassword", &TDati::UnlockPassword, mixed, 1486},   // the room ends inside an emoji
        {"[Mail] Password", &TDati::MailPassword, QStringLiteral("€").repeated(2047), 1488},
    };
    // All three go in as plain text, which is read in full with no line, as OldPlainPassword...
    // also shows.
    writeIni("[Main]\r\nPassword=" + keys[0].whole.toUtf8() + "\r\nUnlockPassword=" + keys[1].whole.toUtf8() +
             "\r\n[Mail]\r\nPassword=" + keys[2].whole.toUtf8() + "\r\n");
    {
        auto form = makeForm();
        for (const auto& k : keys) EXPECT_EQ(form->Dati.*k.field, k.whole) << k.name;
        EXPECT_TRUE(form->Memo1.lines().isEmpty());
        form->SaveSettings();
        // Two saves give three lines, not six: each key is told once.
        form->SaveSettings();
        const QStringList lines = eventTexts(form->Memo1);
        ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(lines[i].startsWith(QStringLiteral("Settings file: ") + QLatin1String(keys[i].name) +
                                            QStringLiteral(" is longer than 1488 bytes: stored cut")))
                << lines[i].toStdString();
            // The line names the key and the limit but quotes no part of the password.
            for (const char* piece : {"pppp", "п€", "€€"})
                EXPECT_FALSE(lines[i].contains(QString::fromUtf8(piece))) << lines[i].toStdString();
        }
        // Still whole in the running program.
        for (const auto& k : keys) EXPECT_EQ(form->Dati.*k.field, k.whole) << k.name;
        for (const char* piece : {"pppp", "п€", "€€"}) EXPECT_FALSE(readIni().contains(piece));
    }
    auto again = makeForm();
    EXPECT_TRUE(again->Memo1.lines().isEmpty());
    for (const auto& k : keys) {
        const QString kept = again->Dati.*k.field;
        EXPECT_EQ(kept.toUtf8().size(), k.keptBytes) << k.name;
        EXPECT_TRUE(k.whole.startsWith(kept)) << k.name;
        // The stored value is the longest whole-character prefix within 1488 UTF-8 bytes, the same
        // as textcodec::leftUtf8.
        EXPECT_EQ(kept, textcodec::leftUtf8(k.whole, 1488)) << k.name;
    }
    // Stored whole from then on: no more lines.
    again->SaveSettings();
    EXPECT_TRUE(again->Memo1.lines().isEmpty());

    // A long password that reaches the record otherwise is cut and told alike.
    again->Dati.MainPassword = QStringLiteral("п€a😀").repeated(1000);
    again->SaveSettings();
    EXPECT_EQ(again->Memo1.lines().size(), 1);
    EXPECT_EQ(makeForm()->Dati.MainPassword, textcodec::leftUtf8(again->Dati.MainPassword, 1488));
}

// A plain password left in an older file is read as it is, then sealed by the first save.
TEST_F(SettingsFile, OldPlainPasswordIsReadAndStoredProtectedByTheNextSave)
{
    writeIni("[Main]\r\nPassword=oldplain\r\n[Mail]\r\nPassword=mailplain\r\n");
    auto form = makeForm();
    EXPECT_EQ(form->Dati.MainPassword, QStringLiteral("oldplain"));
    EXPECT_EQ(form->Dati.MailPassword, QStringLiteral("mailplain"));
    EXPECT_TRUE(form->Memo1.lines().isEmpty());
    form->SaveSettings();
    EXPECT_FALSE(readIni().contains("oldplain"));
    EXPECT_FALSE(readIni().contains("mailplain"));
    auto again = makeForm();
    EXPECT_EQ(again->Dati.MainPassword, QStringLiteral("oldplain"));
    EXPECT_EQ(again->Dati.MailPassword, QStringLiteral("mailplain"));
}

// Whether the key is replaced by another one or lost, the sealed password loads as empty with one
// line. The sealed value stays in the file until the user sets a new one.
TEST_F(SettingsFile, ProtectedPasswordWithoutItsKeyIsEmptyWithOneLogLine)
{
    const struct {
        const char* name;
        bool replaceKey;   // otherwise the key is lost
    } cases[] = {{"changed key", true}, {"lost key", false}};
    for (const auto& c : cases) {
        QFile::remove(iniPath());
        // Each case starts with neither file, so the first save makes a key of its own.
        QFile::remove(keyPath());
        {
            auto form = makeForm();
            form->Dati.MainPassword = QStringLiteral("TopSecret");
            form->SaveSettings();
        }
        ASSERT_TRUE(QFileInfo::exists(keyPath()));
        QFile::remove(keyPath());
        if (c.replaceKey) {
            QFile key(keyPath());
            ASSERT_TRUE(key.open(QIODevice::WriteOnly));
            // Any other 32 bytes will do: the size of a key, but not the one that sealed the
            // password.
            key.write(QByteArray(32, '\x5a'));
            // Private, so that no mode line joins the one line expected.
            key.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);   // private, as a key should be
        }
        // A copy of the file as sealed with the lost key, to check that later saves keep that
        // value.
        const QByteArray stored = readIni();
        auto form = makeForm();
        EXPECT_TRUE(form->Dati.MainPassword.isEmpty()) << c.name;
        const QStringList lines = form->Memo1.lines();
        ASSERT_EQ(lines.size(), 1) << c.name;
        EXPECT_TRUE(lines[0].contains(QStringLiteral("[Main] Password"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("cannot be decrypted"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("kept in the settings file"))) << lines[0].toStdString();
        EXPECT_FALSE(lines[0].contains(QStringLiteral("TopSecret")));

        // Saves keep the stored value until the user gives a new password.
        form->Dati.MailPassword = QStringLiteral("mail pw");
        form->SaveSettings();
        form->SaveSettings();
        EXPECT_EQ(withoutPasswordLines(readIni()), withoutPasswordLines(stored)) << c.name;
        // [Main] comes first in the table, so the first "\r\nPassword=" is its line; the + 2 skips
        // the CR LF.
        const int at = stored.indexOf("\r\nPassword=") + 2;   // the first: [Main]
        const QByteArray mainLine = stored.mid(at, stored.indexOf('\r', at) - at);
        // More than 20 bytes shows that the line holds a sealed value rather than an empty one.
        ASSERT_GT(mainLine.size(), 20) << c.name;
        EXPECT_TRUE(readIni().contains(mainLine)) << c.name;
        EXPECT_EQ(form->Memo1.lines().size(), 1) << c.name;
        // Only a new password from the user replaces the kept value, and the new one opens on the
        // next start.
        form->Dati.MainPassword = QStringLiteral("New one");
        form->SaveSettings();
        EXPECT_FALSE(readIni().contains(mainLine)) << c.name;
        EXPECT_EQ(makeForm()->Dati.MainPassword, QStringLiteral("New one")) << c.name;
        // Cleared afterwards by the user, it is cleared in the file too.
        form->Dati.MainPassword.clear();
        form->SaveSettings();
        EXPECT_TRUE(readIni().contains("\r\nPassword=\r\n")) << c.name;
    }
}

// A folder where the key file should be makes the key unusable; the save still writes every other
// key but leaves the passwords out rather than write them in clear.
TEST_F(SettingsFile, UnusableKeyFileNeverLeadsToAPasswordInClear)
{
    ASSERT_TRUE(QDir().mkdir(keyPath()));   // a folder where the key should be
    writeIni("[Main]\r\nMeasTime=5\r\n");
    auto form = makeForm();
    form->Dati.MainPassword = QStringLiteral("NotInClear");
    form->SaveSettings();
    const QByteArray file = readIni();
    EXPECT_FALSE(file.contains("NotInClear"));
    EXPECT_TRUE(file.contains("\r\nTitle=Welcome to Home server\r\n")) << "the other keys are saved";
    ASSERT_EQ(form->Memo1.lines().size(), 1);
    EXPECT_TRUE(form->Memo1.lines()[0].endsWith(
        QStringLiteral("] Passwords not saved: the key file ") + keyPath() + QStringLiteral(" cannot be used. ")));
}

// Only an absolute XDG_CONFIG_HOME is used; a relative one, or none, gives ~/.config.
TEST_F(SettingsFile, DefaultKeyPathFollowsXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QString home = QDir::homePath() + QStringLiteral("/.config/brackenmoor/secret.key");
    qputenv("XDG_CONFIG_HOME", "/srv/cfg");
    EXPECT_EQ(defaultKeyPath(), QStringLiteral("/srv/cfg/brackenmoor/secret.key"));
    qputenv("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(defaultKeyPath(), home);
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(defaultKeyPath(), home);
    // Restores the variable only when it was set before; otherwise the unset above stands.
    if (wasSet) qputenv("XDG_CONFIG_HOME", saved);
}

// Files cut short, empty or full of random bytes must load without a crash. Whatever whole lines
// they hold must load, and the rest takes defaults.
TEST_F(SettingsFile, DamagedFilesGiveDefaultsAndNeverCrash)
{
    // Random bytes from a fixed seed, so each run feeds the same 8192 bytes.
    QByteArray garbage;
    quint32 seed = 12345;
    for (int i = 0; i < 8192; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Only the top byte of each step is taken.
        garbage += char(seed >> 24);
    }
    // The length is given explicitly because the text holds NUL bytes, which would end a plain C
    // string early.
    garbage += QByteArray("\0[\0=\0]\n=\n[\n]]\n", 15);
    const struct {
        const char* name;
        QByteArray content;
        int measTime;
        int updateLog;
        const char* title;
    } cases[] = {
        {"empty", "", 2, 2, "Welcome to Home server"},
        {"cut in a key", "[Main]\r\nMeasTime=5\r\nUpdateL", 5, 2, "Welcome to Home server"},
        {"cut in a header", "[Http]\r\nTitle=Hi\r\n[Ma", 2, 2, "Hi"},
        {"cut in a value", "[Main]\r\nUpdateLog=4\r\nMeasTime=1", 1, 4, "Welcome to Home server"},
        {"garbage", garbage, 2, 2, "Welcome to Home server"},
    };
    for (const auto& c : cases) {
        writeIni(c.content);
        auto form = makeForm();
        EXPECT_EQ(form->Dati.MeasTime, c.measTime) << c.name;
        EXPECT_EQ(form->Dati.UpdateLog, c.updateLog) << c.name;
        EXPECT_EQ(form->Dati.Title, QString::fromLatin1(c.title)) << c.name;
        form->SaveSettings();
        auto again = makeForm();
        EXPECT_EQ(again->Dati.MeasTime, c.measTime) << c.name;
        // Once saved and read again, a damaged file leaves no event line.
        EXPECT_TRUE(again->Memo1.lines().isEmpty()) << c.name;
    }
}

// A settings file that exists but cannot be read (root's at 0600 after a
// start with sudo, or a folder) gives every default, says so at the start,
// and is never written while the program runs, not even once it can be
// read: the program holds the defaults, not the settings the file keeps.
TEST_F(SettingsFile, UnreadableFileIsToldTakesTheDefaultsAndIsNeverWritten)
{
    // Root can read a file at mode 0, so the case is rerun as user nobody.
    if (::geteuid() == 0) return ExpectPassesAsNobody();   // root reads any file
    const QByteArray kept = "[Main]\r\nMeasTime=5\r\n[Http]\r\nPort=8080\r\n";
    writeIni(kept);
    const QByteArray name = QFile::encodeName(iniPath());
    // Mode 0: the file exists but can't be read.
    ASSERT_EQ(::chmod(name.constData(), 0), 0);
    auto form = makeForm();
    EXPECT_EQ(form->Dati.MeasTime, 2);
    EXPECT_EQ(form->Dati.HttpPort, QStringLiteral("80"));
    EXPECT_EQ(eventTexts(form->Memo1),
              QStringList(QStringLiteral("Settings file %1 cannot be read (Permission denied): every setting takes its "
                                         "default, and the file is not written while the program runs, so it keeps "
                                         "its settings. Make it readable by this user and start the program again.")
                              .arg(iniPath())));

    // Readable again (a chown meanwhile): an Apply still writes nothing, and says so.
    ASSERT_EQ(::chmod(name.constData(), 0644), 0);
    form->Dati.MeasTime = 3;
    form->Dati.MainPassword = QStringLiteral("S3cr3t");
    form->SaveSettings();
    form->SaveSettings();
    EXPECT_EQ(readIni(), kept);
    const QStringList lines = eventTexts(form->Memo1);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QStringLiteral("Settings not saved: the settings file %1 could not be read at start (Permission "
                                       "denied), so it is not written while the program runs; what was applied holds "
                                       "until the program ends.")
                            .arg(iniPath()));
    EXPECT_EQ(lines[2], lines[1]);
    // With no save, no key is made for the password either.
    EXPECT_FALSE(QFileInfo::exists(keyPath()));
    // The next start reads it.
    auto next = makeForm();
    EXPECT_EQ(next->Dati.MeasTime, 5);
    EXPECT_TRUE(next->Memo1.lines().isEmpty());
}

// A save as root (a start with sudo, one of the ways to port 80) leaves a
// file of another user to that user, at its mode: the settings file, and
// every file rewritten whole (the totals, the logs, the event log), through
// either way of the one writer. A file that root makes is root's.
TEST_F(SettingsFile, ASaveAsRootLeavesEachFileToItsUser)
{
    // Giving a file to another user, and checking it stays theirs, needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    constexpr uid_t kUser = 65534;
    constexpr gid_t kGroup = 65534;
    // Hands a file to uid and gid 65534 at the given mode; true only if both calls succeed.
    const auto giveAway = [](const QString& file, mode_t mode) {
        const QByteArray name = QFile::encodeName(file);
        return ::chown(name.constData(), kUser, kGroup) == 0 && ::chmod(name.constData(), mode) == 0;
    };
    const auto owner = [](const QString& file) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        // Owner, group and permission bits, compared as one tuple.
        return std::tuple(st.st_uid, st.st_gid, st.st_mode & 07777);
    };
    writeIni("[Main]\r\nMeasTime=5\r\n");
    ASSERT_TRUE(giveAway(iniPath(), 0600));
    auto form = makeForm();
    form->Dati.MeasTime = 7;
    form->SaveSettings();
    // The rewrite keeps the user's owner, group and 0600.
    EXPECT_EQ(owner(iniPath()), std::tuple(kUser, kGroup, mode_t(0600)));
    EXPECT_EQ(makeForm()->Dati.MeasTime, 7);

    const QString file = path(QStringLiteral("rewritten.csv")), made = path(QStringLiteral("made.csv"));
    // Both file writers are checked: one replaces the file whole, the other may write in place.
    for (const auto write : {writeFileAtomically, writeFileAtomicallyOrInPlace}) {
        writeFile(file, "old\r\n");
        ASSERT_TRUE(giveAway(file, 0640));
        QFile::remove(made);
        EXPECT_TRUE(write(file, "new\r\n", nullptr));
        EXPECT_TRUE(write(made, "new\r\n", nullptr));
        EXPECT_EQ(readAll(file), "new\r\n");
        EXPECT_EQ(owner(file), std::tuple(kUser, kGroup, mode_t(0640)));
        // A file that didn't exist is created as the process's own, root's.
        EXPECT_EQ(std::get<0>(owner(made)), 0u);
    }
}

// A folder at the settings path is read as an unreadable file: defaults, then a line at the start
// and one more at the save.
TEST_F(SettingsFile, SettingsPathThatIsAFolderIsLoggedAndTheProgramGoesOn)
{
    ASSERT_TRUE(QDir().mkdir(iniPath()));
    auto form = makeForm();
    EXPECT_EQ(form->Dati.MeasTime, 2);
    form->Dati.MainPassword = QStringLiteral("S3cr3t");
    form->SaveSettings();
    const QStringList lines = eventTexts(form->Memo1);
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Settings file %1 cannot be read (").arg(iniPath())));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Settings not saved: the settings file %1").arg(iniPath())));
    // The password goes into no log line.
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("S3cr3t")));
    // The save neither removed nor replaced the folder.
    EXPECT_TRUE(QFileInfo(iniPath()).isDir());
}

// A settings file the user may write in a folder the user may not (a program
// installed in a system folder) is written in place, since no temporary file
// can be made beside it; a write that fails there may leave it cut, and its
// line says so. Every other file keeps the all-or-nothing write. With the
// file not writable either, nothing is written and the line is the usual one.
TEST_F(SettingsFile, FileInAFolderThatTakesNoNewFileIsWrittenInPlace)
{
    // Root can create a file in any folder, so the case is rerun as user nobody.
    if (::geteuid() == 0) return ExpectPassesAsNobody();   // root writes in any folder
    const QString folder = path(QStringLiteral("system"));
    ASSERT_TRUE(QDir().mkpath(folder));
    Platform p = fp.platform();
    p.settingsPath = folder + QStringLiteral("/brackenmoor.INI");
    const QByteArray old = "[Main]\r\nMeasTime=5\r\n; by hand\r\n";
    writeFile(p.settingsPath, old);
    const QByteArray folderName = QFile::encodeName(folder);
    // Mode 0555 lets the file be read and written but stops any new file in the folder, so no
    // temporary file can be made beside it.
    ASSERT_EQ(::chmod(folderName.constData(), 0555), 0);
    // Gives the folder write access back when the test ends, even after a failed ASSERT, so it can
    // be removed.
    struct Writable {   // so that the test's folder can be removed
        QByteArray name;
        ~Writable() { ::chmod(name.constData(), 0755); }
    } writable{folderName};

    TForm1 form(p);
    form.Dati.MeasTime = 7;
    form.SaveSettings();
    EXPECT_TRUE(form.Memo1.lines().isEmpty()) << form.Memo1.lines().join('\n').toStdString();
    EXPECT_EQ(TForm1(p).Dati.MeasTime, 7);
    const QByteArray saved = readAll(p.settingsPath);
    EXPECT_TRUE(saved.contains("\r\n; by hand\r\n"));
    // Writing in place leaves no temporary or backup file in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList(QStringLiteral("brackenmoor.INI")));

    // The logs, the event log and the viewer's files are never written in place.
    QString error;
    // This writer needs a temporary file beside the target, so here it fails and leaves the file
    // untouched, and its error doesn't say "may be cut".
    EXPECT_FALSE(writeFileAtomically(p.settingsPath, "cut", &error));
    EXPECT_FALSE(error.contains(QStringLiteral("may be cut"))) << error.toStdString();
    EXPECT_EQ(readAll(p.settingsPath), saved);

    // A write cut short in place (a full disk; here a file size limit).
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Past the size limit the kernel sends SIGXFSZ, which would end the process; ignored, it makes
    // the write fail instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = limit;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    form.SaveSettings();
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler);
    QStringList lines = eventTexts(form.Memo1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Error writing settings file %1: ").arg(p.settingsPath)));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" (written in place, as its folder takes no new file: the file may "
                                                 "be cut)")))
        << lines[0].toStdString();
    // The in-place write stopped at the 64-byte limit and left the file cut, as its line warns.
    EXPECT_EQ(readAll(p.settingsPath).size(), 64);

    // Neither the folder nor the file writable: the usual line, the file as it was.
    writeFile(p.settingsPath, old);
    // Read-only file in a read-only folder: no way to write, so the usual line and an untouched
    // file.
    ASSERT_EQ(::chmod(QFile::encodeName(p.settingsPath).constData(), 0444), 0);
    form.SaveSettings();
    lines = eventTexts(form.Memo1);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Error writing settings file %1: ").arg(p.settingsPath)));
    EXPECT_FALSE(lines[1].contains(QStringLiteral("may be cut"))) << lines[1].toStdString();
    EXPECT_EQ(readAll(p.settingsPath), old);
}

TEST_F(SettingsFile, FailedWriteLeavesTheOldFileIntact)
{
    const QByteArray old = "[Main]\r\nMeasTime=5\r\n";
    writeIni(old);
    auto form = makeForm();
    form->Dati.MeasTime = 7;
    form->Dati.MainPassword = QStringLiteral("S3cr3t");

    // A file size limit stops the write even for root; the key (32 bytes) still fits.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    form->SaveSettings();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    // The failed save leaves the old file whole, since the new bytes go to a temporary file first.
    EXPECT_EQ(readIni(), old);
    ASSERT_EQ(form->Memo1.lines().size(), 1) << form->Memo1.lines().join('|').toStdString();
    EXPECT_TRUE(form->Memo1.lines()[0].contains(QStringLiteral("] Error writing settings file ") + iniPath()));
    EXPECT_FALSE(form->Memo1.lines()[0].contains(QStringLiteral("may be cut")));
    EXPECT_FALSE(form->Memo1.lines()[0].contains(QStringLiteral("S3cr3t")));
    const QStringList left = QDir().entryList(QDir::Files);
    // Only the settings file and the key remain: the temporary file of the failed save is gone.
    EXPECT_EQ(left, QStringList({QStringLiteral("brackenmoor.INI"), QStringLiteral("secret.key")}));
}

// UpdateLog picks the record period from a fixed list. 0 to 7 give 60000 to 3600000 ms; 8 or -1
// leave the timer's period as it was; test mode gives 200 ms whatever the value. The timer's
// enabled state never changes.
TEST_F(SettingsFile, RecordPeriodFollowsUpdateLog)
{
    auto form = makeForm();
    const struct {
        int updateLog;
        bool test;
        bool enabled;
        int expected;   // -1: left as it was
    } cases[] = {{0, false, false, 60000},  {1, false, true, 120000},   {2, false, false, 350000},
                 {3, false, false, 600000}, {4, false, true, 950000},   {5, false, false, 1200000},
                 {6, false, false, 1800000}, {7, false, false, 3600000}, {8, false, false, -1},
                 {-1, false, true, -1},     {3, true, false, 200},      {99, true, true, 200}};
    for (const auto& c : cases) {
        // Each case starts from 1800000 ms, a period in the list, so "left as it was" can be told
        // apart from a new setting.
        form->Timer3->setInterval(1800000);
        form->Timer3->setEnabled(c.enabled);
        form->Test.Checked = c.test;
        form->Dati.UpdateLog = c.updateLog;
        form->SetRecordPeriod();
        EXPECT_EQ(form->Timer3->interval(), c.expected < 0 ? 1800000 : c.expected) << c.updateLog;
        EXPECT_EQ(form->Timer3->enabled(), c.enabled) << c.updateLog;
    }
    // A value outside the list when the timer holds no record period (its
    // 1 s default at start, test mode's rate): the default's "5 min", never
    // a record every second.
    form->Test.Checked = false;
    // 1000 and 200 are periods outside the list; a value outside the choices then gives 350000
    // rather than keep a rate meant for something else.
    for (int before : {1000, 200}) {
        form->Timer3->setInterval(before);
        form->Dati.UpdateLog = 42;
        form->SetRecordPeriod();
        EXPECT_EQ(form->Timer3->interval(), 350000) << before;
    }
}

// Loading also sets the record timer and copies AutoConnect into StartInTray and AutoReConnect
// into SavedAutoReConnect.
TEST_F(SettingsFile, LoadingSetsRecordPeriodAndTheFormsCopies)
{
    writeIni("[Main]\r\nUpdateLog=4\r\nAutoConnect=1\r\nAutoReConnect=0\r\n");
    auto form = makeForm();
    EXPECT_EQ(form->Timer3->interval(), 950000);
    EXPECT_TRUE(form->StartInTray);
    EXPECT_FALSE(form->SavedAutoReConnect);
    EXPECT_FALSE(form->Dati.AutoReConnect);
}

} // namespace

// Each ranged key keeps any 32-bit number as written, and every place that uses it falls back on
// its own safe value when the number is outside its choices.
TEST_F(SettingsFile, NumbersOutsideTheirChoicesAreKeptAndEachUserAppliesItsOwnRule)
{
    // The key, the field it loads into, its inclusive range of choices and its default.
    struct Kept {
        const char* section;
        const char* key;
        int TDati::*field;
        int low, high, fallback;   // the choices; the key's default
    };
    const Kept kept[] = {
        {"Main", "MeasTime", &TDati::MeasTime, 0, 9, 2},
        {"Main", "UpdateLog", &TDati::UpdateLog, 0, 7, 2},
        {"Main", "RefreshWeb", &TDati::RefreshWeb, 0, 6, 1},
        {"Condition", "Time", &TDati::ConditionTime, 0, 2147483, 0},
        {"REBOOT", "Reboot", &TDati::Reboot, 0, 3, 0},
        {"BasicInfo", "repeatEach", &TDati::RepeatEach, 0, 3, 2},
        {"ReArm", "Num of Attempt", &TDati::NumOfAttempt, 0, 9, 2},
        {"ReArm", "Interval", &TDati::Interval, 0, 7, 0},
        {"ReArm", "power Threshold", &TDati::PowerThreshold, 0, 6, 2},
    };
    // Numbers stay as written; texts that are no 32-bit integer give the
    // key's default. The port index keeps every text as written: one that is
    // no number of a port opens no port (see Connecting), never COM1.
    // Nothing is logged for any.
    const char* const values[] = {"-1", "-2147483648", "2147483647", "42", "7", "abc", "", "99999999999", "1e9"};
    // Each text is written into every key at once, then one start checks loading, the users of
    // each value, polling and saving.
    for (const auto& v : values) {
        SCOPED_TRACE(v);
        QByteArray content;
        const char* section = "";
        for (const Kept& k : kept) {
            // The table is grouped by section, so a header is written only when the section
            // changes.
            if (qstrcmp(section, k.section) != 0) content += QByteArray("[") + k.section + "]\r\n";
            section = k.section;
            content += QByteArray(k.key) + '=' + v + "\r\n";
        }
        // The port index goes first under [Main] with the same text.
        content.replace("[Main]\r\n", QByteArray("[Main]\r\nCOM PORT index=") + v + "\r\n");
        writeIni(content);
        auto form = makeForm();
        form->FormCreate();
        const QStringList log = eventTexts(form->Memo1);
        bool isNumber = false;
        // toInt with an ok flag matches the loader here: "-2147483648" and "2147483647" are
        // numbers, but "99999999999", "1e9", "abc" and "" are not and give defaults.
        const int number = QByteArray(v).toInt(&isNumber);
        const auto outside = [&](const Kept& k) {
            const int value = form->Dati.*k.field;
            return value < k.low || value > k.high;
        };
        for (const Kept& k : kept) EXPECT_EQ(form->Dati.*k.field, isNumber ? number : k.fallback) << k.key;
        // The port index is kept as text, even "abc" or "", rather than turned into a default
        // port.
        EXPECT_EQ(form->Dati.ComPortIndex, QLatin1String(v));
        EXPECT_TRUE(log.filter(QStringLiteral("Settings file:")).isEmpty()) << log.join('|').toStdString();

        // Each user's rule for a value outside its choices.
        EXPECT_GE(form->Timer1->interval(), 1000);   // the nearest of "1 sec" .. "10 sec"
        EXPECT_LE(form->Timer1->interval(), 10000);
        if (outside(kept[1])) EXPECT_EQ(form->Timer3->interval(), 350000);   // the period as it was
        if (outside(kept[2])) {
            // An out-of-range RefreshWeb gives the page a refresh of 0 and the text " (Refresh = 1
            // sec.)".
            EXPECT_EQ(form->Web.MainPage.line(form->Web.RefreshMetaLine), MainPageText::refreshMeta(0));
            EXPECT_EQ(form->RefreshText, QStringLiteral(" (Refresh = 1 sec.)"));
        }
        if (outside(kept[5])) EXPECT_EQ(form->Dati.NextReset, 0.0);   // no totals history date
        if (outside(kept[6])) EXPECT_EQ(form->ReArmAttempts(), 2);
        if (outside(kept[7])) EXPECT_EQ(form->ReArmIntervalMinutes(), 10);
        if (outside(kept[8])) EXPECT_EQ(form->ReArmPowerThreshold(), 300);
        EXPECT_GT(form->Timer3->interval(), 0);

        // The hang limit never divides by zero, even for a value set after the load.
        form->SetLinkState(linkStateNamed(QStringLiteral("Disconnect")));
        form->ModeText = "Unknown";
        // These values are set after the load, so the load's checks don't cover them; INT_MAX - 1
        // also tries an overflow in the limit's arithmetic.
        for (int measTime : {-1, 299, 300, INT_MAX - 1}) {
            form->Dati.MeasTime = measTime;
            form->CountModeWatchdog(false);
        }
        form->SetLinkState(linkStateNamed(QStringLiteral("Connect")));

        // It polls: test mode connects and the thread completes cycles.
        form->SetTestChecked(true);
        form->Connect1Click();
        ASSERT_EQ(form->Connect1.Caption, QStringLiteral("Disconnect"));
        ASSERT_TRUE(waitUntil([&] { return form->PollThread && form->PollThread->RoundCount >= 1; }, 20000));
        form->Connect1Click();

        // Saved back as it was written, not as the port that a default would open.
        form->SaveSettings();
        // A save writes the port index back as the same text it read.
        EXPECT_TRUE(readIni().contains(QByteArray("\r\nCOM PORT index=") + v + "\r\n"));
    }
}

// After a restart on the same day, the event log holds the saved lines of that day first, then the
// new start's own lines.
TEST_F(SettingsFile, ASameDayRestartKeepsTheStartsLinesAfterTheDaysSavedLog)
{
    {
        auto first = makeForm();
        first->FormCreate();
        first->Memo1.clear();
        first->LogEvent(QStringLiteral("before the restart"));
        // Saving the event log is what lets the restart find "before the restart".
        first->SaveEventLog();
    }
    // A free port, so that no line of a busy web port joins the expected ones.
    writeIni("[Timer]\r\nTime A ON=25:00:00\r\n[Http]\r\nPort=" + QByteArray::number(freeLoopbackPort()) + "\r\n");
    auto form = makeForm();
    form->FormCreate();
    EXPECT_EQ(eventTexts(form->Memo1),
              QStringList({QStringLiteral("before the restart"),
                           QStringLiteral("Settings file: [Timer] Time A ON = \"25:00:00\" is not a time; 00:00:00 used.")}));
}

// Hours take one or two digits with an optional AM/PM, in any case, with or without a space.
// Minutes and seconds need two digits. With AM/PM the hour must be 1 to 12: 12 AM is 00, 12 PM is
// 12, while 13 PM and 0:10 AM are rejected.
TEST(SettingsTime, OneOrTwoDigitHoursWithOrWithoutAmPm)
{
    const struct {
        const char* text;
        QTime time;   // invalid: cannot be read
    } cases[] = {
        {"09:05:00", QTime(9, 5, 0)},    {"9:05:00", QTime(9, 5, 0)},      {"23:59:59", QTime(23, 59, 59)},
        {"0:00:01", QTime(0, 0, 1)},     {" 7:30:15 ", QTime(7, 30, 15)},  {"9:05:00 PM", QTime(21, 5, 0)},
        {"9:05:00 AM", QTime(9, 5, 0)},  {"09:05:00pm", QTime(21, 5, 0)},  {"12:00:00 AM", QTime(0, 0, 0)},
        {"12:30:00 AM", QTime(0, 30, 0)}, {"12:00:00 PM", QTime(12, 0, 0)}, {"12:59:59 pm", QTime(12, 59, 59)},
        {"11:59:59 PM", QTime(23, 59, 59)}, {"24:00:00", QTime()},         {"13:00:00 PM", QTime()},
        {"0:10:00 AM", QTime()},         {"9:5:00", QTime()},               {"9:05", QTime()},
        {"9:60:00", QTime()},            {"9:05:60", QTime()},              {"123:05:00", QTime()},
        {"", QTime()},                   {"9:05:00 XM", QTime()},           {"nine", QTime()},
    };
    for (const auto& c : cases) {
        // An empty optional means the text is no time.
        const std::optional<QTime> t = ReadSettingsTime(QLatin1String(c.text));
        EXPECT_EQ(t.has_value(), c.time.isValid()) << c.text;
        if (t && c.time.isValid()) {
            EXPECT_EQ(*t, c.time) << c.text;
        }
    }
}

// Times in the 12-hour form or with one-digit hours load as written, while an unreadable one
// becomes 00:00:00 and gets one line that names its key. The save writes them back as hh:mm:ss on
// a 24-hour clock.
TEST_F(SettingsFile, TimesWrittenElsewhereAreReadAndAnUnreadableOneIsNamed)
{
    writeIni("[Timer]\r\nTime A ON=9:05:00\r\nTime A OFF=9:05:00 PM\r\nTime B ON=12:15:00 AM\r\n"
             "Time B OFF=not a time\r\n[StartPCM]\r\nTime=6:00:00 AM\r\n");
    auto form = makeForm();
    const TDati& d = form->Dati;
    EXPECT_EQ(dt::toTime(d.TimeAOn), QTime(9, 5, 0));
    EXPECT_EQ(dt::toTime(d.TimeAOff), QTime(21, 5, 0));
    EXPECT_EQ(dt::toTime(d.TimeBOn), QTime(0, 15, 0));
    // "not a time" loads as midnight.
    EXPECT_EQ(dt::toTime(d.TimeBOff), QTime(0, 0, 0));
    EXPECT_EQ(dt::toTime(d.StartPCMTime), QTime(6, 0, 0));
    EXPECT_EQ(form->Memo1.lines().size(), 1);
    EXPECT_TRUE(form->Memo1.lines().value(0).contains(
        QStringLiteral("Settings file: [Timer] Time B OFF = \"not a time\" is not a time; 00:00:00 used.")))
        << form->Memo1.lines().value(0).toStdString();
    // Written back in the program's own form.
    form->SaveSettings();
    const QByteArray file = readIni();
    EXPECT_TRUE(file.contains("\r\nTime A ON=09:05:00\r\n"));
    EXPECT_TRUE(file.contains("\r\nTime A OFF=21:05:00\r\n"));
    EXPECT_TRUE(file.contains("\r\nTime B OFF=00:00:00\r\n"));
}
