#include <algorithm>
#include <iterator>

#include "core/form1.h"

void TForm1::SetRecordPeriod()
{
    // "5 min" and "15 min" are 50 s longer than their names say.
    static const int kPeriods[] = {60000, 120000, 350000, 600000, 950000, 1200000, 1800000, 3600000};
    if (Test.Checked) {
        Timer3->setInterval(200);
        return;
    }
    if (Dati.UpdateLog >= 0 && Dati.UpdateLog < int(std::size(kPeriods)))
        Timer3->setInterval(kPeriods[Dati.UpdateLog]);
    else if (std::find(std::begin(kPeriods), std::end(kPeriods), Timer3->interval()) == std::end(kPeriods))
        // Any other value leaves the period as it was. A timer that holds no
        // record period (a file that starts with such a value, or the rate of
        // test mode left behind) gets the one of the key's default, "5 min".
        Timer3->setInterval(kPeriods[2]);
}
