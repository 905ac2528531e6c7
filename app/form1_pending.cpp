// Operations whose subsystems are not built yet. Each keeps the program
// running and does nothing it cannot do honestly; its subsystem replaces it.
#include "app/form1.h"
#include "link/read_plot.h"



void TForm1::SetPrioritySbu() {}
void TForm1::SetPriorityUtility() {}
void TForm1::SetPrioritySolar() {}
void TForm1::ReadRating() {}
void TForm1::CheckConnection() {}
void TForm1::ConnectPcm() {}
void TForm1::ReadProtocolId() {}
void TForm1::ApplySettingsFromThread() {}
void TForm1::ReadPcmStatus() {}
void TForm1::RebootAfterHang() {}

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
