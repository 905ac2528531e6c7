#include "core/clock.h"
#include "core/form1.h"
#include "records/log_names.h"

namespace {
QDate startDay(TForm1& form)
{
    const QDate today = form.platform().clock->now().date();
    form.Today = dt::fromDate(today);
    return today;
}

// Today's file of a dated log, its folders made (or the fallback file).
QString datedLogName(TForm1& form, DatedLog log, const QDate& today)
{
    return makeDatedLogFolders(log, datedLogPath(log, today), *form.platform().prompt);
}
} // namespace

QString TForm1::MakeEnergyLogName()
{
    const QDate today = startDay(*this);
    EnergyLogName = datedLogName(*this, DatedLog::Energy, today);
    return QString::number(today.month());
}

void TForm1::MakeBasicLogName() { BasicLogName = datedLogName(*this, DatedLog::Basic, startDay(*this)); }

void TForm1::MakeEventLogName() { EventLogName = datedLogName(*this, DatedLog::Event, startDay(*this)); }

void TForm1::MakeComputedLogName() { ComputedLogName = datedLogName(*this, DatedLog::Computed, startDay(*this)); }

QString TForm1::MakeTotalEnergyFileName()
{
    TotalEnergyName = totalEnergyPath();
    return TotalEnergyName;
}

QString TForm1::MakeTotalEnergyHistoryFileName()
{
    TotalHistoryName = totalEnergyHistoryPath();
    return TotalHistoryName;
}
