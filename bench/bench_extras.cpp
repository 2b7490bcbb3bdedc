// Cost of the outputs read off the record: the marginal trees of a genealogy with recombination
// (per tree, from a thousand to twenty thousand trees), the record's own trees and the VCF file;
// and of the writers of many long sequences: the VCF, the statistics and the ms form.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "benchsetup.hpp"
#include "coalescent/const.hpp"
#include "coalescent/nodepool.hpp"
#include "coalescent/treelabels.hpp"
#include "driver.hpp"
#include "evolution/extras.hpp"
#include "evolution/marginal.hpp"
#include "evolution/mutation.hpp"
#include "evolution/siterates.hpp"
#include "genealogy/marginaltrees.hpp"
#include "genealogy/treeiter.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "output/msformat.hpp"
#include "output/stats.hpp"
#include "output/vcfwriter.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

// The genealogy of one replicate of `samples` samples of `sites` sites at the recombination
// rate `recRate`, in the smaller genealogy, with or without the labels of the trees file; its
// root, whose sequence is drawn. The seed is the same whatever `labels` say: the labels take no
// draws, so both give the same genealogy.
Node *ReplicateGenealogy(int samples, int sites, double recRate, bool labels) {
  Period period = ClassicBenchPeriod(sites, recRate);
  fullNetwork = false;
  KeepTreeLabels(genealogy, labels);
  blockParams.mutRate = 1e-8;
  SetModel(0);
  RateHetMem();
  SetSeed(42);
  blockParams.sampleSize = samples;
  CreateSample();
  ConstRoutine(genealogy, period);
  KeepTreeLabels(genealogy, false);  // the labels built stay readable until the next genealogy
  Node *root = genealogy.first;
  SequencePop(root);
  RandomSequence(root->sequence.data());
  SetCategories();
  return root;
}

// The record of that replicate, with mutations at 1e-8 per site and generation; the labels of
// its trees are kept (BuiltTreeLabels).
Record &ReplicateRecord(int samples, int sites, double recRate) {
  static Record record;
  WalkReplicate(ReplicateGenealogy(samples, sites, recRate, true), record);
  return record;
}

