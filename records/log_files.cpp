// The CSV logs: the day's basic and computed rows, the month's energy log, the
// running totals and their history. Writers report failures as event-log
// lines; readers report as boxes that never hold up the start.
#include <QFileInfo>
#include <iterator>

#include "core/clock.h"
#include "core/display_text.h"
#include "core/form1.h"
#include "core/text_codec.h"
#include "core/prompt.h"
#include "records/csv_file.h"
#include "records/day_energies.h"
#include "records/list_labels.h"
#include "records/record_day.h"
#include "settings/settings_file.h"
#include "web/main_page.h"

namespace {

const QString kCaption = QStringLiteral("Brackenmoor");

void warn(TForm1& form, const QString& text)
{
    form.platform().prompt->notify(kCaption, text, PromptIcon::Warning);
}

const QString kUnreadCopy = QStringLiteral("unread-");

// A copy of a file beside itself before the next rewrite replaces it, made
// once: what was not read (`unread`, none: the whole file) that an earlier
// copy already holds, judged by those lines themselves, is not copied again.
// So a file whose unread lines stay in it while others come and go around
// them (an appended log, one with a day's line put in before later days', a
// day's event log written back without its unread head) is not copied at
// every start and midnight.
struct KeptCopy {
    QString path;   // the copy that holds it, empty when there is none
    bool made = false;   // made now, not found from an earlier read
};

KeptCopy keepAside(TForm1& form, const QString& path, const QList<csv::Span>& unread = {})
{
    if (QFileInfo(path).size() == 0) return {};
    const QString held = csv::copyHolding(path, kUnreadCopy, unread);
    if (!held.isEmpty()) return {held, false};
    const QString stamp = form.platform().clock->now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString copy = csv::keepCopy(path, kUnreadCopy + stamp);
    return {copy, !copy.isEmpty()};
}

// A file that was not taken whole would lose its unread part at the next
// rewrite: keep it beside itself first. Said once, when the copy is made: a
// later read that finds the same part already kept adds no line. The copy's
// path, empty when none.
QString keepUnreadFile(TForm1& form, const QString& path, const QList<csv::Span>& unread = {})
{
    const KeptCopy copy = keepAside(form, path, unread);
    if (copy.made)
        form.LogEvent(QStringLiteral("File ") + path + QStringLiteral(" not read whole, kept as ") + copy.path +
                      QLatin1Char('.'));
    return copy.path;
}

// A last line without its line end (a write cut short) leaves the file, so
// that no line written later completes it into a record: it stays in the
// file's copy, or, when no copy could be made (a full disk), in the event
// log, whole.
void setTornLineAside(TForm1& form, const QString& path)
{
    const bool kept = !keepUnreadFile(form, path).isEmpty();
    QByteArray torn;
    csv::dropTornLastLine(path, &torn);
    if (!kept && !torn.isEmpty())
        form.LogEvent(QStringLiteral("File ") + path + QStringLiteral(": torn last line not kept, dropped: ") +
                      QString::fromLatin1(torn));
}

// A line that could not be written: its error, then the line whole, which
// exists nowhere else; it can be put back by hand.
void logUnwritten(TForm1& f, const QString& file, const QStringList& fields)
{
    f.LogEvent(QStringLiteral("Error writing ") + file + QLatin1Char('.'));
    f.LogEvent(file + QStringLiteral(" not written: ") + fields.join(QLatin1Char(',')));
}

} // namespace

void TForm1::KeepUnreadFile(const QString& path, const QList<csv::Span>& unread)
{
    keepUnreadFile(*this, path, unread);
}

// ---- the day's rows ----

void TForm1::SaveBasicLog()
{
    if (!csv::writeWhole(BasicLogName, csv::gridText(VariablesList.Grid)))
        LogEvent(QStringLiteral("Error writing general values."));
}

