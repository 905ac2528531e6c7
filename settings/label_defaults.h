#pragma once
#include "settings/dati.h"

// The "Default" buttons of the label pages: the fifteen basic labels, and the
// nine computed labels with their units, back to their default texts.
void SetBasicLabelDefaults(TDati& d);
void SetComputedLabelDefaults(TDati& d);
