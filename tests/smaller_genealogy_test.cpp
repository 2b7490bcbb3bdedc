// The smaller genealogy: sites leave the lineages at their common ancestor, lineages without
// material leave the live list, and the nodes that left so are joined into one root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "coalescent/const.hpp"
#include "coalescent/events.hpp"
#include "coalescent/nodepool.hpp"
#include "coalescent/overlap.hpp"
#include "livelist.hpp"
#include "mathfuncs/random.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

using testing_engine::LiveListHolds;
using testing_engine::LiveNodes;
using testing_engine::MakeSample;
using testing_engine::Material;

class SmallerGenealogyTest : public testing_engine::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fullNetwork = false;
  }
};

// Live lineages carrying each site, counted from their material.
std::vector<int> CarriersPerSite(const std::vector<Node *> &live) {
  std::vector<int> carriers(static_cast<std::size_t>(blockParams.numBases), 0);
  for (const Node *node : live) {
    for (int s = 0; s < blockParams.numBases; ++s)
      carriers[static_cast<std::size_t>(s)] += IsAncestral(*node, s);
  }
  return carriers;
}

// Every node reachable from `root` through the descendant links.
std::vector<Node *> Reachable(Node *root) {
  std::set<Node *> seen;
  std::vector<Node *> stack = {root}, nodes;
  while (!stack.empty()) {
    Node *node = stack.back();
    stack.pop_back();
    if (node == nullptr || !seen.insert(node).second) continue;
    nodes.push_back(node);
    if (node->type != NodeKind::Sample) {
      stack.push_back(node->desc1);
      if (node->type == NodeKind::Coalescence) stack.push_back(node->desc2);
    }
  }
  return nodes;
}

// Steps a run of coalescences, recombinations and migrations over three demes and checks after
// every event what the smaller genealogy promises: the counts match the live material; a
// coalescence clears exactly the shared sites that had two carriers left; a lineage without
// material is never live; the joined tops end in one root at the age of the last meeting, which
// is the oldest common ancestor of any site.
TEST_F(SmallerGenealogyTest, SitesLeaveWhenTheirLastTwoCarriersMeet) {
  std::size_t mostTops = 0;
  for (const int seed : {3, 11, 29}) {
    RestackAllNodes();
    blockParams.numBases = 24;
    MakeSample(7);
    SetSeed(static_cast<std::uint32_t>(seed));
    KeepLinkTotals(genealogy);
    std::vector<double> ancestorAge(static_cast<std::size_t>(blockParams.numBases), -1.0);
    std::vector<std::pair<Node *, Node *>> topPairs;  // merged lineages of each top, in order
    double t = 0.0, lastMeeting = 0.0;
    int events = 0, recombinations = 0;
    while (genealogy.K > 1) {
      const int deme = DrawIndex(3);
      if (genealogy.ki[deme] == 0) continue;
      const std::vector<Node *> before = LiveNodes();
      const std::vector<int> carriers = CarriersPerSite(before);
      const std::int64_t noCABefore = genealogy.noCA;
      t += 1.0;
      PerformEvent(genealogy, t, deme, 3,
                   genealogy.K < 30 && DemeLinks(genealogy, deme) > 0 ? 0.35 : 0.0, 0.25);
      ++events;
      ASSERT_TRUE(LiveListHolds(3)) << "seed " << seed << " event " << events;
      const std::vector<Node *> after = LiveNodes();
      for (const Node *node : after)
        ASSERT_FALSE(node->ancestral.empty()) << "a live lineage without material";
      const std::vector<int> now = CarriersPerSite(after);
      for (int s = 0; s < blockParams.numBases; ++s) {
        ASSERT_EQ(OverlapAt(s), now[static_cast<std::size_t>(s)]) << "site " << s;
        ASSERT_NE(now[static_cast<std::size_t>(s)], 1)
            << "a site with one carrier left is still live";
      }
      if (genealogy.noCA == noCABefore) {
        recombinations += genealogy.K > static_cast<int>(before.size());
        continue;
      }
      lastMeeting = t;
      std::vector<Node *> gone;
      for (Node *node : before) {
        if (std::find(after.begin(), after.end(), node) == after.end()) gone.push_back(node);
      }
      ASSERT_EQ(gone.size(), 2u);
      std::string expected(static_cast<std::size_t>(blockParams.numBases), '0');
      for (int s = 0; s < blockParams.numBases; ++s) {
        const bool a = IsAncestral(*gone[0], s), b = IsAncestral(*gone[1], s);
        const std::size_t i = static_cast<std::size_t>(s);
        if (a && b && carriers[i] == 2) {
          EXPECT_LT(ancestorAge[i], 0.0) << "site " << s << " found its ancestor twice";
          ancestorAge[i] = t;
        } else if (a || b) {
          expected[i] = '1';
        }
      }
      if (expected.find('1') == std::string::npos) {
        EXPECT_EQ(after.size() + 2, before.size()) << "a node without material stays live";
        topPairs.emplace_back(gone[0], gone[1]);
      } else {
        ASSERT_EQ(after.size() + 1, before.size());
        EXPECT_EQ(Material(*genealogy.first), expected) << "the new node's material";
      }
    }
    DropLinkTotals(genealogy);
    EXPECT_GT(recombinations, 3) << "seed " << seed;
    ASSERT_EQ(genealogy.K, 0);
    for (int s = 0; s < blockParams.numBases; ++s)
      EXPECT_GE(ancestorAge[static_cast<std::size_t>(s)], 0.0);
    EXPECT_EQ(genealogy.first->time, *std::max_element(ancestorAge.begin(), ancestorAge.end()));
    EXPECT_EQ(genealogy.first->time, lastMeeting);

    // The chain from the root down its first descendants meets the tops in reverse order.
    const std::vector<Node *> nodes = Reachable(genealogy.first);
    std::vector<Node *> tops;
    for (const auto &pair : topPairs) {
      for (Node *node : nodes) {
        const std::set<Node *> merged = {node->desc1, node->desc2};
        if (node->type == NodeKind::Coalescence &&
            merged == std::set<Node *>{pair.first, pair.second}) {
          tops.push_back(node);
        }
      }
    }
    ASSERT_EQ(tops.size(), topPairs.size());
    Node *join = genealogy.first;
    for (std::size_t i = tops.size() - 1; i > 0; --i) {
      EXPECT_EQ(join->desc2, tops[i]);
      EXPECT_EQ(join->time, lastMeeting);
      EXPECT_TRUE(join->ancestral.empty());
      join = join->desc1;
    }
    EXPECT_EQ(join, tops[0]);
    mostTops = std::max(mostTops, tops.size());

    // Finished nodes keep the material they were created with: below every recombination pair,
    // each site of the split lineage is carried by exactly one node of the pair, the one on its
    // side of the breakpoint.
    for (Node *node : nodes) {
      if (!IsRecombination(*node) || node->breakpoint < 0) continue;
      const Node *right = node->desc2;
      for (int s = 0; s < blockParams.numBases; ++s) {
        const bool left = IsAncestral(*node, s), other = IsAncestral(*right, s);
        EXPECT_EQ(left || other, IsAncestral(*node->desc1, s)) << "site " << s;
        EXPECT_FALSE(left && other) << "site " << s;
        EXPECT_TRUE(!left || s < node->breakpoint) << "site " << s;
        EXPECT_TRUE(!other || s >= node->breakpoint) << "site " << s;
      }
    }
  }
  EXPECT_GE(mostTops, 2u) << "no run joined tops";
}

