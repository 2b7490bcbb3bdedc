// Set-up shared by the benchmarks.
#pragma once

#include "coalescent/nodepool.hpp"
#include "evolution/marginal.hpp"
#include "evolution/mutation.hpp"
#include "params/reader.hpp"
#include "record/record.hpp"
#include "state.hpp"

namespace coalweave {

// A clean classic diploid run of `sites` sites, with a fresh node pool, and its one period: a
// population of 10000 with the recombination rate `recRate` per site and generation.
inline Period ClassicBenchPeriod(int sites, double recRate) {
  ResetParams();
  ReleaseNodePool();
  ClassicBC = 1;
  factr = 4.0;
  blockParams.numBases = sites;
  Period period;
  period.N = 10000;
  period.recRate = recRate;
  return period;
}

// The walk of a classic replicate from `root`, whose sequence is drawn: the sequences evolve
// down the genealogy into `record`, by marginal trees where a run would take them, and the
// genealogy's nodes go back to the pool.
inline void WalkReplicate(Node *root, Record &record) {
  StartWalkRecord(record, root, false);
  int counter = 0;
  EvolveIntoRecord(*genealogy.walk, root, &counter, record);
  Stack(root);
  FinishRecord(record);
}

}  // namespace coalweave
