// Genealogy building with heavy recombination: 50 samples of 100000 sites, one replicate per
// iteration, with the node pool warm after the first.
#include <benchmark/benchmark.h>

#include "coalescent/const.hpp"
#include "coalescent/constsub.hpp"
#include "coalescent/nodepool.hpp"
#include "driver.hpp"
#include "mathfuncs/random.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

void NewReplicate(int n) {
  RestackAllNodes();
  sampleSize = n;
  CreateSample();
}

// range(0): recombination rate per site and generation, in units of 1e-10. Every lineage is
// followed until all material has one ancestor, so the events grow steeply with the rate: 5e-9
// (4 N r L = 20 per lineage) gives a few thousand events per replicate.
void BM_GenealogyWithRecombination(benchmark::State &state, bool subdivided) {
  ResetParams();
  ReleaseNodePool();
  ClassicBC = 1;
  factr = 4.0;
  numBases = 100000;
  Period period;
  period.N = 10000;
  period.recRate = static_cast<double>(state.range(0)) * 1e-10;
  if (subdivided) {
    period.numDemes = 5;
    period.migrationRate = 1e-3;
  }
  SetSeed(42);
  long events = 0;
  for (auto _ : state) {
    NewReplicate(50);
    benchmark::DoNotOptimize(subdivided ? ConstSubRoutine(period) : ConstRoutine(period));
    events += noCA + noRE + noMI;
  }
  state.counters["events/rep"] =
      benchmark::Counter(static_cast<double>(events) / static_cast<double>(state.iterations()));
  state.counters["nodes"] = static_cast<double>(NodesAllocated());
}

BENCHMARK_CAPTURE(BM_GenealogyWithRecombination, panmictic, false)
    ->Arg(10)
    ->Arg(30)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);
// Five demes multiply the events (lineages wait apart for a partner); 3e-9 already needs
// gigabytes of nodes, since each node also carries its sequence.
BENCHMARK_CAPTURE(BM_GenealogyWithRecombination, islands, true)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace coalweave

BENCHMARK_MAIN();