bool TForm1::SaveComputedLog()
{
    if (csv::writeWhole(ComputedLogName, csv::gridText(ComputedList.Grid))) return true;
    LogEvent(QStringLiteral("Error writing Computed Values."));
    return false;
}

namespace {

// Loads one day log into its list; false when the file is missing or unreadable.
// A file not read whole is kept aside before the next save rewrites it.
bool loadDayLog(TForm1& form, const QString& name, ListModel& list, int maxLength, const QString& readError)
{
    const csv::ReadResult r = csv::loadGrid(name, list.Grid, list.columns(), maxLength);
    if (r.status == csv::ReadStatus::Missing) {
        list.rowsLoaded();
        return false;
    }
    if (r.refused > 0) {
        const QString copy = keepAside(form, name).path;
        form.LogEvent(QStringLiteral("File %1: %2 line(s) over %3 characters skipped%4.")
                          .arg(name)
                          .arg(r.refused)
                          .arg(maxLength)
                          .arg(copy.isEmpty() ? QString() : QStringLiteral(", the file kept as ") + copy));
    } else if (!r.whole) {
        keepUnreadFile(form, name);
    }
    list.rowsLoaded();
    if (r.status == csv::ReadStatus::ReadError) {
        warn(form, readError);
        return false;
    }
    return true;
}

} // namespace

bool TForm1::LoadBasicLog()
{
    if (!loadDayLog(*this, BasicLogName, VariablesList, csv::kBasicLineLimit, QStringLiteral("Error reading Variables Log.")))
        return false;
    VariablesList.SetHeader(basicLabels(Dati));
    return true;
}

bool TForm1::LoadComputedLog()
{
    if (!loadDayLog(*this, ComputedLogName, ComputedList, csv::kComputedLineLimit,
                    QStringLiteral("Error reading Computed Variables Log.")))
        return false;
    ComputedList.SetHeader(computedLabels(Dati));
    return true;
}

// ---- the month's energy log ----

void TForm1::AppendEnergyLog() { AppendEnergyLogFor(RecordDate()); }

void TForm1::AppendEnergyLogFor(const QDate& day)
{
    const QStringList fields = {dt::dateText(day),
                                csv::fixed(SolarEnergy24h, 2),
                                csv::fixed(LineEnergyApp, 3),
                                csv::fixed(LineEnergyAct, 3),
                                csv::fixed(BatteryInEnergy24h, 3),
                                csv::fixed(BatteryOutEnergy24h, 3),
                                csv::fixed(LoadEnergy24h, 3)};
    const QByteArray line = csv::joinLine(fields);
    csv::LastLine last = csv::readLastLine(EnergyLogName, 1, csv::kEnergyLineLimit);
    if (last.torn) {
        setTornLineAside(*this, EnergyLogName);
        last = csv::readLastLine(EnergyLogName, 1, csv::kEnergyLineLimit);
    }
    // The lines stay in date order: a day before the file's last line (one
    // written while the clock was ahead) goes in before the later days' lines.
    const QDate lastDay = dt::parseDate(last.fields.value(0));
    const bool ok = lastDay.isValid() && lastDay > day
                        ? csv::insertLine(EnergyLogName, line,
                                          [&day](const QString& first) { return dt::parseDate(first) > day; })
                        : csv::appendLine(EnergyLogName, line);
    if (!ok) logUnwritten(*this, QStringLiteral("Energy Log"), fields);
}

