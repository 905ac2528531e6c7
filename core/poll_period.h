#pragma once
#include <algorithm>

// Seconds between two polling cycles for the "MeasTime" setting, the index
// of "1 sec" .. "10 sec". A value outside the list (a hand edit) counts as
// the nearest item, for the rest and for every limit derived from it alike.
inline int PollSeconds(int measTime) { return std::clamp(measTime, 0, 9) + 1; }
