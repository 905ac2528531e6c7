// The CSV logs: the day's basic and computed rows, the month's energy log, the
// running totals and their history. Writers report failures as event-log
// lines; readers report as boxes that never hold up the start.
#include <QFileInfo>

#include "core/clock.h"
#include "core/display_text.h"
#include "core/form1.h"
#include "core/prompt.h"
#include "records/csv_file.h"
#include "records/list_labels.h"
#include "web/main_page.h"

namespace {

const QString kCaption = QStringLiteral("Brackenmoor");

void warn(TForm1& form, const QString& text)
{
    form.platform().prompt->notify(kCaption, text, PromptIcon::Warning);
}

// A copy of a file beside itself before the next rewrite replaces it; its
// path, empty when nothing was copied.
QString keepAside(TForm1& form, const QString& path)
{
    if (QFileInfo(path).size() == 0) return QString();
    const QString stamp = form.platform().clock->now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return csv::keepCopy(path, QStringLiteral("unread-") + stamp);
}

// A file that was not taken whole would lose its unread part at the next
// rewrite: keep it beside itself first.
void keepUnreadFile(TForm1& form, const QString& path)
{
    const QString copy = keepAside(form, path);
    if (!copy.isEmpty())
        form.LogEvent(QStringLiteral("File ") + path + QStringLiteral(" not read whole, kept as ") + copy + QLatin1Char('.'));
}

QString dayText(TDateTime day) { return dt::dateText(dt::toDate(day)); }

} // namespace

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
bool loadDayLog(TForm1& form, const QString& name, ListModel& list, const QString& readError)
{
    const csv::ReadResult r = csv::loadGrid(name, list.Grid, list.columns());
    if (r.status == csv::ReadStatus::Missing) {
        list.rowsLoaded();
        return false;
    }
    if (!r.whole) keepUnreadFile(form, name);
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
    if (!loadDayLog(*this, BasicLogName, VariablesList, QStringLiteral("Error reading Variables Log."))) return false;
    VariablesList.SetHeader(basicLabels(Dati));
    return true;
}

bool TForm1::LoadComputedLog()
{
    if (!loadDayLog(*this, ComputedLogName, ComputedList, QStringLiteral("Error reading Computed Variables Log.")))
        return false;
    ComputedList.SetHeader(computedLabels(Dati));
    return true;
}

// ---- the month's energy log ----

void TForm1::AppendEnergyLog() { AppendEnergyLogFor(dt::toDate(Today)); }

void TForm1::AppendEnergyLogFor(const QDate& day)
{
    const QStringList fields = {dt::dateText(day),
                                csv::fixed(SolarEnergy24h, 2),
                                csv::fixed(LineEnergyApp, 3),
                                csv::fixed(LineEnergyAct, 3),
                                csv::fixed(BatteryInEnergy24h, 3),
                                csv::fixed(BatteryOutEnergy24h, 3),
                                csv::fixed(LoadEnergy24h, 3)};
    if (!csv::appendLine(EnergyLogName, csv::joinLine(fields)))
        LogEvent(QStringLiteral("Error writing Energy Log."));
}

bool TForm1::LoadEnergyLog()
{
    const csv::ReadResult r = csv::loadGrid(EnergyLogName, ListEnergy.Grid, ListEnergy.columns());
    if (r.status == csv::ReadStatus::Missing) {
        ListEnergy.rowsLoaded();
        return false;
    }
    ListEnergy.SetHeader();
    ListEnergy.setCaption(QStringLiteral("Month = ") + MonthText + QStringLiteral(" (updated at midnight)"));
    ListEnergy.rowsLoaded();

    const QString errorText = QStringLiteral("Error reading Energy log file.");
    auto fail = [&] {
        warn(*this, errorText);
        LogEvent(errorText);
        return false;
    };
    if (r.status == csv::ReadStatus::ReadError) return fail();
    if (r.lines == 0) return true;

    // Only the last line of today restores the day's solar and line energies.
    const QStringList& last = r.lastLine;
    const QDate date = dt::parseDate(last.value(0));
    if (!date.isValid()) return fail();
    if (date != dt::toDate(Today) || last.value(1).isEmpty()) return true;
    double solar = 0, lineApp = 0, lineAct = 0;
    if (!csv::toNumber(last.value(1), &solar) || !csv::toNumber(last.value(2), &lineApp) ||
        !csv::toNumber(last.value(3), &lineAct))
        return fail();
    SolarEnergy24h = solar;
    LineEnergyApp = lineApp;
    LineEnergyAct = lineAct;
    Panel16.Caption = csv::fixed(SolarEnergy24h, 1);
    Panel18.Caption = csv::fixed(LineEnergyApp, 1);
    Panel19.Caption = csv::fixed(LineEnergyAct, 1);
    NotifyDisplay();
    return true;
}

