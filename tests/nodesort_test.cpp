#include "genealogy/nodesort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace coalweave {
namespace {

// Nodes named by `labels`, owned by `store`, in the given order.
std::vector<Node *> Named(std::deque<Node> &store, const std::vector<std::string> &labels) {
  std::vector<Node *> list;
  for (const std::string &label : labels) {
    store.emplace_back().name = label;
    list.push_back(&store.back());
  }
  return list;
}

std::vector<std::string> Names(const std::vector<Node *> &list) {
  std::vector<std::string> names;
  for (const Node *node : list) names.push_back(node->name);
  return names;
}

TEST(NodeSort, OrdersByLabelValue) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  } cases[] = {
      {{}, {}},
      {{"003.1"}, {"003.1"}},
      {{"002.3", "001.12", "001.2", "000.5"}, {"000.5", "001.12", "001.2", "002.3"}},
      {{"000.0", "012.3", "003.12", "003.2", "100.1", "001.9", "003.111", "010.0"},
       {"000.0", "001.9", "003.111", "003.12", "003.2", "010.0", "012.3", "100.1"}},
  };
  for (const Case &c : cases) {
    std::deque<Node> store;
    std::vector<Node *> list = Named(store, c.in);
    SortNodesByLabel(list);
    EXPECT_EQ(Names(list), c.out);
  }
}

// 004.1 and 004.10 have the same key; the steps put the later one first.
TEST(NodeSort, EqualKeysEndInTheOrderOfTheSteps) {
  std::deque<Node> store;
  std::vector<Node *> list = Named(store, {"004.1", "004.10"});
  Node *second = list[1];
  SortNodesByLabel(list);
  EXPECT_EQ(list[0], second);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"004.10", "004.1"}));
}

TEST(NodeSort, AnyOrderComesOutAscending) {
  std::deque<Node> store;
  std::vector<std::string> labels;
  std::srand(11);
  for (int i = 0; i < 60; ++i) {
    labels.push_back("00" + std::to_string(std::rand() % 4) + "." +
                     std::to_string(std::rand() % 30));
  }
  std::vector<Node *> list = Named(store, labels);
  SortNodesByLabel(list);
  ASSERT_EQ(list.size(), labels.size());
  for (std::size_t i = 1; i < list.size(); ++i) {
    EXPECT_LE(std::atof(list[i - 1]->name.c_str()), std::atof(list[i]->name.c_str())) << i;
  }
}

// The stable sort gives the steps' order wherever no two keys are equal, and keeps equal keys
// in the order of the list, over lists of every length up to 200 with keys drawn from few
// values (many ties, as 003.1 and 003.10 have) and from many.
TEST(NodeSort, TheStableSortOrdersAsTheStepsAndKeepsTiesInListOrder) {
  std::mt19937 gen(5);
  for (int n = 0; n < 200; ++n) {
    for (const unsigned values : {4u, 1000000u}) {
      std::deque<Node> store;
      std::vector<std::string> labels;
      for (int i = 0; i < n; ++i) {
        const unsigned v = gen() % values;
        labels.push_back("00" + std::to_string(v % 10) + "." + std::to_string(v / 10 + 1));
      }
      std::vector<Node *> steps = Named(store, labels);
      std::vector<Node *> stable = steps;
      const std::vector<Node *> given = steps;
      SortNodesByLabel(steps);
      SortNodesByLabelStably(stable);
      bool tied = false;
      for (std::size_t i = 0; i < stable.size(); ++i) {
        if (i == 0) continue;
        const double a = std::atof(stable[i - 1]->name.c_str());
        const double b = std::atof(stable[i]->name.c_str());
        ASSERT_LE(a, b) << "position " << i << " of " << n;
        if (a != b) continue;
        tied = true;
        const auto before = std::find(given.begin(), given.end(), stable[i - 1]);
        const auto after = std::find(given.begin(), given.end(), stable[i]);
        EXPECT_LT(before, after) << "equal keys out of list order at " << i;
      }
      if (!tied) {
        EXPECT_EQ(stable, steps) << n << " nodes";
      }
    }
  }
}

// The sift-up halves the parent index after a swap: from index 5 the entry is compared with
// position 2, then with position 1 (2 / 2), not with position 0.
TEST(NodeSort, HeapifyHalvesTheParent) {
  std::vector<KeyedNode> list;
  for (double key : {10.0, 1.0, 2.0, 3.0, 4.0, 5.0}) list.push_back({key, nullptr});
  heapify_Nodelist(list, 5);
  std::vector<double> keys;
  for (const KeyedNode &k : list) keys.push_back(k.key);
  EXPECT_EQ(keys, (std::vector<double>{10.0, 5.0, 1.0, 3.0, 4.0, 2.0}));
}

}  // namespace
}  // namespace coalweave
