// The general regime of Demes runs: a stepping-stone model of ten demes with long recombining
// sequences, and the cost of the general regime against the block's regimes on the same law.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "benchsetup.hpp"
#include "coalescent/const.hpp"
#include "coalescent/constsub.hpp"
#include "coalescent/demography.hpp"
#include "coalescent/general.hpp"
#include "coalescent/nodepool.hpp"
#include "driver.hpp"
#include "mathfuncs/random.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

demes::SampleEntry Entry(const std::string &deme, int count, double time) {
  demes::SampleEntry entry;
  entry.deme = deme;
  entry.count = count;
  entry.time = time;
  return entry;
}

// Ten demes D0 .. D9 in a row, 10000 each; neighbours exchange migrants at 1e-4 per generation
// both ways.
demes::Graph SteppingStone() {
  demes::Graph graph;
  graph.timeUnits = "generations";
  for (int d = 0; d < 10; ++d) {
    demes::Deme deme;
    deme.name = "D" + std::to_string(d);
    demes::Epoch epoch;
    epoch.startSize = epoch.endSize = 10000;
    deme.epochs.push_back(epoch);
    graph.demes.push_back(deme);
  }
  for (int d = 0; d + 1 < 10; ++d) {
    for (int way = 0; way < 2; ++way) {
      demes::Migration migration;
      migration.source = "D" + std::to_string(way == 0 ? d : d + 1);
      migration.dest = "D" + std::to_string(way == 0 ? d + 1 : d);
      migration.rate = 1e-4;
      graph.migrations.push_back(migration);
    }
  }
  return graph;
}

// 100 samples per deme, 1 Mb at 1e-8 per site and generation, the smaller genealogy: one
// replicate's genealogy per iteration. Peak memory (the process's maximum resident set) is
// reported with it.
void BM_SteppingStone(benchmark::State &state) {
  ClassicBenchPeriod(1000000, 0.0);
  fullNetwork = false;
  std::vector<demes::SampleEntry> samples;
  for (int d = 0; d < 10; ++d) samples.push_back(Entry("D" + std::to_string(d), 100, 0.0));
  const Demography demography = BuildDemography(SteppingStone(), samples);
  SetSeed(5);
  long events = 0;
  for (auto _ : state) {
    RestackAllNodes();
    GeneralRoutine(genealogy, demography, 1e-8);
    events += genealogy.noCA + genealogy.noRE + genealogy.noMI;
  }
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["events/rep"] =
      benchmark::Counter(static_cast<double>(events) / static_cast<double>(state.iterations()));
  state.counters["peak MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SteppingStone)->Unit(benchmark::kMillisecond)->Iterations(3);

// One law two ways: 50 samples of 100000 sites at 4 N R L = 20 per lineage in one deme of 10000,
// or in five islands of 10000 with migration 1e-3 per lineage (the Demes model: each ordered
// pair at 2.5e-4). The block scatters its samples at random; the Demes run puts ten in each deme.
demes::Graph OneDeme() {
  demes::Graph graph;
  graph.timeUnits = "generations";
  demes::Deme deme;
  deme.name = "A";
  demes::Epoch epoch;
  epoch.startSize = epoch.endSize = 10000;
  deme.epochs.push_back(epoch);
  graph.demes.push_back(deme);
  return graph;
}

demes::Graph FiveIslands() {
  demes::Graph graph = OneDeme();
  graph.demes.clear();
  for (int d = 0; d < 5; ++d) {
    graph.demes.push_back(OneDeme().demes[0]);
    graph.demes.back().name = "D" + std::to_string(d);
  }
  for (int a = 0; a < 5; ++a) {
    for (int b = 0; b < 5; ++b) {
      if (a == b) continue;
      demes::Migration migration;
      migration.source = "D" + std::to_string(a);
      migration.dest = "D" + std::to_string(b);
      migration.rate = 2.5e-4;
      graph.migrations.push_back(migration);
    }
  }
  return graph;
}

void BM_SameLaw(benchmark::State &state, bool general, bool islands) {
  Period period = ClassicBenchPeriod(100000, 5e-9);
  fullNetwork = false;
  if (islands) {
    period.numDemes = 5;
    period.migrationRate = 1e-3;
  }
  std::vector<demes::SampleEntry> samples;
  if (islands) {
    for (int d = 0; d < 5; ++d) samples.push_back(Entry("D" + std::to_string(d), 10, 0.0));
  } else {
    samples.push_back(Entry("A", 50, 0.0));
  }
  const Demography demography = BuildDemography(islands ? FiveIslands() : OneDeme(), samples);
  blockParams.sampleSize = 50;
  SetSeed(42);
  long events = 0;
  for (auto _ : state) {
    RestackAllNodes();
    if (general) {
      GeneralRoutine(genealogy, demography, period.recRate);
    } else {
      CreateSample();
      benchmark::DoNotOptimize(ImplementRegime(period));
    }
    events += genealogy.noCA + genealogy.noRE + genealogy.noMI;
  }
  state.counters["events/rep"] =
      benchmark::Counter(static_cast<double>(events) / static_cast<double>(state.iterations()));
  state.counters["us/event"] = benchmark::Counter(
      static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::OneK::kIs1000);
}
// Standard error goes to /dev/null while it lives.
struct QuietStandardError {
  int saved = -1;
  QuietStandardError() {
    std::fflush(stderr);
    saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 2);
      close(null);
    }
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved >= 0) {
      dup2(saved, 2);
      close(saved);
    }
  }
};

// Exponential growth: 50 samples of 10000 sites at 1e-8 in a deme of 10000 today that grew at
// 5e-4 per generation for 2000 generations from a constant ancestral size; the block runs its
// growth period and then a constant one. Every waiting time is solved with the root finder.
void BM_SameLawGrowth(benchmark::State &state, bool general) {
  const double N0 = 10000.0, r = 5e-4, L = 2000.0;
  const double N1 = N0 * std::exp(-r * L);
  Period growth = ClassicBenchPeriod(10000, 1e-8);
  fullNetwork = false;
  growth.length = L;
  growth.lambda = r;
  Period after = growth;
  after.N = N1;
  after.lambda = 0.0;
  after.length = -1.0;
  demes::Graph graph = OneDeme();
  demes::Epoch old, recent;
  old.endTime = L;
  old.startSize = old.endSize = N1;
  recent.startSize = N1;
  recent.endSize = N0;
  recent.sizeFunction = demes::SizeFunction::Exponential;
  graph.demes[0].epochs = {old, recent};
  const Demography demography = BuildDemography(graph, {Entry("A", 50, 0.0)});
  blockParams.sampleSize = 50;
  SetSeed(8);
  long events = 0;
  const QuietStandardError quiet;  // the growth regime's lines of every replicate
  for (auto _ : state) {
    RestackAllNodes();
    if (general) {
      GeneralRoutine(genealogy, demography, growth.recRate);
    } else {
      CreateSample();
      if (ImplementRegime(growth) == RegimeEnd::LengthElapsed) ImplementRegime(after);
    }
    events += genealogy.noCA + genealogy.noRE + genealogy.noMI;
  }
  state.counters["events/rep"] =
      benchmark::Counter(static_cast<double>(events) / static_cast<double>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_SameLawGrowth, block, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SameLawGrowth, demes, true)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_SameLaw, block_panmictic, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SameLaw, demes_panmictic, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SameLaw, block_islands, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SameLaw, demes_islands, true, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace coalweave

BENCHMARK_MAIN();
