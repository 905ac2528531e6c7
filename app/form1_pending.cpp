// Operations whose subsystems are not built yet. Each keeps the program
// running and does nothing it cannot do honestly; its subsystem replaces it.
#include "app/form1.h"
#include "link/read_plot.h"


void TForm1::LoadSettings() {}
void TForm1::SaveSettings() {}

QString TForm1::MakeEnergyLogName() { return QString(); }
void TForm1::MakeBasicLogName() {}
void TForm1::MakeEventLogName() {}
void TForm1::MakeComputedLogName() {}
void TForm1::MakeTotalEnergyFileName() {}
void TForm1::MakeTotalEnergyHistoryFileName() {}
void TForm1::LogEvent(const QString& text) { Memo1.append(text); }
QString TForm1::JoinEventLog() const { return QString(); }
void TForm1::SaveEventLog() {}
void TForm1::LoadEventLog() {}

void TForm1::BuildWebTables() {}

void TForm1::ResetAccumulators()
{
    for (double& s : SampleSums) s = 0;
    SampleCount = 0;
    for (double& s : PcmSums) s = 0;
    PcmSampleCount = 0;
}
void TForm1::ComputeEnergy() {}
void TForm1::RecordSample() {}
void TForm1::LoadTotalEnergy() {}
void TForm1::SaveTotalEnergy() {}
void TForm1::AppendEnergyLog() {}
void TForm1::SaveBasicLog() {}
void TForm1::SaveComputedLog() {}

void TForm1::StartPollThread() {}
void TForm1::StopPollThread() { PollThread.reset(); }

void TForm1::Connect1Click() {}
void TForm1::RefreshDisplay() {}
void TForm1::ApplySettings() {}

void TForm1::Button5Click() {}
void TForm1::Button6Click() {}
void TForm1::Button7Click() {}
void TForm1::Button8Click() {}
void TForm1::Button1Click() {}
void TForm1::GetPRClick() {}
void TForm1::PCMClick() {}
void TForm1::TestClick() {}
void TForm1::ReqByWebClick() {}
