// Constant-size panmictic regime.
#pragma once

#include "../state.hpp"

namespace coalweave {

// Runs one period: 1 when its length elapsed with lineages left, 0 after the last coalescence,
// -1 when no event is possible in a period without an end.
int ConstRoutine(const Period &period);
// Waiting time to the next event in the units of `length` and `globTime` (+infinity when no
// event can happen); sets the recombination share of that event.
double GenerateTimeEnd(const Period &period);

namespace constregime {
extern double probRE;  // probability that the next event is a recombination
}  // namespace constregime

}  // namespace coalweave
