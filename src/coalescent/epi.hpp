// Exponential-growth panmictic regime: N(s) = N exp(-lambda s) at period time s.
#pragma once

#include <cstdint>

#include "../state.hpp"
#include "nextevent.hpp"

namespace coalweave {

// Results as ConstRoutine.
RegimeEnd EpiRoutine(GenealogyState &g, const Period &period);
// What the waiting time of the next event is solved from: the period's rates, the size at the
// current point and the draw. The search reads nothing else.
struct GrowthSearch {
  double N = 0.0;  // population size at the current point of the period
  double lambda = 0.0;
  double recRate = 0.0;
  double Pn = 1.0;      // deviate of the waiting time being solved, in (0, 1]
  std::int64_t G = 0;   // recombination links of the live lineages
  double weight = 0.0;  // k(k - 1) of the k live lineages
};

// Draws the deviate of `search` and solves for the waiting time of the live lineages (+infinity
// when the survival function never falls to the deviate).
PanmicticEvent GenerateTimeEpi(const GenealogyState &g, GrowthSearch &search);
// Waiting time of a population frozen at its current size: the first guess of the search.
double approxFunc(const GrowthSearch &search);
// Integrated coalescence hazard of `weight` = k(k - 1) in a population of size `size` exp(-rate s):
// (growth - 1) weight / (rate factr genTimeInvVar size), with growth = exp(rate s) for the hazard
// up to s and growth = 0 for its limit as s grows when rate < 0. Shared by both growth regimes,
// so that a limit and the hazards it bounds come from the same operations.
double GrowthCoalescenceHazard(double growth, double weight, double rate, double size);
// Survival function at s minus Pn; sets *probRE to the recombination share of the integrated
// hazard up to s.
double epifunc(const GrowthSearch &search, double s, double *probRE);

}  // namespace coalweave
