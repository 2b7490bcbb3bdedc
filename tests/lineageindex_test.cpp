#include "coalescent/lineageindex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "state.hpp"

namespace coalweave {
namespace {

// The same lineages kept the slow way: a plain list, sorted by key on every question.
struct NaiveLineage {
  int id;
  int deme;
  std::int64_t key;
  std::int64_t weight;
};

std::vector<NaiveLineage> OfDeme(const std::vector<NaiveLineage> &all, int deme) {
  std::vector<NaiveLineage> lineages;
  for (const NaiveLineage &l : all) {
    if (l.deme == deme) lineages.push_back(l);
  }
  std::sort(lineages.begin(), lineages.end(),
            [](const NaiveLineage &a, const NaiveLineage &b) { return a.key < b.key; });
  return lineages;
}

// Nodes only serve as names of the lineages here: node i stands for lineage i.
class LineageIndexTest : public ::testing::Test {
 protected:
  std::vector<Node> nodes = std::vector<Node>(400);
  LineageIndex index;
  std::vector<NaiveLineage> naive;
  std::vector<int> handles = std::vector<int>(400, -1);

  void Insert(int id, int deme, std::int64_t key, std::int64_t weight) {
    handles[static_cast<std::size_t>(id)] =
        InsertLineage(index, deme, key, weight, &nodes[static_cast<std::size_t>(id)]);
    naive.push_back({id, deme, key, weight});
  }
  NaiveLineage &Find(int id) {
    return *std::find_if(naive.begin(), naive.end(),
                         [id](const NaiveLineage &l) { return l.id == id; });
  }
  void Remove(int id) {
    RemoveLineage(index, handles[static_cast<std::size_t>(id)]);
    naive.erase(std::find_if(naive.begin(), naive.end(),
                             [id](const NaiveLineage &l) { return l.id == id; }));
  }
  void Move(int id, int deme) {
    MoveLineage(index, handles[static_cast<std::size_t>(id)], deme);
    Find(id).deme = deme;
  }
  void Reweigh(int id, std::int64_t weight) {
    SetLineageWeight(index, handles[static_cast<std::size_t>(id)], weight);
    Find(id).weight = weight;
  }
  int IdOf(int handle) const {
    return handle < 0 ? -1 : static_cast<int>(LineageNode(index, handle) - nodes.data());
  }

