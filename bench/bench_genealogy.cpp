// Genealogy building with heavy recombination: 50 samples of 100000 sites, one replicate per
// iteration, with the node pool warm after the first.
#include <benchmark/benchmark.h>

#include "benchsetup.hpp"
#include "coalescent/const.hpp"
#include "coalescent/constsub.hpp"
#include "coalescent/nodepool.hpp"
#include "driver.hpp"
#include "mathfuncs/random.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

void NewReplicate(int n) {
  RestackAllNodes();
  blockParams.sampleSize = n;
  CreateSample();
}

// range(0): recombination rate per site and generation, in units of 1e-10. Every lineage is
// followed until all material has one ancestor, so the events grow steeply with the rate: 5e-9
// (4 N r L = 20 per lineage) gives a few thousand events per replicate.
void BM_GenealogyWithRecombination(benchmark::State &state, bool subdivided) {
  Period period = ClassicBenchPeriod(100000, static_cast<double>(state.range(0)) * 1e-10);
  if (subdivided) {
    period.numDemes = 5;
    period.migrationRate = 1e-3;
  }
  SetSeed(42);
  long events = 0;
  for (auto _ : state) {
    NewReplicate(50);
    benchmark::DoNotOptimize(subdivided ? ConstSubRoutine(genealogy, period)
                                        : ConstRoutine(genealogy, period));
    events += genealogy.noCA + genealogy.noRE + genealogy.noMI;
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

// Large samples with moderate recombination (4 N r L = 4 per lineage), 10000 sites: range(0)
// samples. Each waiting-time draw needs the recombination links of every live lineage, and each
// coalescence two lineages from the live list.
void BM_LargeSample(benchmark::State &state) {
  const Period period = ClassicBenchPeriod(10000, 1e-8);
  SetSeed(7);
  for (auto _ : state) {
    NewReplicate(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(ConstRoutine(genealogy, period));
  }
  state.counters["nodes"] = static_cast<double>(NodesAllocated());
}
BENCHMARK(BM_LargeSample)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Very large samples without recombination, 100 sites: range(0) samples in one deme, or spread
// over five demes with migration. Each coalescence looks up two lineages of its deme among
// tens of thousands.
void BM_HugeSample(benchmark::State &state, bool subdivided) {
  Period period = ClassicBenchPeriod(100, 0.0);
  if (subdivided) {
    period.numDemes = 5;
    period.migrationRate = 1e-3;
  }
  SetSeed(3);
  for (auto _ : state) {
    NewReplicate(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(subdivided ? ConstSubRoutine(genealogy, period)
                                        : ConstRoutine(genealogy, period));
  }
  state.counters["nodes"] = static_cast<double>(NodesAllocated());
}
BENCHMARK_CAPTURE(BM_HugeSample, panmictic, false)
    ->Arg(6000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HugeSample, islands, true)->Arg(60000)->Unit(benchmark::kMillisecond);

// An island model of range(0) demes with recombination: every event draws a waiting time for
// each occupied deme, each with the links of that deme.
void BM_ManyDemes(benchmark::State &state) {
  Period period = ClassicBenchPeriod(200, 1e-8);
  period.numDemes = static_cast<int>(state.range(0));
  period.migrationRate = 1e-3;
  SetSeed(11);
  long events = 0;
  for (auto _ : state) {
    NewReplicate(50);
    benchmark::DoNotOptimize(ConstSubRoutine(genealogy, period));
    events += genealogy.noCA + genealogy.noRE + genealogy.noMI;
  }
  state.counters["events/rep"] =
      benchmark::Counter(static_cast<double>(events) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ManyDemes)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace coalweave

BENCHMARK_MAIN();
