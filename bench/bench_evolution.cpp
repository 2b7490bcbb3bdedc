// Cost of sequence evolution per site per branch, for each rate mode, next to the bare draw
// loop (one uniform and one base choice from a fixed row) measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "benchsetup.hpp"
#include "coalescent/const.hpp"
#include "coalescent/nodepool.hpp"
#include "driver.hpp"
#include "evolution/classic.hpp"
#include "evolution/marginal.hpp"
#include "evolution/mutation.hpp"
#include "evolution/siterates.hpp"
#include "genealogy/treewriter.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

constexpr int kSamples = 100;
constexpr int kSites = 100000;
constexpr int kBranches = 2 * kSamples - 2;

// A random binary genealogy of kSamples samples with coalescent-like ages; returns the root.
Node *BuildGenealogy() {
  std::vector<Node *> lineages;
  for (int i = 0; i < kSamples; ++i) {
    Node *node = FirstNodePop();
    node->type = NodeKind::Sample;
    node->time = 0.0;
    node->period = 1;
    node->sampled = 1;
    lineages.push_back(node);
  }
  double time = 0.0;
  while (lineages.size() > 1) {
    const int k = static_cast<int>(lineages.size());
    time += -std::log(DrawPositive()) / (k * (k - 1) / 2.0);
    const int i = DrawIndex(k);
    Node *a = lineages[i];
    lineages[i] = lineages.back();
    lineages.pop_back();
    const int j = DrawIndex(k - 1);
    Node *b = lineages[j];
    Node *parent = FirstNodePop();
    parent->type = NodeKind::Coalescence;
    parent->time = time;
    parent->desc1 = a;
    parent->desc2 = b;
    parent->period = 0;
    lineages[j] = parent;
  }
  return lineages[0];
}

Node *Setup(int mode) {
  ResetParams();
  blockParams.numBases = kSites;
  blockParams.mutRate = 0.01;
  SetModel(0);
  EmptyNodePool();
  SetSeed(12345);
  blockParams.rateHetero = mode;
  blockParams.numCats = mode == 1 ? 3 : mode == 3 ? 4 : 1;
  const double rates[4] = {0.5, 1.0, 1.5, 1.0};
  for (int k = 0; k < blockParams.numCats; ++k) blockParams.catRate[k] = rates[k];
  siteRates.assign(kSites, 1.0);
  categories.assign(kSites, 0);
  for (int i = 0; i < kSites; ++i) {
    siteRates[i] = 2.0 * rndu();
    categories[i] = static_cast<short>(DrawIndex(4));
  }
  // Serial mode with samples from the present: the walk only labels, it writes nothing.
  ClassicBC = 0;
  blockParams.StartAt = 0;
  Node *root = BuildGenealogy();
  SequencePop(root);
  RandomSequence(root->sequence.data());
  return root;
}

