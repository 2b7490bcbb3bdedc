// Constant-size subdivided regime (island model) and the scattering of lineages over demes.
#pragma once

#include "../state.hpp"
#include "nextevent.hpp"

namespace coalweave {

// Results as ConstRoutine.
RegimeEnd ConstSubRoutine(GenealogyState &g, const Period &period);
// Gives every live lineage a uniformly drawn deme below `numDemes` and rebuilds `ki`.
void DistributeGenes(GenealogyState &g, const Period &period);
// The next event: its waiting time in the units of `length` and `globTime`, its host deme and
// shares. When no occupied deme has a positive rate the wait is 1e30 coalescent time units,
// converted like any waiting time, and `noEvent` is set.
DemeEvent GenTimeEndSub(const GenealogyState &g, const Period &period);

}  // namespace coalweave