  // Every question the index answers, for every deme below `demes`, against the list.
  ::testing::AssertionResult Agrees(int demes) const {
    for (int d = 0; d < demes; ++d) {
      const std::vector<NaiveLineage> lineages = OfDeme(naive, d);
      if (LineagesInDeme(index, d) != static_cast<int>(lineages.size())) {
        return ::testing::AssertionFailure()
               << "deme " << d << " holds " << LineagesInDeme(index, d) << " lineages, expected "
               << lineages.size();
      }
      std::int64_t total = 0;
      for (std::size_t c = 0; c < lineages.size(); ++c) {
        const int id = IdOf(SelectLineage(index, d, static_cast<int>(c)));
        if (id != lineages[c].id) {
          return ::testing::AssertionFailure() << "deme " << d << ": lineage " << c << " is " << id
                                               << ", expected " << lineages[c].id;
        }
        // The first and the last number of the lineage's share, when it has one.
        for (std::int64_t x : {total, total + lineages[c].weight - 1}) {
          if (lineages[c].weight == 0) break;
          const int byWeight = IdOf(SelectLineageByWeight(index, d, x));
          if (byWeight != lineages[c].id) {
            return ::testing::AssertionFailure() << "deme " << d << ": weight " << x << " falls to "
                                                 << byWeight << ", expected " << lineages[c].id;
          }
        }
        total += lineages[c].weight;
      }
      if (DemeWeight(index, d) != total) {
        return ::testing::AssertionFailure()
               << "deme " << d << " weighs " << DemeWeight(index, d) << ", expected " << total;
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(LineageIndexTest, TableOfOperations) {
  enum Op { kInsert, kRemove, kMove, kWeight };
  struct Step {
    Op op;
    int id;
    int deme;  // insert, move
    std::int64_t key;
    std::int64_t weight;  // insert, weight
    const char *what;
  };
  const Step steps[] = {
      {kInsert, 0, 0, 10, 5, "first lineage"},
      {kInsert, 1, 0, 5, 0, "a smaller key goes in front, weight 0 owns no share"},
      {kInsert, 2, 0, 20, 3, "a larger key goes at the back"},
      {kInsert, 3, 0, 15, 1, "between two keys"},
      {kInsert, 4, 1, 12, 7, "another deme keeps its own order"},
      {kInsert, 5, 0, -1, 2, "negative keys come first"},
      {kRemove, 0, 0, 0, 0, "removal in the middle"},
      {kMove, 3, 1, 0, 0, "moved behind the smaller key of its new deme"},
      {kMove, 5, 1, 0, 0, "moved in front of every key of its new deme"},
      {kWeight, 1, 0, 0, 9, "weight from 0: the lineage gets a share"},
      {kWeight, 4, 0, 0, 0, "weight to 0: the lineage loses its share"},
      {kMove, 4, 2, 0, 0, "moved to an empty deme above the others"},
      {kInsert, 6, 0, 10, 4, "key of a removed lineage used again; its entry too"},
      {kRemove, 1, 0, 0, 0, "the front lineage leaves"},
      {kRemove, 2, 0, 0, 0, "the back lineage leaves"},
      {kRemove, 6, 0, 0, 0, "the deme is empty"},
      {kMove, 3, 1, 0, 0, "move to its own deme changes nothing"},
  };
  for (const Step &step : steps) {
    switch (step.op) {
      case kInsert:
        Insert(step.id, step.deme, step.key, step.weight);
        break;
      case kRemove:
        Remove(step.id);
        break;
      case kMove:
        Move(step.id, step.deme);
        break;
      case kWeight:
        Reweigh(step.id, step.weight);
        break;
    }
    ASSERT_TRUE(Agrees(4)) << step.what;
  }
  // Deme 1 by hand: 5 (key -1), 4 left for deme 2, 3 (key 15).
  EXPECT_EQ(IdOf(SelectLineage(index, 1, 0)), 5);
  EXPECT_EQ(IdOf(SelectLineage(index, 1, 1)), 3);
  EXPECT_EQ(SelectLineage(index, 1, 2), -1);
  EXPECT_EQ(DemeWeight(index, 1), 3);
  EXPECT_EQ(LineagesInDeme(index, 0), 0);
  EXPECT_EQ(LineagesInDeme(index, 50), 0);  // a deme never used
}

TEST_F(LineageIndexTest, SharesLaidEndToEndInKeyOrder) {
  // Weights 2, 0, 3 at keys 1, 2, 3: 0-1 fall to the first, 2-4 to the third.
  Insert(0, 0, 3, 3);
  Insert(1, 0, 1, 2);
  Insert(2, 0, 2, 0);
  const int expected[] = {1, 1, 0, 0, 0};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(IdOf(SelectLineageByWeight(index, 0, x)), expected[x]) << "x = " << x;
  }
  EXPECT_EQ(SelectLineageByWeight(index, 0, 5), -1);
}

// Lineages entering in front of the others, as the live list gains them, and random removals,
// moves and changes of weight, as the events make them.
TEST_F(LineageIndexTest, RandomOperationsAgreeWithTheList) {
  constexpr int kDemes = 5;
  std::mt19937 gen(2024);
  std::int64_t front = 0;
  std::vector<int> freeIds;  // ids of removed lineages come back, as nodes do
  for (int id = 399; id >= 0; --id) freeIds.push_back(id);
  std::vector<int> live;
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = gen() % 10;
    if (live.empty() || (op < 4 && !freeIds.empty())) {
      // Mostly keys in front, now and then one at the back: both ends must hold.
      const std::int64_t key = gen() % 8 == 0 ? 1000000 + step : --front;
      const int id = freeIds.back();
      freeIds.pop_back();
      Insert(id, static_cast<int>(gen() % kDemes), key, static_cast<std::int64_t>(gen() % 50));
      live.push_back(id);
    } else {
      const std::size_t at = gen() % live.size();
      const int id = live[at];
      if (op < 6) {
        Remove(id);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        freeIds.push_back(id);
      } else if (op < 8) {
        Move(id, static_cast<int>(gen() % kDemes));
      } else {
        Reweigh(id, static_cast<std::int64_t>(gen() % 50));
      }
    }
    ASSERT_TRUE(Agrees(kDemes)) << "after step " << step;
  }
  // Storage follows the lineages held at once, not the lineages ever inserted.
  EXPECT_LE(index.entries.size(), 400u);
}

TEST_F(LineageIndexTest, ClearedIndexIsEmptyAndUsableAgain) {
  for (int i = 0; i < 50; ++i) Insert(i, i % 3, -i, i);
  ClearLineageIndex(index);
  naive.clear();
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(LineagesInDeme(index, d), 0);
    EXPECT_EQ(DemeWeight(index, d), 0);
  }
  Insert(7, 1, 4, 2);
  Insert(8, 1, 3, 1);
  ASSERT_TRUE(Agrees(3));
}

}  // namespace
}  // namespace coalweave