void ReportPerSiteBranch(benchmark::State &state) {
  state.counters["per_site_branch"] = benchmark::Counter(
      static_cast<double>(kSites) * kBranches,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BareDrawLoop(benchmark::State &state) {
  Setup(0);
  std::vector<char> seq(kSites + 1, 0);
  const double row[4] = {0.9, 0.93, 0.97, 1.0};
  for (auto _ : state) {
    for (int b = 0; b < kBranches; ++b) {
      char *s = seq.data();
      for (int i = 0; i < kSites; ++i) s[i] = static_cast<char>(SetBase(row));
    }
    benchmark::DoNotOptimize(seq.data());
  }
  ReportPerSiteBranch(state);
}
BENCHMARK(BM_BareDrawLoop)->Unit(benchmark::kMillisecond);

void BM_MutationWalk(benchmark::State &state) {
  Node *root = Setup(static_cast<int>(state.range(0)));
  Record record;
  for (auto _ : state) {
    int counter = 0;
    StartWalkRecord(record, root, false);
    Mutate(root, 0, &counter, record);
    benchmark::DoNotOptimize(root->desc1->sequence.data());
  }
  ReportPerSiteBranch(state);
}
BENCHMARK(BM_MutationWalk)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Writing the sample lines of one replicate (to /dev/null), per site per sample.
void BM_WriteSequenceBlock(benchmark::State &state) {
  Node *root = Setup(0);
  std::FILE *sink = std::fopen("/dev/null", "w");
  std::vector<std::string> labels;
  for (int i = 0; i < kSamples; ++i) labels.push_back("001." + std::to_string(i + 1));
  for (auto _ : state) {
    std::string lines;
    for (int i = 0; i < kSamples; ++i) AppendSequenceLine(lines, labels[i], root->sequence.data());
    std::fwrite(lines.data(), 1, lines.size(), sink);
  }
  std::fclose(sink);
  state.counters["per_site_sample"] = benchmark::Counter(
      static_cast<double>(kSites) * kSamples,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteSequenceBlock)->Unit(benchmark::kMillisecond);

// A whole classic replicate on a long sequence with recombination: 50 samples, range(0) sites,
// 4 N r L = 4 per lineage; the genealogy, the walk, then the sequence block written from the
// record to /dev/null.
// Reports the nodes and the sequence buffers the run holds (the memory goes with both: the
// nodes carry one bit of material per site, a buffer one byte per site).
void BM_ClassicReplicate(benchmark::State &state) {
  const int sites = static_cast<int>(state.range(0));
  const Period period = ClassicBenchPeriod(sites, 4.0 / (4.0 * 10000 * sites));
  blockParams.mutRate = 1e-7;
  SetModel(0);
  std::FILE *sink = std::fopen("/dev/null", "w");
  SetSeed(3);
  const long buffersBefore = SequencesAllocated();
  Record record;
  for (auto _ : state) {
    RestackAllNodes();
    blockParams.sampleSize = 50;
    CreateSample();
    ConstRoutine(genealogy, period);
    Node *root = genealogy.first;
    SequencePop(root);
    RandomSequence(root->sequence.data());
    WalkReplicate(root, record);
    WriteSequenceBlock(sink, "/dev/null", record);
  }
  std::fclose(sink);
  state.counters["nodes"] = static_cast<double>(NodesAllocated());
  const long buffers = SequencesAllocated() - buffersBefore;
  state.counters["sequences"] = static_cast<double>(buffers);
  state.counters["sequence_MB"] =
      static_cast<double>(buffers) * (blockParams.numBases + 1) / (1 << 20);
}
BENCHMARK(BM_ClassicReplicate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The writers of one replicate of 100 samples of 100000 sites at 4 N r L = 1000 (about 90000
// nodes and 400000 edges in the record), to /dev/null: range(0) 0 the sequence block, 1 the
// network tree line.
void BM_RecombiningReplicateWriters(benchmark::State &state) {
  const int sites = 100000;
  const Period period = ClassicBenchPeriod(sites, 2.5e-7);
  fullNetwork = false;
  blockParams.mutRate = 1e-8;
  blockParams.sampleSize = 100;
  SetModel(0);
  RateHetMem();
  SetSeed(3);
  CreateSample();
  ConstRoutine(genealogy, period);
  Node *root = genealogy.first;
  SequencePop(root);
  RandomSequence(root->sequence.data());
  Record record;
  WalkReplicate(root, record);
  std::FILE *sink = std::fopen("/dev/null", "w");
  std::string buffer;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      WriteSequenceBlock(sink, "/dev/null", record);
    } else {
      WriteRecordNetwork(sink, buffer, record, blockParams.sampleSize);
    }
  }
  state.counters["written"] = static_cast<double>(record.written.size());
  state.counters["sites"] = static_cast<double>(params.numBases);
  state.counters["nodes"] = static_cast<double>(record.nodes.size());
  state.counters["edges"] = static_cast<double>(record.edges.size());
  std::fclose(sink);
}
BENCHMARK(BM_RecombiningReplicateWriters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace coalweave

BENCHMARK_MAIN();
