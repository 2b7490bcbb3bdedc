// Constant-size subdivided regime (island model) and the scattering of lineages over demes.
#pragma once

#include "../state.hpp"

namespace coalweave {

// Results as ConstRoutine.
int ConstSubRoutine(const Period &period);
void DistributeGenes(const Period &period);
double GenTimeEndSub(const Period &period);

}  // namespace coalweave
