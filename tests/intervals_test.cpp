#include "genealogy/intervals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mathfuncs/random.hpp"
#include "nodefixture.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

class IntervalsTest : public ::testing::Test, public NodeFactory {
 protected:
  void SetUp() override {
    ResetParams();
    ReleaseIntervalTable();
    CreateIntervalTable();
    blockParams.StartAt = 1;
    blockParams.PeriodsWanted = 2;
    blockParams.SSizeperP = 2;
    SetSeed(3);
  }
  void TearDown() override { ReleaseIntervalTable(); }
  std::vector<int> NodeCounts() const {
    std::vector<int> counts;
    for (int k = 0; k <= LastPeriod; ++k) counts.push_back(Interval[k].nodeCount);
    return counts;
  }
  std::vector<int> TipCounts() const {
    std::vector<int> counts;
    for (int k = 0; k <= LastPeriod; ++k) counts.push_back(Interval[k].tipCount);
    return counts;
  }
};

// Depth without the clock. The pair r1 (breakpoint 5) / r2 sits above sample y; r1 hangs at
// depth 3 and r2 at depth 5, so y waits for its second parent and lands at depth 6:
// R
//   A: C (r1, s2), s1
//   B: D (E (F (r2, s6), s5), s4), s3
TEST_F(IntervalsTest, DepthBelowARecombinationPairFollowsTheDeeperParent) {
  Node *y = Sample(0);
  auto [r1, r2] = Split(y, 2, 5);
  Node *s1 = Sample(0), *s2 = Sample(0), *s3 = Sample(0), *s4 = Sample(0), *s5 = Sample(0),
       *s6 = Sample(0);
  Node *c = Join(r1, s2, 3);
  Node *a = Join(c, s1, 4);
  Node *f = Join(r2, s6, 3);
  Node *e = Join(f, s5, 4);
  Node *d = Join(e, s4, 5);
  Node *b = Join(d, s3, 6);
  Node *root = Join(a, b, 7);
  StorePeriods1b(root);

  EXPECT_EQ(r1->period, 3);
  EXPECT_EQ(r2->period, 5);
  EXPECT_EQ(y->period, 6);
  EXPECT_EQ(SerialOf(y).ancestor1, r1);  // the parent that carries the breakpoint
  EXPECT_EQ(SerialOf(y).ancestor2, r2);
  EXPECT_EQ(SerialOf(s6).ancestor1, f);
  EXPECT_EQ(LastPeriod, 6);
  EXPECT_EQ(NodeCounts(), (std::vector<int>{1, 2, 4, 4, 2, 2, 1}));
  EXPECT_EQ(TipCounts(), (std::vector<int>{0, 0, 2, 2, 1, 1, 1}));
}

// A caterpillar deeper than the initial ten records: the table grows by ten at a time.
TEST_F(IntervalsTest, TableGrowsForAnyDepth) {
  Node *top = Sample(0);
  for (int depth = 0; depth < 25; ++depth) top = Join(top, Sample(0), depth + 1.0);
  StorePeriods1b(top);
  EXPECT_EQ(LastPeriod, 25);
  EXPECT_EQ(IntervalPeriods, 30);
  EXPECT_EQ(static_cast<int>(Interval.size()), IntervalPeriods);
  EXPECT_EQ(Interval[25].nodeCount, 2);
  EXPECT_EQ(Interval[25].tipCount, 2);
  EXPECT_EQ(Interval[29].nodeCount, 0);

  EnlargeIntervalDimension(28);
  EXPECT_EQ(IntervalPeriods, 30);
  EnlargeIntervalDimension(29);
  EXPECT_EQ(IntervalPeriods, 40);
}

