// Exponential-growth subdivided regime.
#pragma once

#include "../state.hpp"

namespace coalweave {

// Results as ConstRoutine.
int EpiSubRoutine(const Period &period);
double GenTimeEpiSub(const Period &period);
double approxFuncSub();
double epiSubfunc(double s);
void InstantCoalesce(double t, const Period &period);

}  // namespace coalweave
