#include "app/clock.h"
#include "app/form1.h"
#include "records/log_names.h"

namespace {
QDate startDay(TForm1& form)
{
    const QDate today = form.platform().clock->now().date();
    form.Today = dt::fromDate(today);
    return today;
}
} // namespace

QString TForm1::MakeEnergyLogName()
{
    const QDate today = startDay(*this);
    EnergyLogName = makeDatedLogFolders(DatedLog::Energy, datedLogPath(DatedLog::Energy, today), *platform_.prompt);
    return QString::number(today.month());
}

void TForm1::MakeBasicLogName()
{
    const QDate today = startDay(*this);
    BasicLogName = makeDatedLogFolders(DatedLog::Basic, datedLogPath(DatedLog::Basic, today), *platform_.prompt);
}

void TForm1::MakeEventLogName()
{
    const QDate today = startDay(*this);
    EventLogName = makeDatedLogFolders(DatedLog::Event, datedLogPath(DatedLog::Event, today), *platform_.prompt);
}

void TForm1::MakeComputedLogName()
{
    const QDate today = startDay(*this);
    ComputedLogName =
        makeDatedLogFolders(DatedLog::Computed, datedLogPath(DatedLog::Computed, today), *platform_.prompt);
}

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