namespace {

// The totals file's last whole line: lines after it that hold no field
// (blanks, commas only, a zero-filled tail) and a torn last line are passed
// over, searched back through at most this many bytes. A file without a whole
// line (one line with no line end, as some editors save it) is read from its
// last line as it stands.
constexpr qint64 kTotalsSearchBytes = 1 << 20;

// Only a line of exactly seven fields is a totals line (one of another
// count, such as a start date written with commas, would give every field
// after it the wrong meaning).
struct TotalsFileLine {
    csv::ReadStatus status = csv::ReadStatus::Missing;
    bool usable = false;
    QStringList fields;
    bool passedOver = false;   // lines after it held something: the file is not read whole
};

TotalsFileLine readTotalsLine(const QString& path)
{
    const csv::FoundLine r = csv::findLastWholeLine(path, kTotalsSearchBytes, csv::kTotalsLineLimit, 8,
                                                    [](const QString&) { return true; });
    if (r.found || r.status != csv::ReadStatus::Read)
        return {r.status, r.found && r.fields.size() == 7, r.fields, r.passedOver};
    const csv::LastLine last = csv::readLastLine(path, 8, csv::kTotalsLineLimit);
    return {last.status, last.fields.size() == 7, last.fields};
}

// Past the lines the list takes, the energy log is searched back from its end
// for the recorded day's line through at most this many bytes (some 80,000
// lines), so that lines of later days written while the clock was ahead never
// hide it, and a start or a midnight never waits long on a grown file.
constexpr qint64 kEnergyDaySearchBytes = 4 << 20;

// The energy log's whole lines that may hold the recorded day's last one: a
// torn last line (no line end, a write cut short) is none; past the lines the
// list takes, the last whole line not dated after the day (lines stand in
// date order), else the file's last whole line; each as the grid's columns.
QVector<QStringList> wholeEnergyLines(TForm1& f, const csv::ReadResult& r, const StringGrid& grid)
{
    QVector<QStringList> lines;
    if (r.status != csv::ReadStatus::Read) return lines;
    if (!r.pastLineLimit) {
        for (int i = 0; i < r.lines; ++i) lines.append(grid.row(i));
        if (r.lastLineTorn && !lines.isEmpty()) lines.removeLast();
        return lines;
    }
    const QDate day = f.RecordDate();
    // A day's lines follow one another: its date is read once, not per line.
    QString date;
    bool notAfter = false;
    const csv::FoundLine found = csv::findLastWholeLine(
        f.EnergyLogName, kEnergyDaySearchBytes, csv::kEnergyLineLimit, grid.ColCount(), [&](const QString& line) {
            const QStringView first = QStringView(line).left(line.indexOf(QLatin1Char(',')));
            if (first != date) {
                date = first.toString();
                const QDate d = dt::parseDate(date);
                notAfter = !d.isValid() || d <= day;
            }
            return notAfter;
        });
    if (found.found) {
        lines.append(found.fields);
        return lines;
    }
    if (found.pastBound)
        f.LogEvent(QStringLiteral("File %1: no line of %2 in its last %3 MiB, its last line used.")
                       .arg(f.EnergyLogName, dt::dateText(day))
                       .arg(kEnergyDaySearchBytes >> 20));
    if (!r.lastWholeLine.isEmpty()) lines.append(r.lastWholeLine);
    return lines;
}

// A torn last line or a refused one is kept as the file stood; the torn line
// then leaves the log, so that a line appended later never makes it the
// whole last line of its day. The log is never rewritten from its list: its
// lines are appended, or a day's line is put in before later days' (written
// while the clock was ahead), which moves the lines after it but keeps every
// line, refused ones too. So an earlier copy that holds the refused
// lines themselves holds all that was not read, whatever stands around them now.
void keepUnreadEnergyLog(TForm1& f, const csv::ReadResult& r)
{
    if (r.status != csv::ReadStatus::Read) return;
    if (r.lastLineTorn) setTornLineAside(f, f.EnergyLogName);
    else if (r.refused > 0) keepUnreadFile(f, f.EnergyLogName, r.unread);
}

// The recorded day's energies from the energy log read into `grid` and the
// totals file, set and shown (when `always` is false, only when the files
// held the day).
DayEnergies::Restored restoreDayEnergies(TForm1& f, const csv::ReadResult& r, const StringGrid& grid, bool always)
{
    const TotalsFileLine totals = readTotalsLine(f.TotalEnergyName);
    const DayEnergies::Restored restored = DayEnergies::restore(
        wholeEnergyLines(f, r, grid), totals.usable ? totals.fields : QStringList(), f.RecordDate());
    if (!restored.found && !always) return restored;
    const DayEnergies& e = restored.energies;
    f.SolarEnergy24h = e.solar;
    f.LineEnergyApp = e.lineApparent;
    f.LineEnergyAct = e.lineActive;
    f.BatteryInEnergy24h = e.batteryIn;
    f.BatteryOutEnergy24h = e.batteryOut;
    f.LoadEnergy24h = e.load;
    f.Panel16.Caption = csv::fixed(f.SolarEnergy24h, 1);
    f.Panel18.Caption = csv::fixed(f.LineEnergyApp, 1);
    f.Panel19.Caption = csv::fixed(f.LineEnergyAct, 1);
    f.Panel26.Caption = csv::fixed(f.BatteryInEnergy24h, 3);
    f.Panel27.Caption = csv::fixed(f.BatteryOutEnergy24h, 3);
    f.Panel28.Caption = csv::fixed(f.LoadEnergy24h, 3);
    f.NotifyDisplay();
    return restored;
}

} // namespace

