// Operations whose subsystems are not built yet. Each keeps the program
// running and does nothing it cannot do honestly; its subsystem replaces it.
#include "app/form1.h"
#include "link/read_plot.h"

void TForm1::FormCreate() {}
void TForm1::FormShow() {}
bool TForm1::FormClose() { return false; }
void TForm1::Close1Click() {}
void TForm1::Close2Click() {}
void TForm1::Close3Click() {}
void TForm1::Restore1Click() {}
void TForm1::ApplicationEvents1Minimize() {}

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

void TForm1::SetPrioritySbu() {}
void TForm1::SetPriorityUtility() {}
void TForm1::SetPrioritySolar() {}
void TForm1::ReadRating() {}
void TForm1::CheckConnection() {}
void TForm1::ForceOn() {}
void TForm1::ForceOff() {}
void TForm1::RestoreOnThreshold() {}
void TForm1::RestoreOffThreshold() {}
void TForm1::ConnectPcm() {}
void TForm1::ReadProtocolId() {}
void TForm1::ApplySettingsFromThread() {}
void TForm1::ReadPcmStatus() {}
void TForm1::RebootAfterHang() {}

void TForm1::Connect1Click() {}
void TForm1::RefreshDisplay() {}
void TForm1::ApplySettings() {}
