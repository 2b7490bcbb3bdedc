// Cost of the outputs that flags add: the marginal trees of a genealogy with recombination, the
// VCF file, the statistics and the ms form of many long sequences.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchsetup.hpp"
#include "coalescent/const.hpp"
#include "coalescent/nodepool.hpp"
#include "driver.hpp"
#include "genealogy/labels.hpp"
#include "genealogy/marginaltrees.hpp"
#include "mathfuncs/random.hpp"
#include "output/msformat.hpp"
#include "output/stats.hpp"
#include "output/vcfwriter.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

// range(0) samples of 100000 sites; range(1) the recombination rate in units of 1e-10 (as in
// the genealogy benchmarks: 3e-9 gives a few thousand events for 50 samples).
void BM_MarginalTrees(benchmark::State &state) {
  Period period = ClassicBenchPeriod(100000, static_cast<double>(state.range(1)) * 1e-10);
  SetSeed(42);
  sampleSize = static_cast<int>(state.range(0));
  CreateSample();
  ConstRoutine(period);
  Node *root = first;
  std::vector<Node *> tips = SampleNodesBelow(root);
  for (std::size_t i = 0; i < tips.size(); ++i) ReID(tips[i], static_cast<int>(i) + 1);
  std::size_t stretches = 0;
  for (auto _ : state) {
    const std::vector<MarginalTree> trees = MarginalTrees(root, tips);
    stretches = trees.size();
    benchmark::DoNotOptimize(trees.data());
  }
  state.counters["events"] = static_cast<double>(noCA + noRE);
  state.counters["trees"] = static_cast<double>(stretches);
}
BENCHMARK(BM_MarginalTrees)
    ->Args({50, 10})
    ->Args({50, 50})
    ->Args({200, 10})
    ->Unit(benchmark::kMillisecond);

// range(0) sequences of 100000 sites, one site in a hundred variable.
void BM_Vcf(benchmark::State &state) {
  SetSeed(3);
  const std::size_t sites = 100000;
  std::string root(sites, 'A');
  for (char &base : root) base = "ACGT"[DrawIndex(4)];
  std::vector<std::string> labels, bases;
  for (int i = 0; i < state.range(0); ++i) {
    labels.push_back("001." + std::to_string(i + 1));
    bases.push_back(root);
    for (std::size_t s = 0; s < sites; s += 100) {
      if (rndu() < 0.3) bases.back()[s] = "ACGT"[DrawIndex(4)];
    }
  }
  std::FILE *out = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    WriteVcf(CollectVariableSites(root, labels, bases), VcfOptions(),
             [out](const std::string &text) { std::fwrite(text.data(), 1, text.size(), out); });
  }
  std::fclose(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) *
                          static_cast<std::int64_t>(sites));
}
BENCHMARK(BM_Vcf)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

// The statistics line and the ms form of range(0) sequences of 100000 sites with about 300
// variable sites per 1000: the per-site loops over the samples.
void BM_StatsAndMs(benchmark::State &state) {
  SetSeed(5);
  const std::size_t sites = 100000;
  std::string root(sites, 'A');
  for (char &base : root) base = "ACGT"[DrawIndex(4)];
  std::vector<std::string> labels, bases;
  for (int i = 0; i < state.range(0); ++i) {
    labels.push_back("001." + std::to_string(i + 1));
    bases.push_back(root);
    for (std::size_t s = 0; s < sites; s += 100) {
      if (rndu() < 0.3) bases.back()[s] = "ACGT"[DrawIndex(4)];
    }
  }
  const VariableSites variable = CollectVariableSites(root, labels, bases);
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const std::string line = StatsLine(1, variable, n);
    const std::string ms = MsReplicate(variable);
    benchmark::DoNotOptimize(line.data());
    benchmark::DoNotOptimize(ms.data());
  }
  state.counters["sites"] = static_cast<double>(variable.positions.size());
}
BENCHMARK(BM_StatsAndMs)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace coalweave

BENCHMARK_MAIN();