void TForm1::RestoreDayEnergies()
{
    StringGrid lines;
    const csv::ReadResult r = csv::loadGrid(EnergyLogName, lines, ListEnergy.columns(), csv::kEnergyLineLimit);
    keepUnreadEnergyLog(*this, r);
    // The panels leave the ended day's values at once, whatever is restored.
    restoreDayEnergies(*this, r, lines, true);
}

bool TForm1::LoadEnergyLog()
{
    const csv::ReadResult r =
        csv::loadGrid(EnergyLogName, ListEnergy.Grid, ListEnergy.columns(), csv::kEnergyLineLimit);
    if (r.status == csv::ReadStatus::Missing) {
        ListEnergy.rowsLoaded();
        restoreDayEnergies(*this, r, ListEnergy.Grid, false);
        return false;
    }
    ListEnergy.SetHeader();
    ListEnergy.setCaption(QStringLiteral("Month = ") + MonthText + QStringLiteral(" (updated at midnight)"));
    ListEnergy.rowsLoaded();

    keepUnreadEnergyLog(*this, r);
    const bool read = restoreDayEnergies(*this, r, ListEnergy.Grid, false).read;
    if (r.status == csv::ReadStatus::Read && read) return true;
    const QString errorText = QStringLiteral("Error reading Energy log file.");
    warn(*this, errorText);
    LogEvent(errorText);
    return false;
}

// ---- the running totals ----

namespace {

// The seven fields of a totals line written on `day`. Field 1 is the start
// date of the totals, also in a file written for the first time: a start
// date the user set (one carried over with earlier totals) must not give way
// to the day of the first save.
QStringList totalsFields(TForm1& f, const QDate& day)
{
    const QString today = dt::dateText(day);
    if (f.TotalsStartDate.isEmpty()) f.TotalsStartDate = today;
    return {f.TotalsStartDate, today, csv::fixed(f.TotalSolarEnergy, 3),
            csv::fixed(f.TotalLineEnergy, 3), csv::fixed(f.BatteryInEnergy24h, 3),
            csv::fixed(f.BatteryOutEnergy24h, 3), csv::fixed(f.LoadEnergy24h, 3)};
}

} // namespace

void TForm1::SaveTotalEnergy()
{
    // Dated with the day its battery and load energies belong to.
    const QStringList fields = totalsFields(*this, RecordDate());
    if (!csv::writeWhole(TotalEnergyName, csv::joinLine(fields)))
        logUnwritten(*this, QStringLiteral("Total Energy Log"), fields);
}

void TForm1::AppendTotalHistory()
{
    // Dated with the totals date reached.
    const QStringList fields = totalsFields(*this, dt::toDate(Today));
    if (csv::readLastLine(TotalHistoryName, 1, csv::kTotalsLineLimit).torn) setTornLineAside(*this, TotalHistoryName);
    if (!csv::appendLine(TotalHistoryName, csv::joinLine(fields)))
        logUnwritten(*this, QStringLiteral("Total Energy Log History"), fields);
}

