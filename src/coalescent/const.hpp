// Constant-size panmictic regime.
#pragma once

#include "../state.hpp"

namespace coalweave {

// Runs one period and says how it ended.
RegimeEnd ConstRoutine(const Period &period);
// Waiting time to the next event in the units of `length` and `globTime` (+infinity when no
// event can happen); sets the recombination share of that event.
double GenerateTimeEnd(const Period &period);

namespace constregime {
extern double probRE;  // probability that the next event is a recombination
}  // namespace constregime

}  // namespace coalweave
