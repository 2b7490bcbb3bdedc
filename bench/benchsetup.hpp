// Set-up shared by the benchmarks.
#pragma once

#include "coalescent/nodepool.hpp"
#include "state.hpp"

namespace coalweave {

// A clean classic diploid run of `sites` sites, with a fresh node pool, and its one period: a
// population of 10000 with the recombination rate `recRate` per site and generation.
inline Period ClassicBenchPeriod(int sites, double recRate) {
  ResetParams();
  ReleaseNodePool();
  ClassicBC = 1;
  factr = 4.0;
  numBases = sites;
  Period period;
  period.N = 10000;
  period.recRate = recRate;
  return period;
}

}  // namespace coalweave