// Mean age of the common ancestor of one site among n genes: 4N(1 - 1/n) generations for
// diploids (the sum of the mean waiting times 4N / (k(k - 1)), k = n .. 2), whatever the
// recombination rate. Standard deviation of one age about 0.54 x 4N; 2000 replicates.
TEST_F(SmallerGenealogyTest, MeanAgeOfASitesCommonAncestor) {
  blockParams.numBases = 50;
  const int n = 10;
  Period period;
  period.N = 1000.0;
  period.recRate = 10.0 / (4.0 * period.N * (blockParams.numBases - 1));  // rho = 10
  SetSeed(5);
  const int replicates = 2000;
  const int site = 25;
  double sum = 0.0;
  long recombinations = 0;
  for (int r = 0; r < replicates; ++r) {
    RestackAllNodes();
    MakeSample(n);
    ASSERT_EQ(ConstRoutine(genealogy, period), RegimeEnd::AllCoalesced);
    recombinations += genealogy.noRE;
    double age = -1.0;
    for (const Node *node : Reachable(genealogy.first)) {
      if (node->type == NodeKind::Coalescence && !IsAncestral(*node, site) &&
          IsAncestral(*node->desc1, site) && IsAncestral(*node->desc2, site)) {
        EXPECT_LT(age, 0.0) << "two common ancestors";
        age = node->time;
      }
    }
    ASSERT_GE(age, 0.0);
    sum += age;
  }
  const double expected = 4.0 * period.N * (1.0 - 1.0 / n);
  const double se = 0.54 * 4.0 * period.N / std::sqrt(replicates);
  EXPECT_NEAR(sum / replicates, expected, 4.0 * se);
  EXPECT_GT(recombinations, replicates);
}

TEST(OverlapTest, CountsFallOnSharedSitesAndReportThoseLeftWithOne) {
  ResetOverlap(3, 10);
  coalweave::Material found;
  LowerOverlap({{2, 6}}, &found);  // 3 3 2 2 2 2 3 3 3 3
  EXPECT_TRUE(found.empty());
  LowerOverlap({{0, 3}, {5, 8}}, &found);  // 2 2 0 2 2 0 2 2 3 3
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].start, 2);
  EXPECT_EQ(found[0].end, 3);
  EXPECT_EQ(found[1].start, 5);
  EXPECT_EQ(found[1].end, 6);
  const int counts[10] = {2, 2, 0, 2, 2, 0, 2, 2, 3, 3};
  for (int s = 0; s < 10; ++s) EXPECT_EQ(OverlapAt(s), counts[s]) << "site " << s;
  LowerOverlap({{0, 2}, {3, 5}, {6, 10}}, &found);  // 0 everywhere but 8, 9
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].start, 0);
  EXPECT_EQ(found[1].start, 3);
  EXPECT_EQ(found[2].end, 8);
  EXPECT_EQ(OverlapAt(9), 2);
  EXPECT_EQ(OverlapStretches(), 2) << "equal neighbouring stretches are joined";
}

}  // namespace
}  // namespace coalweave
