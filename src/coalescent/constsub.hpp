// Constant-size subdivided regime (island model) and the scattering of lineages over demes.
#pragma once

#include "../state.hpp"

namespace coalweave {

// Results as ConstRoutine.
RegimeEnd ConstSubRoutine(const Period &period);
// Gives every live lineage a uniformly drawn deme below `numDemes` and rebuilds `ki`.
void DistributeGenes(const Period &period);
// Waiting time to the next event in the units of `length` and `globTime`; sets the host deme
// and the event shares. When no occupied deme has a positive rate it returns 1e30 coalescent
// time units, converted like any waiting time, and sets `constsub::noEvent`.
double GenTimeEndSub(const Period &period);

namespace constsub {
extern int currDeme;   // deme hosting the next event
extern double probRE;  // probability that the next event is a recombination
extern double probMI;  // probability that the next event is a migration
extern bool noEvent;   // the last draw found no deme able to host an event
}  // namespace constsub

}  // namespace coalweave
