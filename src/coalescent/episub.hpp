// Exponential-growth subdivided regime: every deme has the size N(s) = N exp(-lambda s) at
// period time s; demes compete for the next event as in the constant-size island model.
#pragma once

#include <cstdint>

#include "../state.hpp"

namespace coalweave {

// Results as ConstRoutine.
RegimeEnd EpiSubRoutine(const Period &period);
// Waiting time to the next event, in period time; sets the host deme and the event shares.
// A deme whose survival function never falls to its deviate gets an infinite waiting time; when
// no deme can host an event (none occupied by a pair or able to migrate) `episub::noEvent` is set.
double GenTimeEpiSub(const Period &period);
// First guess of deme currDeme's waiting time: its hazard frozen at the current size.
double approxFuncSub();
// Survival function of deme currDeme at s minus Pn.
double epiSubfunc(double s);
// All remaining lineages coalesce at the instant the deme size reaches 1e-15; t is the period
// time of the current point.
void InstantCoalesce(double t, const Period &period);

namespace episub {
extern double N;  // size of each deme at the current point of the period
extern double lambda;
extern double migrationRate;
extern double recRate;
extern double Pn;       // deviate of the deme being solved, in (0, 1]
extern int currDeme;    // deme being solved; after the draw, the host of the next event
extern double probRE;   // probability that the next event is a recombination
extern double probMI;   // probability that the next event is a migration
extern std::int64_t G;  // recombination links of deme currDeme during its search
extern bool noEvent;    // the last draw found no deme able to host an event
}  // namespace episub

}  // namespace coalweave
