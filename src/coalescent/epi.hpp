// Exponential-growth panmictic regime: N(s) = N exp(-lambda s) at period time s.
#pragma once

#include <cstdint>

#include "../state.hpp"

namespace coalweave {

// Results as ConstRoutine.
RegimeEnd EpiRoutine(const Period &period);
// Waiting time to the next event, in period time (+infinity when the survival function never
// falls to the drawn deviate); sets the recombination share of that event.
double GenerateTimeEpi();
// Waiting time of a population frozen at its current size: the first guess of the search.
double approxFunc();
// Integrated coalescence hazard of `weight` = k(k - 1) in a population of size `size` exp(-rate s):
// (growth - 1) weight / (rate factr genTimeInvVar size), with growth = exp(rate s) for the hazard
// up to s and growth = 0 for its limit as s grows when rate < 0. Shared by both growth regimes,
// so that a limit and the hazards it bounds come from the same operations.
double GrowthCoalescenceHazard(double growth, double weight, double rate, double size);
// Survival function at s minus Pn; sets probRE to the recombination share of the integrated
// hazard up to s.
double epifunc(double s);

namespace epi {
extern double N;  // population size at the current point of the period
extern double lambda;
extern double recRate;
extern double Pn;       // deviate of the waiting time being solved, in (0, 1]
extern double probRE;   // probability that the next event is a recombination
extern std::int64_t G;  // recombination links of the live lineages during the search
}  // namespace epi

}  // namespace coalweave
