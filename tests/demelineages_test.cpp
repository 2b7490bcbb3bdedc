#include "coalescent/demelineages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "state.hpp"

namespace coalweave {
namespace {

// Nodes only name the lineages here; the model keeps each lineage's deme and weight.
class DemeLineagesTest : public ::testing::Test {
 protected:
  std::vector<Node> nodes = std::vector<Node>(300);
  DemeLineages lineages;
  std::map<Node *, std::int64_t> weight;  // the lineages held, with their weights

  void Put(Node *node, int deme, std::int64_t w) {
    node->deme = deme;
    PutLineage(lineages, node, deme, w);
    weight[node] = w;
  }
  void Take(Node *node) {
    TakeLineage(lineages, node);
    weight.erase(node);
  }

  // Every question, for every deme below `demes`: the slots hold exactly the deme's lineages,
  // each knows its slot, and every link of every share is found in its lineage with its rank.
  ::testing::AssertionResult Agrees(int demes) const {
    for (int d = 0; d < demes; ++d) {
      std::vector<Node *> expected;
      std::int64_t total = 0;
      for (const auto &held : weight) {
        if (held.first->deme != d) continue;
        expected.push_back(held.first);
        total += held.second;
      }
      const int n = CountInDeme(lineages, d);
      if (n != static_cast<int>(expected.size()) || WeightOfDeme(lineages, d) != total) {
        return ::testing::AssertionFailure()
               << "deme " << d << " holds " << n << " lineages of " << WeightOfDeme(lineages, d)
               << " links, expected " << expected.size() << " of " << total;
      }
      std::vector<Node *> slotted;
      std::int64_t before = 0;
      for (int c = 0; c < n; ++c) {
        Node *node = LineageInSlot(lineages, d, c);
        if (node->lineageEntry != c) {
          return ::testing::AssertionFailure()
                 << "slot " << c << " holds a lineage that says " << node->lineageEntry;
        }
        slotted.push_back(node);
        const std::int64_t own = weight.at(node);
        for (std::int64_t rank = 0; rank < own; ++rank) {
          std::int64_t rest = -1;
          if (LineageByWeight(lineages, d, before + rank, &rest) != node || rest != rank) {
            return ::testing::AssertionFailure()
                   << "link " << before + rank << " of deme " << d << " not in slot " << c;
          }
        }
        before += own;
      }
      std::sort(slotted.begin(), slotted.end());
      std::sort(expected.begin(), expected.end());
      if (slotted != expected) {
        return ::testing::AssertionFailure() << "deme " << d << " holds other lineages";
      }
    }
    return ::testing::AssertionSuccess();
  }
};

// Three lineages written out: the middle one leaves, the last takes its slot.
TEST_F(DemeLineagesTest, TheLastLineageTakesTheSlotOfOneThatLeaves) {
  Put(&nodes[0], 0, 2);
  Put(&nodes[1], 0, 0);
  Put(&nodes[2], 0, 3);
  // Links 0-1 are lineage 0's, 2-4 lineage 2's; lineage 1 has none and is never found.
  EXPECT_EQ(LineageByWeight(lineages, 0, 1), &nodes[0]);
  EXPECT_EQ(LineageByWeight(lineages, 0, 2), &nodes[2]);
  Take(&nodes[1]);
  EXPECT_EQ(LineageInSlot(lineages, 0, 1), &nodes[2]);
  EXPECT_EQ(nodes[2].lineageEntry, 1);
  EXPECT_TRUE(Agrees(1));
  Take(&nodes[0]);
  Take(&nodes[2]);
  EXPECT_EQ(CountInDeme(lineages, 0), 0);
  EXPECT_EQ(WeightOfDeme(lineages, 0), 0);
  EXPECT_EQ(CountInDeme(lineages, 5), 0) << "a deme never seen is empty";
}

// Random puts, takes, moves between demes and new weights (zeros included), checked after every
// step against the model; the counts pass powers of two, where the tree's entries change shape.
TEST_F(DemeLineagesTest, EveryStepAgreesWithTheModel) {
  std::mt19937 gen(17);
  std::vector<Node *> free;
  for (Node &node : nodes) free.push_back(&node);
  for (int step = 0; step < 3000; ++step) {
    const unsigned action = gen() % 10;
    if ((action < 4 || weight.size() < 2) && !free.empty()) {
      Node *node = free.back();
      free.pop_back();
      Put(node, static_cast<int>(gen() % 3), static_cast<std::int64_t>(gen() % 4) * (gen() % 7));
    } else if (action < 7) {
      auto it = weight.begin();
      std::advance(it, gen() % weight.size());
      Node *node = it->first;
      if (action < 6) {
        Take(node);
        free.push_back(node);
      } else {
        const int deme = static_cast<int>(gen() % 3);
        ShiftLineage(lineages, node, deme);
        node->deme = deme;
      }
    } else {
      auto it = weight.begin();
      std::advance(it, gen() % weight.size());
      const std::int64_t w = static_cast<std::int64_t>(gen() % 9);
      ReweighLineage(lineages, it->first, w);
      it->second = w;
    }
    ASSERT_TRUE(Agrees(3)) << "after step " << step;
  }
  ClearDemeLineages(lineages);
  weight.clear();
  EXPECT_TRUE(Agrees(3));
}

}  // namespace
}  // namespace coalweave