// Intervals by age. Children indented below their parent, ages in brackets:
// R (10)
//   A (8): s1 (0), C (5): s4 (0), s5 (0)
//   B (6): s2 (0), s3 (0)
// Taken in decreasing age: A opens interval 1 (its parent is in interval 0), B joins it, C
// opens 2. Of the samples, the last inserted (C's) come first, so s5 opens interval 3 and every
// sample falls into it; had s1 come first it would have joined interval 2.
TEST_F(IntervalsTest, ClockIntervalsOpenWhenTheParentIsInTheIntervalBeingFilled) {
  Node *s1 = Sample(0), *s2 = Sample(0), *s3 = Sample(0), *s4 = Sample(0), *s5 = Sample(0);
  Node *c = Join(s4, s5, 5);
  Node *a = Join(s1, c, 8);
  Node *b = Join(s2, s3, 6);
  Node *root = Join(a, b, 10);
  StartClockQueue(root);
  EXPECT_EQ(Head_MaxQueue, a);
  StorePeriods1();

  EXPECT_EQ(Head_MaxQueue, nullptr);
  EXPECT_EQ(LastPeriod, 3);
  EXPECT_EQ(root->period, 0);
  EXPECT_EQ(a->period, 1);
  EXPECT_EQ(b->period, 1);
  EXPECT_EQ(c->period, 2);
  for (Node *s : {s1, s2, s3, s4, s5}) EXPECT_EQ(s->period, 3);
  EXPECT_EQ(NodeCounts(), (std::vector<int>{1, 2, 1, 5}));
  EXPECT_EQ(SerialOf(s1).ancestor1, a);
  EXPECT_EQ(SerialOf(c).ancestor1, a);
}

TEST_F(IntervalsTest, EnqueueKeepsDecreasingAgeAndPutsTheLastOfEqualAgesFirst) {
  Node *from = Sample(9), *old = Sample(7), *young = Sample(2);
  Head_MaxQueue = old;
  SerialOf(from).queueNext = old;
  SerialOf(old).queueNext = young;
  SerialOf(young).queueNext = nullptr;
  Node *mid = Sample(2), *oldest = Sample(8);
  Enqueue(from, mid);     // equal to `young`: goes before it
  Enqueue(from, oldest);  // older than all: new head
  std::vector<Node *> order;
  for (Node *n = Head_MaxQueue; n != nullptr; n = SerialOf(n).queueNext) order.push_back(n);
  EXPECT_EQ(order, (std::vector<Node *>{oldest, old, mid, young}));
}

// The grid of chosen intervals: Pick = (LastPeriod - StartAt) / PeriodsWanted, at least 1; a
// grid interval with fewer than SSizeperP candidates is replaced by the next one with enough.
TEST_F(IntervalsTest, GridOfChosenIntervals) {
  struct Case {
    const char *what;
    int lastPeriod, startAt, wanted;
    std::vector<int> shortIntervals;
    int pick;
    std::vector<int> chosen;
  };
  const Case cases[] = {
      {"regular grid", 10, 2, 4, {}, 2, {4, 6, 8, 10}},
      {"6 replaced by 7", 10, 2, 4, {6}, 2, {4, 7, 8, 10}},
      {"6 and 7 short: 8 takes up the deficit", 10, 2, 4, {6, 7}, 2, {4, 8, 10}},
      {"fewer levels than wanted", 4, 2, 4, {}, 1, {3, 4}},
      {"starting level below the whole genealogy", 3, 5, 2, {}, -1, {}},
  };
  for (const Case &c : cases) {
    CreateIntervalTable();
    EnlargeIntervalDimension(15);
    LastPeriod = c.lastPeriod;
    blockParams.StartAt = c.startAt;
    blockParams.PeriodsWanted = c.wanted;
    blockParams.SSizeperP = 3;
    for (int k = 0; k <= c.lastPeriod; ++k) {
      Interval[k].nodeCount = 5;
      Interval[k].tipCount = 1;  // 4 candidates
    }
    for (int k : c.shortIntervals) Interval[k].tipCount = 3;  // 2 candidates
    PickPeriods();
    std::vector<int> chosen;
    for (int k = 0; k < IntervalPeriods; ++k) {
      if (Interval[k].pickCount == 0) {
        chosen.push_back(k);
      } else {
        EXPECT_EQ(Interval[k].pickCount, -1) << c.what;
      }
    }
    EXPECT_EQ(Pick, c.pick) << c.what;
    EXPECT_EQ(chosen, c.chosen) << c.what;
    EXPECT_EQ(PeriodsChosen, static_cast<int>(c.chosen.size())) << c.what;
  }
}

