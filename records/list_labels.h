#pragma once
#include "records/list_models.h"

struct TDati;

// The title rows of the two day lists, from the value names in the settings.
VAR basicLabels(const TDati& d);
VAR_COMP computedLabels(const TDati& d);
