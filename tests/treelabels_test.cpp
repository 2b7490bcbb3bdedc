// The trees of the samples drawn up from labels while the genealogy is built: on drawn
// genealogies of every regime they must be the trees read off the record's edges, site for site
// and byte for byte; where the labels cannot serve, the record's edges are read instead.
#include "coalescent/treelabels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "coalescent/demography.hpp"
#include "coalescent/events.hpp"
#include "coalescent/general.hpp"
#include "coalescent/nodepool.hpp"
#include "demes_fixture.hpp"
#include "driver.hpp"
#include "genealogy/marginaltrees.hpp"
#include "livelist.hpp"
#include "mathfuncs/random.hpp"
#include "params/reader.hpp"
#include "state.hpp"
#include "walkrecord.hpp"

namespace coalweave {
namespace {

using namespace testing_demes;
using testing_engine::LiveNodes;
using testing_engine::MakeSample;

// A period of the block's regimes: 4 N r over the whole sequence, growth, demes.
struct Drawn {
  const char *what;
  int samples;
  int sites;
  double rho;
  double lambda = 0.0;  // growth rate
  int demes = 1;
  double migration = 0.0;
  double size = 1000.0;
};

const Drawn kDrawn[] = {
    {"constant, few trees", 6, 200, 4.0},
    {"constant, many trees", 12, 2000, 150.0},
    {"constant, two samples", 2, 500, 30.0},
    {"no recombination", 7, 50, 0.0},
    {"one site", 5, 1, 0.0},
    {"growth", 10, 1000, 60.0, 0.005},
    {"islands", 9, 800, 40.0, 0.0, 3, 0.002},
    {"islands with growth", 8, 600, 30.0, 0.002, 2, 0.01},
    {"a size of 0: every lineage joined at once", 6, 100, 0.0, 0.0, 1, 0.0, 0.0},
};

class TreeLabelsTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    KeepTreeLabels(genealogy, false);
    ResetParams();
    ReleaseNodePool();
  }
  void Reset() {
    ResetParams();
    ReleaseNodePool();
    ClassicBC = 1;
    factr = 4.0;
    fullNetwork = false;
    blockParams.mutRate = 1e-5;
    SetModel(0);
    RateHetMem();
  }
  // Draws `d` from `seed`, with the labels kept when `labels`, and walks it into `record`.
  void Draw(const Drawn &d, std::uint32_t seed, bool labels) {
    Reset();
    KeepTreeLabels(genealogy, labels);
    blockParams.numBases = d.sites;
    blockParams.sampleSize = d.samples;
    Period period;
    period.N = d.size;
    period.recRate = d.sites > 1 ? d.rho / (4.0 * 1000.0 * (d.sites - 1)) : 0.0;
    period.lambda = d.lambda;
    period.numDemes = d.demes;
    period.migrationRate = d.migration;
    SetSeed(seed);
    CreateSample();
    ImplementRegime(period);
    WalkDrawnGenealogy(record);
  }
  // The trees from the labels, which must serve, against those read off the record's edges.
  void ExpectSameTrees(std::size_t *count = nullptr) {
    const std::vector<int> tips = TreeTips(record);
    ASSERT_TRUE(TreeLabelsServe(record, tips, BuiltTreeLabels(genealogy)));
    const std::vector<MarginalTree> mine = MarginalTrees(record, tips, &BuiltTreeLabels(genealogy));
    const std::vector<MarginalTree> expected = MarginalTrees(record, tips);
    ASSERT_EQ(mine.size(), expected.size());
    for (std::size_t k = 0; k < mine.size(); ++k) {
      ASSERT_EQ(mine[k].sites, expected[k].sites) << "stretch " << k;
      ASSERT_EQ(mine[k].newick, expected[k].newick) << "stretch " << k;
    }
    if (count != nullptr) *count = mine.size();
  }
  Record record;
};

