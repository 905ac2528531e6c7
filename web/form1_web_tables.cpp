/*
 * Gives TForm1 its BuildWebTables step, which hands all the work to Web.build().
 */
#include "core/form1.h"

void TForm1::BuildWebTables() { Web.build(); }
