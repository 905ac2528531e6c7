// The supervisor's hourly save, day change and totals date. The log writers
// and name builders belong to the records; this file only decides when they
// run and in which order.
#include "core/form1.h"

#include "core/clock.h"
#include "automation/totals_dates.h"
#include "records/csv_file.h"
#include "records/record_day.h"

void TForm1::HourChange()
{
    if (dt::toTime(TickTime).hour() == dt::toTime(LastHourSave).hour()) return;
    // LastDay is still the day being recorded: at the first tick of a new day
    // these are the ended day's energies.
    SaveLogsAndTotals();
    LastHourSave = TickTime;
    if (VerboseLog) LogEvent(QStringLiteral("Change hour, data saved."));
}

void TForm1::DayChange()
{
    const QDate ended = RecordDate();
    // Only a clock past the kept day starts a new one; one set back keeps it.
    const QDate day = recordday::follow(ended, dt::toDate(Today));
    if (day == ended) return;

    if (Dati.LogEnergy) AppendEnergyLogFor(ended);
    SolarEnergy24h = LineEnergyApp = LineEnergyAct = BatteryInEnergy24h = BatteryOutEnergy24h = LoadEnergy24h = 0;
    Maxima = DailyMaxima();
    // From here on the names, the lines and the saves belong to the new day.
    LastDay = dt::fromDate(day);
    const bool newMonth = ended.year() != day.year() || ended.month() != day.month();
    if (newMonth) MonthText = MakeEnergyLogName();

    if (Dati.LogEnergy) {
        ListEnergy.Clear();
        ListEnergy.setCaption(QStringLiteral("Month = ") + MonthText + QStringLiteral(" (updated at midnight)"));
    }
    const QString date = dt::dateText(ended);
    if (Dati.LogBasic) {
        SaveBasicLog();
        if (Dati.Out1)
            SendMail(QStringLiteral("Basic variables of day ") + date + QStringLiteral(" in attach."), false, BasicLogName);
    }
    if (Dati.LogComputed) {
        SaveComputedLog();
        if (Dati.Out2)
            SendMail(QStringLiteral("Computed variables of day ") + date + QStringLiteral(" in attach."), false,
                     ComputedLogName);
    }
    // Both lists start the day together whatever the options (the chart
    // pairs their rows), and every name follows the day: a log switched on
    // later in the day writes to that day's file.
    // A day that already has files (written while the clock was ahead, then
    // set back) goes on from them, as a restart on that day does, so that
    // none of them is rewritten from lists that do not hold it.
    MakeBasicLogName();
    VariablesList.Clear();
    LoadBasicLog();
    MakeComputedLogName();
    ComputedList.Clear();
    LoadComputedLog();
    SaveDailyMaxima();
    if (Dati.Out3)
        SendMail(QStringLiteral("Daily Energy production (") + date + QStringLiteral("): ") + Panel16.Caption +
                     QStringLiteral(" kWh. \r\nTotal production from ") + TotalsStartDate + QStringLiteral(" is: ") +
                     Panel20.Caption + QStringLiteral("kWh"),
                 false, QString());
    RestoreDayEnergies();   // after the mail, which shows the ended day's
    // Only now: a save before the restore would leave the entered day's
    // totals line with zero battery and load energies for a restart.
    SaveTotalEnergy();
    LastRowSent = 0;
    if (Dati.LogEvent) EndEventLogDay(ended);
    MakeEventLogName();
    if (Dati.LogEvent) LoadEventLog();
    LastReadTicks = double(platform().clock->tickMs());
}

void TForm1::TotalsHistoryDate()
{
    if (!totals::hasPeriod(Dati.RepeatEach) || Dati.NextReset <= 0) return;
    const QDate due = dt::toDate(Dati.NextReset);
    const QDate today = dt::toDate(Today);
    // A date passed while disconnected is written at the first tick after it;
    // a day's line is written once, also over a restart.
    if (today < due) return;
    if (!TotalsHistoryHasLineOf(today)) AppendTotalHistory();
    QDate start = dt::parseDate(Dati.TotalEnergyStartDate);
    if (!start.isValid()) start = due;
    Dati.NextReset = dt::fromDate(totals::firstDateOnOrAfter(start, Dati.RepeatEach, today.addDays(1)));
}

void TForm1::ComputeNextTotalsDate()
{
    const QDate next = NextTotalsDate(Dati.TotalEnergyStartDate, Dati.RepeatEach);
    Dati.NextReset = next.isValid() ? dt::fromDate(next) : 0;
}

QDate TForm1::NextTotalsDate(const QString& startText, int period) const
{
    const QDate start = dt::parseDate(startText);
    if (!totals::hasPeriod(period) || !start.isValid()) return QDate();
    const QDate today = platform().clock->now().date();
    return totals::nextDate(start, period, today, TotalsHistoryHasLineOf(today));
}

bool TForm1::TotalsHistoryHasLineOf(const QDate& day) const
{
    // A line torn by a write cut short is not that day's line.
    return !TotalHistoryName.isEmpty() &&
           csv::hasWholeLine(TotalHistoryName, csv::kTotalsLineLimit, [&day](const QString& line) {
               const QStringList fields = csv::splitFields(line, 7);
               return fields.size() >= 2 && dt::parseDate(fields[1]) == day;
           });
}
