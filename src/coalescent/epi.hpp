// Exponential-growth panmictic regime: N(s) = N exp(-lambda s) at period time s.
#pragma once

#include <cstdint>

#include "../state.hpp"

namespace coalweave {

// Results as ConstRoutine.
int EpiRoutine(const Period &period);
// Waiting time to the next event, in period time (+infinity when the survival function never
// falls to the drawn deviate); sets the recombination share of that event.
double GenerateTimeEpi();
// Waiting time of a population frozen at its current size: the first guess of the search.
double approxFunc();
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