TEST_F(TreeLabelsTest, TreesAreThoseOfTheRecordInEveryBlockRegime) {
  for (const Drawn &d : kDrawn) {
    std::size_t most = 0;
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(d.what) + ", seed " + std::to_string(seed));
      Draw(d, seed, true);
      std::size_t trees = 0;
      ASSERT_NO_FATAL_FAILURE(ExpectSameTrees(&trees));
      most = std::max(most, trees);
    }
    // The table must hold genealogies with many trees, where the labels split and join often.
    if (d.rho >= 100.0) {
      EXPECT_GT(most, 50u) << d.what;
    }
  }
}

// Dated samples enter the live lineages while others recombine and meet; pulses and
// migrations move lineages without touching their material.
TEST_F(TreeLabelsTest, TreesAreThoseOfTheRecordInDemesModels) {
  const struct {
    const char *what;
    demes::Graph model;
    std::vector<demes::SampleEntry> samples;
    double recRate;
  } cases[] = {
      {"ancient samples",
       Graph({Deme("X", {Constant(300, 500)}), Deme("A", {Constant(0, 200)}, 300, {"X"})}),
       {Entry("A", 3, 0), Entry("A", 2, 150), Entry("X", 2, 400)},
       2e-4},
      {"islands",
       Islands(3, 300, 1e-3),
       {Entry("D0", 3, 0), Entry("D1", 3, 0), Entry("D2", 2, 50)},
       1e-4},
      {"split, migration and a pulse",
       Graph({Deme("anc", {Constant(400, 1000)}),
              Deme("north", {Exponential(0, 200, 2000)}, 400, {"anc"}),
              Deme("south", {Constant(0, 500)}, 400, {"anc"})},
             {Migration("south", "north", 1e-3, 400, 0)}, {Pulse({"north"}, "south", 100, {0.3})}),
       {Entry("north", 4, 0), Entry("south", 3, 0), Entry("south", 2, 200)},
       3e-4},
  };
  for (const auto &c : cases) {
    const Demography demography = BuildDemography(c.model, c.samples);
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
      Reset();
      KeepTreeLabels(genealogy, true);
      blockParams.numBases = 300;
      SetSeed(seed);
      GeneralRoutine(genealogy, demography, c.recRate);
      WalkDrawnGenealogy(record);
      ASSERT_NO_FATAL_FAILURE(ExpectSameTrees());
    }
  }
}

// Coalescences, recombinations and migrations over three demes, stepped one by one: after
// every event each live lineage's labels cover its material exactly; at the end the trees are
// those of the record. The longer sequence, split often while the lineages are many, leaves
// lineages of many stretches, whose pieces grow too many and are read into one list.
TEST_F(TreeLabelsTest, EveryEventLeavesLabelsThatFitTheMaterial) {
  const struct {
    int sites;
    int samples;
    int splitWhileBelow;  // recombinations happen while fewer lineages live
    double recombination;
    std::vector<std::uint32_t> seeds;
  } cases[] = {
      {40, 8, 30, 0.4, {3u, 11u, 29u, 40u}},
      {600, 10, 80, 0.5, {5u, 17u}},
      // Splits all through: lineages of one piece split often, and of many pieces interleave and
      // meet again in the slot of one of them.
      {1200, 10, 120, 0.8, {7u, 23u}},
      // Splits so often that the lineages carry tens of stretches: those that meet without a
      // site in common change sides many times, within the pieces of one slot or beyond them.
      {1800, 10, 150, 0.9, {31u}},
  };
  for (const auto &c : cases) {
    for (const std::uint32_t seed : c.seeds) {
      SCOPED_TRACE(std::to_string(c.sites) + " sites, seed " + std::to_string(seed));
      Reset();
      KeepTreeLabels(genealogy, true);
      blockParams.numBases = c.sites;
      MakeSample(c.samples);
      SetSeed(seed);
      KeepLinkTotals(genealogy);
      double t = 0.0;
      int events = 0;
      while (genealogy.K > 1) {
        const int deme = DrawIndex(3);
        if (genealogy.ki[deme] == 0) continue;
        t += 1.0;
        const bool split = genealogy.K < c.splitWhileBelow && DemeLinks(genealogy, deme) > 0;
        PerformEvent(genealogy, t, deme, 3, split ? c.recombination : 0.0, 0.2);
        ++events;
        for (const Node *node : LiveNodes()) {
          ASSERT_TRUE(TreeLabelsFit(genealogy, node)) << "event " << events;
        }
        ASSERT_TRUE(TreeLabelListsCounted(genealogy)) << "event " << events;
      }
      DropLinkTotals(genealogy);
      EXPECT_GT(genealogy.noRE, 5) << "the events must split lineages";
      WalkDrawnGenealogy(record);
      ASSERT_NO_FATAL_FAILURE(ExpectSameTrees());
    }
  }
}

