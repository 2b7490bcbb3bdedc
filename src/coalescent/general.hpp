// The general structured coalescent of a Demes run: one loop over the intervals and the events of
// a Demography, with every deme's coalescence, the migrations of the interval's matrix and
// recombination competing for the next event.
#pragma once

#include "../state.hpp"
#include "demography.hpp"

namespace coalweave {

// Builds the genealogy of one replicate: the samples enter at their ages and the lineages run
// back through the demography until the last of them have met; `first` is then the root and
// globTime its age. `recRate` is the recombination rate per site and generation. Two lineages
// of a deme of size N meet at rate 1/(2N) per generation; a lineage of deme d moves to deme s at
// rate migration[d][s]. Ends the run with a message when no further event can happen.
void GeneralRoutine(GenealogyState &g, const Demography &demography, double recRate);

// A coalescence rate that changes over the waiting time s: coal exp(growth s) in a deme whose
// size changes exponentially, coal / (1 + slope s) in one whose size changes linearly (slope:
// the change of the size per generation back in time, over the size at the current point).
struct ChangingRate {
  double coal = 0.0;
  double growth = 0.0;
  double slope = 0.0;
};
// The rate at s.
double RateAfter(const ChangingRate &rate, double s);
// Waiting time, from the current point, to the first event of a process with the constant rate
// `constant` and the changing rates `changing`, for the deviate u in (0, 1]: the s at which the
// integrated hazard, constant s plus coal (exp(growth s) - 1) / growth or coal ln(1 + slope s) /
// slope for each changing rate, reaches -ln u. +infinity when the hazard up to `span` stays below
// -ln u (no event within the span).
double GeneralWaitingTime(double u, double constant, const std::vector<ChangingRate> &changing,
                          double span);

}  // namespace coalweave