// ---- the running totals ----

namespace {

// The seven fields of a totals line; field 1 is the start date when the file
// already exists, today's date when it is written for the first time.
QByteArray totalsLine(TForm1& f, bool fileExists)
{
    const QString today = dayText(f.Today);
    if (f.TotalsStartDate.isEmpty()) f.TotalsStartDate = today;
    return csv::joinLine({fileExists ? f.TotalsStartDate : today, today, csv::fixed(f.TotalSolarEnergy, 3),
                          csv::fixed(f.TotalLineEnergy, 3), csv::fixed(f.BatteryInEnergy24h, 3),
                          csv::fixed(f.BatteryOutEnergy24h, 3), csv::fixed(f.LoadEnergy24h, 3)});
}

} // namespace

void TForm1::SaveTotalEnergy()
{
    const QByteArray line = totalsLine(*this, QFileInfo::exists(TotalEnergyName));
    if (!csv::writeWhole(TotalEnergyName, line)) LogEvent(QStringLiteral("Error writing Total Energy Log."));
}

void TForm1::AppendTotalHistory()
{
    const QByteArray line = totalsLine(*this, QFileInfo::exists(TotalHistoryName));
    if (!csv::appendLine(TotalHistoryName, line)) LogEvent(QStringLiteral("Error writing Total Energy Log History."));
}

bool TForm1::LoadTotalEnergy()
{
    const csv::LastLine r = csv::readLastLine(TotalEnergyName, 7);
    if (r.status == csv::ReadStatus::Missing) {
        TotalsStartDate = dt::dateText(platform().clock->now().date());
        ShowComputedHeading();
        return false;
    }

    // Every field that reads is taken; one that does not keeps its value, and
    // the file is kept aside before the next save writes over it, so a single
    // damaged field never costs the running totals.
    bool whole = r.status == csv::ReadStatus::Read && r.fields.size() == 7;
    if (r.status == csv::ReadStatus::Read) {
        const QString start = r.fields.value(0);
        if (dt::parseDate(start).isValid()) {
            TotalsStartDate = start;
            Dati.TotalEnergyStartDate = start;
        } else {
            whole = false;
        }
        const QDate written = dt::parseDate(r.fields.value(1));
        if (!written.isValid()) whole = false;
        // The day energies belong to the day the line was written.
        const bool ofToday = written.isValid() && written == dt::toDate(Today);
        double* const targets[5] = {&TotalSolarEnergy, &TotalLineEnergy, &BatteryInEnergy24h, &BatteryOutEnergy24h,
                                    &LoadEnergy24h};
        for (int i = 0; i < 5; ++i) {
            double v = 0;
            if (!csv::toNumber(r.fields.value(i + 2), &v)) {
                whole = false;
                continue;
            }
            if (i < 2 || ofToday) *targets[i] = v;
        }
    }
    if (!whole) {
        QString errorText = QStringLiteral("Error reading Total Energy Log.");
        const QString copy = keepAside(*this, TotalEnergyName);
        if (!copy.isEmpty()) errorText += QStringLiteral(" The file is kept as ") + copy + QLatin1Char('.');
        warn(*this, errorText);
        LogEvent(errorText);
    }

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

void TForm1::ShowComputedHeading()
{
    GroupBox2.Caption = MainPageText::computedHeading(TotalsStartDate);
    NotifyDisplay();
}

// ---- start ----

void TForm1::LoadListLogs()
{
    VariablesList.Clear();
    LoadBasicLog();
    ComputedList.Clear();
    LoadComputedLog();
    ListEnergy.Clear();
    LoadEnergyLog();
}