// Without the clock, an interval above the last with 5 nodes of which 2 are present-day
// samples and SSizeperP 3: the three internal nodes are drawn, each with probability 1 when its
// turn comes, whatever the order; the samples are not, and every node gets a new label.
TEST_F(IntervalsTest, ChosenIntervalDrawsItsInternalNodesAndSkipsTipsWithoutTheClock) {
  blockParams.NoClock = 1;
  blockParams.SSizeperP = 3;
  LastPeriod = 4;
  Interval[2] = {5, 2, 0, 0};
  Node *tip1 = Sample(0), *tip2 = Sample(0);
  Node *n1 = Join(nullptr, nullptr, 3), *n2 = Join(nullptr, nullptr, 4),
       *n3 = Join(nullptr, nullptr, 5);
  int counter = 0;
  for (Node *n : {tip1, n1, tip2, n2, n3}) {
    n->period = 2;
    PicknAssignID(n, &counter);
  }
  EXPECT_EQ(tip1->sampled + tip2->sampled, 0);
  EXPECT_EQ(n1->sampled + n2->sampled + n3->sampled, 3);
  EXPECT_EQ(IntervalsDrawn(), 3);
  EXPECT_EQ(Interval[2].pickCount, 3);
  EXPECT_EQ(Interval[2].seenCount, 3);
  EXPECT_EQ(counter, 5);
  EXPECT_EQ(tip1->name, "002.1");
  EXPECT_EQ(n3->name, "002.5");
}

// In the last interval every node is a candidate: with 6 nodes and SSizeperP 2 each is drawn
// with probability 2/6 (selection sampling, uniform without replacement), and exactly two are
// drawn in every replicate.
TEST_F(IntervalsTest, LastIntervalDrawsUniformlyWithoutReplacement) {
  const int reps = 4000;
  blockParams.SSizeperP = 2;
  LastPeriod = 3;
  std::vector<int> hits(6, 0);
  for (int rep = 0; rep < reps; ++rep) {
    Interval[3] = {6, 6, 0, 0};
    int counter = 0;
    for (int i = 0; i < 6; ++i) {
      Node *n = Sample(0);
      n->period = 3;
      PicknAssignID(n, &counter);
      hits[static_cast<std::size_t>(i)] += n->sampled;
    }
    ASSERT_EQ(IntervalsDrawn(), 2);
  }
  const double p = 2.0 / 6.0;
  const double se = std::sqrt(p * (1 - p) / reps);
  for (int h : hits) EXPECT_NEAR(static_cast<double>(h) / reps, p, 4 * se);
}

// Once an interval holds its SSizeperP nodes, its later nodes draw nothing. Seed 5 starts
// 0.123599, 0.051432, 0.918118: the first node is drawn (0.1236 < 2/6), the second too
// (0.0514 < 1/5), and the four after it leave the stream alone, so the next uniform is the third.
TEST_F(IntervalsTest, AFullIntervalDrawsNoMoreUniforms) {
  blockParams.SSizeperP = 2;
  LastPeriod = 3;
  Interval[3] = {6, 6, 0, 0};
  SetSeed(5);
  int counter = 0;
  std::vector<int> sampled;
  for (int i = 0; i < 6; ++i) {
    Node *n = Sample(0);
    n->period = 3;
    PicknAssignID(n, &counter);
    sampled.push_back(n->sampled);
  }
  EXPECT_EQ(sampled, (std::vector<int>{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(Interval[3].pickCount, 2);
  EXPECT_EQ(Interval[3].seenCount, 6);
  EXPECT_NEAR(rndu(), 0.918118, 5e-7);
}

TEST_F(IntervalsTest, UnchosenIntervalAndPresentStartOnlyLabel) {
  LastPeriod = 3;
  Interval[1] = {4, 0, 0, -1};
  Node *n = Join(nullptr, nullptr, 2);
  n->period = 1;
  n->sampled = 1;  // left over from an earlier replicate
  int counter = 6;
  PicknAssignID(n, &counter);
  EXPECT_EQ(n->sampled, 0);
  EXPECT_EQ(n->name, "001.7");
  // An interval that is not chosen counts no drawn node.
  EXPECT_EQ(IntervalsDrawn(), 0);

  // Starting at the present the selection is already made: the flag is kept.
  blockParams.StartAt = 0;
  n->sampled = 1;
  PicknAssignID(n, &counter);
  EXPECT_EQ(n->sampled, 1);
  EXPECT_EQ(n->name, "001.8");
  const double next = rndu();
  SetSeed(3);
  EXPECT_EQ(next, rndu());
}

}  // namespace
}  // namespace coalweave
