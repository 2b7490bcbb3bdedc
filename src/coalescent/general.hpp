// The general structured coalescent of a Demes run: one loop over the intervals and the events of
// a Demography, with every deme's coalescence, the migrations of the interval's matrix and
// recombination competing for the next event.
#pragma once

#include "demography.hpp"

namespace coalweave {

// Builds the genealogy of one replicate: the samples enter at their ages and the lineages run
// back through the demography until the last of them have met; `first` is then the root and
// globTime its age. `recRate` is the recombination rate per site and generation. Two lineages
// of a deme of size N meet at rate 1/(2N) per generation; a lineage of deme d moves to deme s at
// rate migration[d][s]. Ends the run with a message when no further event can happen.
void GeneralRoutine(const Demography &demography, double recRate);

// Waiting time, from the current point, to the first event of a process whose integrated hazard
// up to s is constant s + sum of coal[i] (exp(growth[i] s) - 1) / growth[i], for the deviate u in
// (0, 1]; +infinity when the hazard up to `span` stays below -ln u (no event within the span).
// The terms with growth 0 belong in `constant`.
double GeneralWaitingTime(double u, double constant, const std::vector<double> &coal,
                          const std::vector<double> &growth, double span);

}  // namespace coalweave