// Reports the time per tree of an iteration.
void CountTrees(benchmark::State &state, std::size_t trees) {
  state.counters["trees"] = static_cast<double>(trees);
  state.counters["per_tree"] =
      benchmark::Counter(static_cast<double>(trees), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// What a run pays for --trees is the labels kept while its genealogy is built (BM_TreeLabels)
// and the trees written from them (BM_MarginalTrees); BM_MarginalTreesOfRecord reads the same
// trees off the record's edges, as runs of the full network do. range(0) samples of 100000
// sites; range(1) the recombination rate in units of 1e-9: 50 samples at 1e-6 (range 1000)
// give about 14000 trees. Each reports the time per tree.
void BM_MarginalTrees(benchmark::State &state) {
  const Record &record = ReplicateRecord(static_cast<int>(state.range(0)), 100000,
                                         static_cast<double>(state.range(1)) * 1e-9);
  const std::vector<int> tips = TreeTips(record);
  if (!TreeLabelsServe(record, tips, BuiltTreeLabels(genealogy))) state.SkipWithError("no labels");
  std::size_t stretches = 0;
  for (auto _ : state) {
    const std::vector<MarginalTree> trees =
        MarginalTrees(record, tips, &BuiltTreeLabels(genealogy));
    stretches = trees.size();
    benchmark::DoNotOptimize(trees.data());
  }
  CountTrees(state, stretches);
  state.counters["shown_edges"] = static_cast<double>(BuiltTreeLabels(genealogy).edges.size());
}
void BM_MarginalTreesOfRecord(benchmark::State &state) {
  const Record &record = ReplicateRecord(static_cast<int>(state.range(0)), 100000,
                                         static_cast<double>(state.range(1)) * 1e-9);
  const std::vector<int> tips = TreeTips(record);
  std::size_t stretches = 0;
  for (auto _ : state) {
    const std::vector<MarginalTree> trees = MarginalTrees(record, tips);
    stretches = trees.size();
    benchmark::DoNotOptimize(trees.data());
  }
  CountTrees(state, stretches);
  state.counters["edges"] = static_cast<double>(record.edges.size());
}
// range(2): 1 with the labels, 0 without; the difference per tree is what they cost. The trees
// counted are those of the same genealogy with labels.
void BM_TreeLabels(benchmark::State &state) {
  const int samples = static_cast<int>(state.range(0));
  const double rate = static_cast<double>(state.range(1)) * 1e-9;
  const Record &record = ReplicateRecord(samples, 100000, rate);
  const std::size_t trees =
      MarginalTrees(record, TreeTips(record), &BuiltTreeLabels(genealogy)).size();
  for (auto _ : state) {
    Node *root = ReplicateGenealogy(samples, 100000, rate, state.range(2) != 0);
    benchmark::DoNotOptimize(root);
  }
  CountTrees(state, trees);
}
// About 1000, 2000, 5000, 14000 and 20000 trees: the time per tree should hardly grow.
BENCHMARK(BM_MarginalTrees)
    ->Args({50, 70})
    ->Args({50, 140})
    ->Args({50, 350})
    ->Args({50, 1000})
    ->Args({50, 1400})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarginalTreesOfRecord)
    ->Args({50, 70})
    ->Args({50, 1000})
    ->Args({50, 1400})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeLabels)
    ->ArgsProduct({{50}, {70, 140, 350, 1000, 1400}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The record's own trees, stretch by stretch, as the writers of the sequences and the tables read
// them: range(1) as in BM_MarginalTrees. Reports the iterator's memory beside the record's edges.
void BM_RecordTrees(benchmark::State &state) {
  const Record &record = ReplicateRecord(static_cast<int>(state.range(0)), 100000,
                                         static_cast<double>(state.range(1)) * 1e-9);
  std::size_t stretches = 0;
  double bytes = 0.0;
  for (auto _ : state) {
    TreeIterator it;
    StartTrees(it, record, false, {});
    stretches = 0;
    while (NextTree(it)) ++stretches;
    bytes = static_cast<double>(
        it.byLeft.capacity() * sizeof(it.byLeft[0]) +
        it.byRight.capacity() * sizeof(it.byRight[0]) +
        (it.inBefore.capacity() + it.outBefore.capacity()) * sizeof(it.inBefore[0]) +
        it.ends.capacity() * sizeof(it.ends[0]) + it.links.capacity() * sizeof(it.links[0]));
  }
  state.counters["stretches"] = static_cast<double>(stretches);
  state.counters["iterator_MB"] = bytes / 1e6;
  state.counters["edges_MB"] = static_cast<double>(record.edges.size() * sizeof(RecordEdge)) / 1e6;
}
BENCHMARK(BM_RecordTrees)->Args({50, 1000})->Unit(benchmark::kMillisecond);

// The VCF of range(0) samples of 1 Mb at 1e-8 per site and generation, written from the
// record.
void BM_RecordVcf(benchmark::State &state) {
  const Record &record = ReplicateRecord(static_cast<int>(state.range(0)), 1000000, 1e-8);
  std::FILE *out = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    WriteVcf(ReplicateSites(record), VcfOptions(),
             [out](const std::string &text) { std::fwrite(text.data(), 1, text.size(), out); });
  }
  std::fclose(out);
  state.counters["mutations"] = static_cast<double>(record.mutations.size());
}
BENCHMARK(BM_RecordVcf)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A random root sequence and `count` samples labelled 001.1, 001.2, ... that differ from it
// only at every hundredth site, where each draws a new base with probability 0.3.
struct Sequences {
  std::string root;
  std::vector<std::string> labels, bases;
};

Sequences RandomSequences(std::uint32_t seed, int count, std::size_t sites) {
  SetSeed(seed);
  Sequences made;
  made.root.assign(sites, 'A');
  for (char &base : made.root) base = "ACGT"[DrawIndex(4)];
  for (int i = 0; i < count; ++i) {
    made.labels.push_back("001." + std::to_string(i + 1));
    made.bases.push_back(made.root);
    for (std::size_t s = 0; s < sites; s += 100) {
      if (rndu() < 0.3) made.bases.back()[s] = "ACGT"[DrawIndex(4)];
    }
  }
  return made;
}

// range(0) sequences of 100000 sites, one site in a hundred variable.
void BM_Vcf(benchmark::State &state) {
  const std::size_t sites = 100000;
  const Sequences made = RandomSequences(3, static_cast<int>(state.range(0)), sites);
  std::FILE *out = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    WriteVcf(CollectVariableSites(made.root, made.labels, made.bases), VcfOptions(),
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
  const Sequences made = RandomSequences(5, static_cast<int>(state.range(0)), 100000);
  const VariableSites variable = CollectVariableSites(made.root, made.labels, made.bases);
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
