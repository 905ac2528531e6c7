// Operations whose subsystems are not built yet. Each keeps the program
// running and does nothing it cannot do honestly; its subsystem replaces it.
#include "app/form1.h"
#include "link/read_plot.h"



void TForm1::ReadPcmStatus() {}


