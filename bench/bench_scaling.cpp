// The smaller genealogy with recombination: time per event as the recombination rate grows,
// and whole classic replicates with sequences (100 samples of 100000 sites, HKY with 4 discrete
// gamma categories, as a recombining human-like locus), each against the full network or the
// same block without recombination where those finish.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchsetup.hpp"
#include "coalescent/const.hpp"
#include "coalescent/nodepool.hpp"
#include "driver.hpp"
#include "evolution/classic.hpp"
#include "evolution/output.hpp"
#include "evolution/siterates.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

// 100 diploid samples of 100000 sites in one population of 10000; rho = 4 N R (L - 1).
Period Locus(double rho) {
  Period period = ClassicBenchPeriod(100000, 0.0);
  blockParams.sampleSize = 100;
  fullNetwork = false;
  period.recRate = rho / (4.0 * period.N * (blockParams.numBases - 1));
  return period;
}

// Builds one genealogy of the period from a warm pool; returns its events.
double GenealogyEvents(const Period &period) {
  RestackAllNodes();
  CreateSample();
  benchmark::DoNotOptimize(ConstRoutine(genealogy, period));
  return genealogy.noCA + genealogy.noRE;
}

// range(0): rho. Events grow faster than rho (more lineages carry material for longer); the
// time per event must stay nearly flat.
void BM_SmallerGenealogy(benchmark::State &state) {
  const Period period = Locus(static_cast<double>(state.range(0)));
  SetSeed(42);
  double events = 0;
  for (auto _ : state) events += GenealogyEvents(period);
  state.counters["events/rep"] = benchmark::Counter(events / state.iterations());
  state.counters["time/event"] =
      benchmark::Counter(events, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SmallerGenealogy)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// range(0) samples over range(1) sites at r = 1e-8 per site and generation (1000 samples over
// a megabase: 4NrL = 400), genealogy only.
void BM_LargeLocus(benchmark::State &state) {
  const Period period = ClassicBenchPeriod(static_cast<int>(state.range(1)), 1e-8);
  blockParams.sampleSize = static_cast<int>(state.range(0));
  fullNetwork = false;
  SetSeed(3);
  double events = 0;
  for (auto _ : state) events += GenealogyEvents(period);
  state.counters["events/rep"] = benchmark::Counter(events / state.iterations());
}
BENCHMARK(BM_LargeLocus)->Args({1000, 1000000})->Unit(benchmark::kMillisecond);

// A whole classic replicate: genealogy, root sequence, site rates, the walk, the sequence block
// (to /dev/null) and the tree file, HKY (Ts/Tv 2) with 4 gamma categories of shape 0.5,
// U = 1e-8. range(0): rho (0: the walk of Mutate; otherwise the marginal walk).
void BM_ClassicReplicate(benchmark::State &state) {
  const Period period = Locus(static_cast<double>(state.range(0)));
  blockParams.mutRate = 1e-8;
  blockParams.model = 1;
  blockParams.tstv = 2.0;
  blockParams.rateHetero = 3;
  blockParams.gammaShape = 0.5;
  blockParams.numCats = 4;
  SetModel(blockParams.model);
  RateHetMem();
  char folder[] = "/tmp/coalweave-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) {
    state.SkipWithError("no temporary folder");
    return;
  }
  RunStreams streams;
  streams.sequences = std::fopen("/dev/null", "w");
  streams.sequencesName = "/dev/null";
  SetSeed(7);
  genealogy.repNo = 1;
  for (auto _ : state) {
    RestackAllNodes();
    CreateSample();
    ConstRoutine(genealogy, period);
    SeqEvolve(genealogy, streams, "", "");
    CommitReplicateOutputs(streams, genealogy.repNo);
  }
  std::fclose(streams.sequences);
  std::remove("bc1.tre");
  if (chdir("/tmp") == 0) rmdir(folder);
  ResetSiteRates();
}
BENCHMARK(BM_ClassicReplicate)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace coalweave

BENCHMARK_MAIN();
