// The recorder: averages the samples summed since the last record into one row
// of each list, at the first Timer1 tick after a connect (once the first
// polling cycle has ended) and at every Timer3 period after it.
#include "core/clock.h"
#include "core/form1.h"
#include "records/csv_file.h"
#include "records/list_labels.h"
#include "viewer/gview.h"

namespace {

QString lastRowTime(const ListModel& list)
{
    return list.filledRows() > 0 ? list.Grid.cell(0, list.filledRows() - 1) : QString();
}

} // namespace

void TForm1::ConnectRecorderTimers()
{
    Timer1->OnTimer = [this] { Timer1Timer(); };
    Timer3->OnTimer = [this] { Timer3Timer(); };
}

void TForm1::ResetAccumulators()
{
    for (double& s : SampleSums) s = 0;
    SampleCount = 0;
    for (double& s : PcmSums) s = 0;
    PcmSampleCount = 0;
}

TDateTime TForm1::RecordSample()
{
    const QDateTime now = platform().clock->now();
    const TDateTime stamp = dt::fromDateTime(now);
    // Read-on-request adds no rows; the sums keep growing until it is off.
    if (Dati.ReqByWeb || SampleCount == 0) return stamp;

    const QString timeText = dt::timeText(now.time());
    const QString dayText = dt::dateText(now.date());
    // One row per record time: the chart pairs the lists' rows by it. A
    // record in the second of the last row (a cycle that ended just after
    // it) adds none and leaves its sums to the next record.
    if (lastRowTime(VariablesList) == timeText || lastRowTime(ComputedList) == timeText) return stamp;

    VariablesList.SetHeader(basicLabels(Dati));

    VAR row;
    row.Time = timeText;
    row.Day = dayText;
    for (int i = 0; i < Basic::SummedCount; ++i) row.Values[i] = csv::fixed(SampleSums[i] / SampleCount, 2);
    VariablesList.AddRow(row);

    ResetAccumulators();

    ComputedList.SetHeader(computedLabels(Dati));

    VAR_COMP computed;
    computed.Time = timeText;
    computed.Day = dayText;
    const TPanel* panels[9] = {&Panel16, &Panel17, &Panel18, &Panel19, &Panel20,
                               &Panel21, &Panel26, &Panel27, &Panel28};
    for (int i = 0; i < 9; ++i) computed.Values[i] = panels[i]->Caption;
    ComputedList.AddRow(computed);

    return stamp;
}

void TForm1::Timer1Timer()
{
    if (Timer3->enabled()) return;
    if (!FirstRecord.recordAtTick(SampleCount > 0, platform().clock->tickMs(), Timer1->interval())) return;
    FirstRecord.recorded();
    LastRecordTime = RecordSample();
    if (Gview) Gview->SetWindowStart(0, dt::toDateTime(LastRecordTime));
    Timer3->setEnabled(true);
    // Only the first record of the run hides an automatically connected window.
    if (Dati.AutoConnect && StartInTray) {
        StartInTray = false;
        Close1Click();
    }
    Timer1->setEnabled(false);
}

void TForm1::FirstRecordCheck()
{
    if (Timer1->enabled() && FirstRecord.due(platform().clock->tickMs())) Timer1Timer();
}

void TForm1::Timer3Timer()
{
    if (Dati.LogBasic) RecordSample();
}
