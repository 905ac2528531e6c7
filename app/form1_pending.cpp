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

void TForm1::StartPollThread() {}
void TForm1::StopPollThread() { PollThread.reset(); }

void TForm1::Connect1Click() {}
void TForm1::RefreshDisplay() {}
void TForm1::ApplySettings() {}
