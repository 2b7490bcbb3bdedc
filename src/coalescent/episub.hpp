// Exponential-growth subdivided regime: every deme has the size N(s) = N exp(-lambda s) at
// period time s; demes compete for the next event as in the constant-size island model.
#pragma once

#include <cstdint>

#include "../state.hpp"
#include "nextevent.hpp"

namespace coalweave {

// Results as ConstRoutine.
RegimeEnd EpiSubRoutine(GenealogyState &g, const Period &period);
// What the waiting time of one deme is solved from: the period's rates, the size of each deme
// at the current point, the deme's lineages and links, and its draw.
struct DemeSearch {
  double N = 0.0;  // size of each deme at the current point of the period
  double lambda = 0.0;
  double migrationRate = 0.0;
  double recRate = 0.0;
  double Pn = 1.0;     // deviate of the deme being solved, in (0, 1]
  int lineages = 0;    // live lineages of the deme being solved
  std::int64_t G = 0;  // recombination links of the deme being solved
};

// Draws every occupied deme's deviate and returns the deme whose event comes first. A deme whose
// survival function never falls to its deviate gets an infinite waiting time; `noEvent` is set
// when no deme can host an event (none occupied by a pair or able to migrate).
DemeEvent GenTimeEpiSub(const GenealogyState &g, const Period &period, DemeSearch &search);
// First guess of a deme's waiting time: its hazard frozen at the current size.
double approxFuncSub(const DemeSearch &search);
// Survival function of the deme of `search` at s minus Pn.
double epiSubfunc(const DemeSearch &search, double s);
// All remaining lineages coalesce at the instant the deme size reaches 1e-15; t is the period
// time of the current point and `size` the deme size there.
void InstantCoalesce(GenealogyState &g, double t, double size, const Period &period);

}  // namespace coalweave