bool TForm1::LoadTotalEnergy()
{
    const TotalsFileLine r = readTotalsLine(TotalEnergyName);
    // The settings' start date goes into the totals lines and the next
    // totals date: one that is not a date would shift the line's fields.
    // The totals file's start date replaces it, else today.
    const QString fileStart = r.usable ? r.fields.value(0) : QString();
    const QString today = dt::dateText(platform().clock->now().date());
    const QDate settingsStart = dt::parseDate(Dati.TotalEnergyStartDate);
    if (!settingsStart.isValid()) {
        const QString used = dt::parseDate(fileStart).isValid() ? fileStart : today;
        LogEvent(QStringLiteral("Settings file: [BasicInfo] Total Energy Start date = \"%1\" is not a date; %2 used.")
                     .arg(QuotedSetting(Dati.TotalEnergyStartDate), used));
        Dati.TotalEnergyStartDate = used;
    } else {
        // "1/2/2020" reads; the program writes its dates in one form.
        Dati.TotalEnergyStartDate = dt::dateText(settingsStart);
    }
    // Without a start date from the file the totals start at the one the user
    // set. A fresh install (the key's default) starts today, in the settings
    // too, so that the window, the daily mail, the files and a later Apply agree.
    auto startFromSettings = [&] {
        if (settingsStart == dt::parseDate(SettingsTextDefault(&TDati::TotalEnergyStartDate)))
            Dati.TotalEnergyStartDate = today;
        TotalsStartDate = Dati.TotalEnergyStartDate;
    };
    const QString errorText = QStringLiteral("Error reading Total Energy Log.");
    auto report = [&] {
        QString text = errorText;
        const QString copy = keepAside(*this, TotalEnergyName).path;
        if (!copy.isEmpty()) text += QStringLiteral(" The file is kept as ") + copy + QLatin1Char('.');
        warn(*this, text);
        LogEvent(text);
    };
    // A line that is not a totals line supplies nothing: [A] and [B] stay
    // the settings' as without a file.
    if (r.status == csv::ReadStatus::Missing || !r.usable) {
        if (r.status != csv::ReadStatus::Missing) report();
        startFromSettings();
        ShowComputedHeading();
        return false;
    }

    // Every field that reads is taken; one that does not keeps its value, and
    // the file is kept aside before the next save writes over it, so a single
    // damaged field never costs the running totals.
    bool whole = r.status == csv::ReadStatus::Read;
    const QString start = r.fields.value(0);
    if (dt::parseDate(start).isValid()) {
        TotalsStartDate = start;
        Dati.TotalEnergyStartDate = start;
    } else {
        whole = false;
        startFromSettings();
    }
    const QDate written = dt::parseDate(r.fields.value(1));
    if (!written.isValid()) whole = false;
    double* const totals[2] = {&TotalSolarEnergy, &TotalLineEnergy};
    for (int i = 0; i < 5; ++i) {
        double v = 0;
        if (!csv::toNumber(r.fields.value(i + 2), &v)) whole = false;
        else if (i < 2) *totals[i] = v;
    }
    // The day energies belong to the day the line was written.
    const DayEnergies day = DayEnergies::ofTotalsLine(r.fields, RecordDate());
    BatteryInEnergy24h = day.batteryIn;
    BatteryOutEnergy24h = day.batteryOut;
    LoadEnergy24h = day.load;
    if (!whole) report();
    // The lines passed over go at the next save: kept beside the file first.
    else if (r.passedOver) keepUnreadFile(*this, TotalEnergyName);

    Dati.FullSolarEnergy = TotalSolarEnergy;
    Dati.FullLineEnergy = TotalLineEnergy;
    Panel20.Caption = csv::fixed(TotalSolarEnergy, 3);
    Panel21.Caption = csv::fixed(TotalLineEnergy, 3);
    Panel26.Caption = csv::fixed(BatteryInEnergy24h, 3);
    Panel27.Caption = csv::fixed(BatteryOutEnergy24h, 3);
    Panel28.Caption = csv::fixed(LoadEnergy24h, 3);
    ShowComputedHeading();
    return whole;
}

