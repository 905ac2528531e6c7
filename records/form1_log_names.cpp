#include "core/clock.h"
#include "core/form1.h"
#include "records/log_names.h"

namespace {
// The file of a dated log for the day the files belong to, its folders made
// (or the fallback file).
QString datedLogName(TForm1& form, DatedLog log)
{
    return makeDatedLogFolders(log, datedLogPath(log, form.RecordDate()), *form.platform().prompt);
}
} // namespace

QDate TForm1::RecordDate() const { return dt::toDate(LastDay); }

QString TForm1::MakeEnergyLogName()
{
    EnergyLogName = datedLogName(*this, DatedLog::Energy);
    return QString::number(RecordDate().month());
}

void TForm1::MakeBasicLogName() { BasicLogName = datedLogName(*this, DatedLog::Basic); }

void TForm1::MakeEventLogName()
{
    EventLogName = datedLogName(*this, DatedLog::Event);
    EventLogFallbackName = datedLogPath(DatedLog::Event, RecordDate()).fallback;
    EventLogFallbackHeld = false;   // until the day's log is loaded
}

void TForm1::MakeComputedLogName() { ComputedLogName = datedLogName(*this, DatedLog::Computed); }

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
