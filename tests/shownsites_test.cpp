// The sites of the written sequences read off the trees of the samples that the labels hold,
// against the same sites read off the record's edges and climbed by hand.
#include "genealogy/shownsites.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "coalescent/nodepool.hpp"
#include "coalescent/treelabels.hpp"
#include "record/rows.hpp"
#include "state.hpp"
#include "testutil.hpp"
#include "walkrecord.hpp"

namespace coalweave {
namespace {

using Visits = std::vector<std::pair<int, std::vector<char>>>;

Visits ShownVisits(const Record &record, const TreeLabels *labels) {
  Visits visits;
  ForEachMutatedSite(record, labels, [&visits](int site, const std::vector<char> &bases) {
    visits.push_back({site, bases});
  });
  return visits;
}

Visits EdgeVisits(const Record &record) {
  Visits visits;
  ForEachChangedSite(record, [&visits](int site, const std::vector<char> &bases) {
    visits.push_back({site, bases});
  });
  return visits;
}

// Draws `d` with the labels kept and walks it as a classic replicate whose writers read sites
// (and, with `keepsEdges` false, nothing else).
void DrawWithLabels(const DrawnGenealogy &d, std::uint32_t seed, double mutRate, Record &record,
                    bool keepsEdges = true) {
  KeepTreeLabels(genealogy, true);
  DrawGenealogy(d, seed, mutRate);
  Node *root = StartClassicWalk(genealogy, record);
  record.findsShown = true;
  record.keepsEdges = keepsEdges;
  int counter = 0;
  EvolveIntoRecord(*genealogy.walk, root, &counter, record);
  FinishRecord(record);
}

class ShownSitesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    KeepTreeLabels(genealogy, false);
    ResetParams();
    ReleaseNodePool();
  }
};

// Every mutation finds its shown node, and the sites are those of the edges: one tree and many,
// demes, rates per site, and mutations so many that sites hold several, one below another.
TEST_F(ShownSitesTest, SitesOffTheLabelsAreTheSitesOfTheEdges) {
  const struct {
    DrawnGenealogy drawn;
    double mutRate;
  } cases[] = {
      {{"one tree", false, 10, 150, 0.0}, 2e-4},
      {{"many trees", false, 12, 300, 80.0}, 2e-4},
      {{"island model", false, 9, 200, 30.0, 3}, 2e-4},
      {{"gamma rates", false, 10, 200, 40.0, 1, 2}, 2e-4},
      {{"several mutations per site", false, 16, 120, 60.0}, 3e-3},
  };
  for (const auto &c : cases) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(c.drawn.what) + ", seed " + std::to_string(seed));
      Record record;
      DrawWithLabels(c.drawn, seed, c.mutRate, record);
      const TreeLabels &labels = BuiltTreeLabels(genealogy);
      ASSERT_TRUE(labels.complete);
      ASSERT_FALSE(record.mutations.empty());
      ASSERT_EQ(record.shownAt.size(), record.mutations.size());
      for (const Node *shown : record.shownAt) EXPECT_NE(shown, nullptr);
      const Visits shownVisits = ShownVisits(record, &labels);
      EXPECT_EQ(shownVisits, EdgeVisits(record));
      for (const auto &[site, bases] : shownVisits) {
        for (std::size_t i = 0; i < bases.size(); ++i) {
          ASSERT_EQ(bases[i], ClimbedBase(record, record.written[i], site))
              << "site " << site << ", written " << i;
        }
      }
    }
  }
}

// Labels that do not serve the record leave the sites to its edges: labels not kept through the
// whole genealogy, labels of other samples, a walk that found no shown nodes.
TEST_F(ShownSitesTest, LabelsThatDoNotServeLeaveTheSitesToTheEdges) {
  Record record;
  DrawWithLabels({"many trees", false, 10, 200, 50.0}, 4, 2e-4, record);
  const Visits expected = EdgeVisits(record);
  ASSERT_FALSE(expected.empty());
  TreeLabels incomplete = BuiltTreeLabels(genealogy);
  incomplete.complete = false;
  TreeLabels fewer = BuiltTreeLabels(genealogy);
  fewer.samples.pop_back();
  TreeLabels none;
  none.complete = true;
  for (const TreeLabels *labels : {&incomplete, &fewer, &none}) {
    EXPECT_EQ(ShownVisits(record, labels), expected);
  }
  Record unfound = record;
  unfound.findsShown = false;
  unfound.shownAt.clear();
  EXPECT_EQ(ShownVisits(unfound, &BuiltTreeLabels(genealogy)), expected);
  Record reordered = record;
  std::swap(reordered.written.front(), reordered.written.back());
  EXPECT_EQ(ShownVisits(reordered, &BuiltTreeLabels(genealogy)), EdgeVisits(reordered));
  EXPECT_EQ(ShownVisits(record, nullptr), expected);
}

// A walk for writers that read only the sites adds no edges, and its sites off the labels are
// those of the same genealogy walked with its edges; were the labels not to serve it, the run
// ends with an error rather than write sites it cannot read.
TEST_F(ShownSitesTest, AWalkWithoutEdgesHasItsSitesInTheLabels) {
  const DrawnGenealogy drawn{"many trees", false, 12, 300, 80.0};
  Record withEdges;
  DrawWithLabels(drawn, 5, 2e-4, withEdges);
  const Visits expected = EdgeVisits(withEdges);
  ASSERT_FALSE(expected.empty());
  Record record;
  DrawWithLabels(drawn, 5, 2e-4, record, false);
  EXPECT_TRUE(record.edges.empty());
  EXPECT_EQ(record.mutations.size(), withEdges.mutations.size());
  EXPECT_EQ(ShownVisits(record, &BuiltTreeLabels(genealogy)), expected);
  TreeLabels incomplete = BuiltTreeLabels(genealogy);
  incomplete.complete = false;
  const RunError error = testutil::CaughtError([&] { ShownVisits(record, &incomplete); });
  EXPECT_EQ(error.message, "Internal error: the sites of replicate 0 cannot be read\n");
}

}  // namespace
}  // namespace coalweave