// Where the labels do not hold the trees asked for, the trees come from the record's edges.
TEST_F(TreeLabelsTest, LabelsThatDoNotServeAreNotRead) {
  const Drawn d = {"constant", 8, 500, 40.0};
  Draw(d, 3, true);
  // Labels that name a node the record does not hold.
  TreeLabels tampered = BuiltTreeLabels(genealogy);
  ASSERT_TRUE(TreeLabelsServe(record, TreeTips(record), tampered));
  Node stranger;
  tampered.edges.push_back({0, 1, &stranger, tampered.samples.front(), 0});
  EXPECT_FALSE(TreeLabelsServe(record, TreeTips(record), tampered));
  // Labels that name a node of a recombination pair, which the record holds but no tree shows.
  tampered = BuiltTreeLabels(genealogy);
  const Node *pairNode = nullptr;
  for (std::size_t i = 0; i < record.nodes.size() && pairNode == nullptr; ++i) {
    if (record.nodes[i].kind == NodeKind::Recombination) pairNode = record.source[i];
  }
  ASSERT_NE(pairNode, nullptr) << "the genealogy must recombine";
  tampered.edges.push_back({0, 1, pairNode, tampered.samples.front(), 0});
  EXPECT_FALSE(TreeLabelsServe(record, TreeTips(record), tampered));
  // Some of the samples only: the labels' tips are all of them.
  std::vector<int> some = TreeTips(record);
  some.pop_back();
  EXPECT_FALSE(TreeLabelsServe(record, some, BuiltTreeLabels(genealogy)));
  EXPECT_EQ(MarginalTrees(record, some, &BuiltTreeLabels(genealogy)).front().newick,
            MarginalTrees(record, some).front().newick);
  // A genealogy drawn without them: the labels of the one before are forgotten.
  Draw(d, 4, false);
  EXPECT_FALSE(TreeLabelsServe(record, TreeTips(record), BuiltTreeLabels(genealogy)));
  EXPECT_TRUE(BuiltTreeLabels(genealogy).edges.empty());
  // The full network keeps none.
  Reset();
  fullNetwork = true;
  KeepTreeLabels(genealogy, true);
  EXPECT_FALSE(TreeLabelsKept(genealogy));
}

// Two runs of one seed, with and without the labels, draw the same genealogy: the labels take
// no random draws.
TEST_F(TreeLabelsTest, LabelsLeaveTheGenealogyAlone) {
  const Drawn d = {"constant", 10, 1500, 80.0};
  Draw(d, 9, false);
  const std::vector<MarginalTree> without = MarginalTrees(record, TreeTips(record));
  Draw(d, 9, true);
  const std::vector<MarginalTree> with =
      MarginalTrees(record, TreeTips(record), &BuiltTreeLabels(genealogy));
  ASSERT_EQ(with.size(), without.size());
  for (std::size_t k = 0; k < with.size(); ++k) EXPECT_EQ(with[k].newick, without[k].newick);
}

}  // namespace
}  // namespace coalweave
