// Constant-size panmictic regime.
#pragma once

#include "../state.hpp"

namespace coalweave {

// Runs one period: 1 when its length elapsed with lineages left, 0 after the last coalescence,
// -1 when no event is possible in a period without an end.
int ConstRoutine(const Period &period);
double GenerateTimeEnd(const Period &period);

}  // namespace coalweave
