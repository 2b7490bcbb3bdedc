// Exponential-growth panmictic regime.
#pragma once

#include "../state.hpp"

namespace coalweave {

// Results as ConstRoutine.
int EpiRoutine(const Period &period);
double GenerateTimeEpi();
double approxFunc();
double epifunc(double s);

}  // namespace coalweave
