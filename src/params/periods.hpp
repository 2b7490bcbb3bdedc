// Demographic periods: the reader of one period and the checks of the whole history.
#pragma once

#include <cstdio>

#include "../state.hpp"

namespace coalweave {

// Size a period of fixed length reaches at its end: N exp(-lambda length).
double SizeAtEnd(const Period &period);
// Forgets the labels read so far (a new block).
void ResetPeriodLabels();
// Reads one period after its opening '*' into `history`.
void ReadPeriod(std::FILE *in);
// Refuses a record whose items contradict each other (a migration rate in one deme).
void CheckPeriods(const Period &record);
// Checks of the history as a whole once the block is read: at least one period, labels 1 to the
// highest label without gaps, and a last runnable period that can always finish.
void CheckHistory();

}  // namespace coalweave
