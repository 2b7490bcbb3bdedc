// Where the time of a serial replicate goes: 20 sampling periods of 50 samples, internal nodes
// weighted 0.5, under the clock. Each benchmark runs whole replicates and times one phase.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "coalescent/nodepool.hpp"
#include "driver.hpp"
#include "evolution/mutation.hpp"
#include "evolution/serial.hpp"
#include "evolution/siterates.hpp"
#include "genealogy/slimtree.hpp"
#include "genealogy/treewriter.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

// The order is that in which Replicate runs the phases, and the values serve as the benchmark's
// arguments: kGenealogy to kWriting are 0 to 5. kNone must stay outside that range, since it
// matches no phase and so leaves the timer alone.
enum Phase { kGenealogy, kSelection, kMutation, kSlimTree, kSort, kWriting, kNone };

std::FILE *sink = nullptr;

void Setup() {
  ResetParams();
  blockParams.numBases = 500;
  blockParams.mutRate = 1e-6;
  blockParams.PeriodsWanted = 20;
  blockParams.SSizeperP = 50;
  blockParams.sampleSize = blockParams.PeriodsWanted * blockParams.SSizeperP;
  blockParams.iNodeProb = 0.5;
  ClassicBC = 0;
  tableInUse = true;
  blockParams.noPeriods = 1;
  blockParams.history[0].N = 1000.0;
  blockParams.history[0].recRate = 1e-8;
  factr = 4.0;
  range = TableRange(blockParams.history[0].recRate);
  SetModel(0);
  RateHetMem();
  // Makes 1000 * range empty rows, as sampleSize is 20 * 50 here, so both sampleSize and range
  // must be set before this.
  genealogy.NodesPerPeriod.assign(static_cast<std::size_t>(blockParams.sampleSize) * range, {});
  EmptyNodePool();
  SetSeed(2024);
  if (sink == nullptr) sink = std::fopen("/dev/null", "w");
}

void BuildGenealogy() {
  // Clearing drops the node pointers of the last replicate but keeps each row's capacity, so later
  // replicates can reuse the storage.
  for (std::vector<Node *> &row : genealogy.NodesPerPeriod) row.clear();
  CreateSample();
  ImplementRegime(blockParams.history[0]);
}

// One replicate, all phases in order; only `measured` is timed.
void Replicate(benchmark::State &state, Phase measured) {
  // Expects a stopped timer when a phase is to be measured: the timer runs only around the
  // matching work and is stopped again after it. With kNone it is never touched.
  auto phase = [&](Phase p, auto &&work) {
    if (p == measured) state.ResumeTiming();
    work();
    if (p == measured) state.PauseTiming();
  };
  Node *root = nullptr;
  static Record record;
  phase(kGenealogy, [&] {
    BuildGenealogy();
    root = genealogy.first;
  });
  // Work outside phase(), such as this preparation of the root, is charged to no phase; only the
  // time of BM_SerialReplicate includes it.
  genealogy.numSampled = 0;
  SequencePop(root);
  RandomSequence(root->sequence.data());
  SetCategories();
  phase(kSelection, [&] { ChooseSerialSequences(genealogy, root); });
  phase(kMutation, [&] {
    root->name = "000.0";
    int counter = 0;
    StartWalkRecord(record, root,
                    fullNetwork && (blockParams.StartAt > 0 || blockParams.iNodeProb > 0));
    Mutate(root, 0, &counter, record);
    Stack(root);
  });
  Node *top = nullptr;
  phase(kSlimTree, [&] { top = BuildSerialSlimTree(root); });
  std::vector<Node *> listed;
  phase(kSort, [&] { listed = ListedNodes(root); });
  phase(kWriting, [&] {
    // Without a slim tree only the tree is skipped; the records below are still written.
    if (top != nullptr) PrintNetworkOrTree(sink, root, root->time);
    std::vector<Node *> written;
    for (Node *node : listed) {
      if (node->sampled == 1) written.push_back(node);
    }
    SetWritten(record, written);
    FinishRecord(record);
    WriteSerialRecords(sink, sink, sink, root, listed, record, genealogy.numSampled);
  });
  // Overwritten by each replicate, so the report shows the values of the last one.
  state.counters["listed"] = static_cast<double>(listed.size());
  state.counters["sampled"] = genealogy.numSampled;
}

void BM_SerialPhase(benchmark::State &state) {
  Setup();
  const Phase measured = static_cast<Phase>(state.range(0));
  for (auto _ : state) {
    // The library enters the loop body with the timer running, so it is stopped before Replicate
    // and restarted afterwards, leaving the loop the state it expects.
    state.PauseTiming();
    Replicate(state, measured);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SerialPhase)
    ->ArgName("phase")
    ->DenseRange(kGenealogy, kWriting)
    ->Unit(benchmark::kMillisecond);

// The whole replicate for comparison (timing never paused inside).
void BM_SerialReplicate(benchmark::State &state) {
  Setup();
  for (auto _ : state) Replicate(state, kNone);
}
BENCHMARK(BM_SerialReplicate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace coalweave

BENCHMARK_MAIN();