// ---- the daily maxima ----

namespace {

double DailyMaxima::* const kMaximaFields[] = {
    &DailyMaxima::MAXINBatCurr, &DailyMaxima::MAXOUTBatCurr, &DailyMaxima::MAXPower,       &DailyMaxima::MAXOUTPower,
    &DailyMaxima::MAXPVcurrent, &DailyMaxima::MAXPVvoltage,  &DailyMaxima::MAXBattVoltage, &DailyMaxima::MAXInvTemp,
};
constexpr int kMaximaCount = int(std::size(kMaximaFields));

} // namespace

void TForm1::SaveDailyMaxima()
{
    QStringList fields{dt::dateText(RecordDate())};
    for (double DailyMaxima::*m : kMaximaFields) fields << QString::number(Maxima.*m, 'g', 15);
    if (!csv::writeWhole(DailyMaximaName, csv::joinLine(fields))) logUnwritten(*this, DailyMaximaName, fields);
}

bool TForm1::LoadDailyMaxima()
{
    // The settings file's maxima are those of the last Apply, of any day:
    // only the day's own file gives them back, and only on that day.
    Maxima = DailyMaxima();
    const csv::LastLine r = csv::readLastLine(DailyMaximaName, kMaximaCount + 2, csv::kTotalsLineLimit);
    if (r.status == csv::ReadStatus::Missing || r.lines == 0) return false;
    DailyMaxima read;
    bool whole = r.status == csv::ReadStatus::Read && r.fields.size() == kMaximaCount + 1;
    const QDate day = dt::parseDate(r.fields.value(0));
    whole = whole && day.isValid();
    for (int i = 0; whole && i < kMaximaCount; ++i) whole = csv::toNumber(r.fields.value(i + 1), &(read.*kMaximaFields[i]));
    if (!whole) {
        keepUnreadFile(*this, DailyMaximaName);
        return false;
    }
    if (day != RecordDate()) return false;
    Maxima = read;
    return true;
}

void TForm1::ShowComputedHeading()
{
    GroupBox2.Caption = MainPageText::computedHeading(TotalsStartDate);
    NotifyDisplay();
}

// ---- start ----

QDate TForm1::NewestSavedDay() const
{
    const TotalsFileLine totals = readTotalsLine(TotalEnergyName);
    const QDate totalsDay = totals.usable ? dt::parseDate(totals.fields.value(1)) : QDate();
    const csv::LastLine maxima = csv::readLastLine(DailyMaximaName, kMaximaCount + 2, csv::kTotalsLineLimit);
    const QDate maximaDay = maxima.fields.size() == kMaximaCount + 1 ? dt::parseDate(maxima.fields.value(0)) : QDate();
    if (!totalsDay.isValid()) return maximaDay;
    return maximaDay.isValid() && maximaDay > totalsDay ? maximaDay : totalsDay;
}

void TForm1::SetStartDay()
{
    const QDate clockDay = platform().clock->now().date();
    const QDate saved = NewestSavedDay();
    const recordday::StartDay start = recordday::atStart(clockDay, saved);
    LastDay = dt::fromDate(start.day);
    if (start.savedRefused)
        LogEvent(QStringLiteral("The logs were last saved on %1, more than a day ahead of the clock's day %2: "
                                "the files of %2 are used.")
                     .arg(dt::dateText(saved), dt::dateText(clockDay)));
}

void TForm1::LoadListLogs()
{
    VariablesList.Clear();
    LoadBasicLog();
    ComputedList.Clear();
    LoadComputedLog();
    ListEnergy.Clear();
    LoadEnergyLog();
}
