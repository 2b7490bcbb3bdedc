#include "genealogy/serialsampling.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "genealogy/clock.hpp"
#include "mathfuncs/random.hpp"
#include "nodefixture.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

// Two sampling periods of three samples (rows 0 and 1), children indented below their parent:
// R (30)                    row 4
//   c4 (20)                 row 3
//     c2 (15)               row 2
//       c1 (5): a1, a2      row 1, before the samples b1 b2 b3 (age 10)
//       b1
//     c3 (12): a3, b2       row 2
//   b3
// Row 0 holds a1 a2 a3 (age 0) and no internal node.
struct TwoPeriods : NodeFactory {
  Node *a1 = Sample(0), *a2 = Sample(0), *a3 = Sample(0);
  Node *b1 = Sample(10), *b2 = Sample(10), *b3 = Sample(10);
  Node *c1 = Join(a1, a2, 5);
  Node *c2 = Join(c1, b1, 15);
  Node *c3 = Join(a3, b2, 12);
  Node *c4 = Join(c2, c3, 20);
  Node *root = Join(c4, b3, 30);
  TwoPeriods() {
    FileRows({{a1, a2, a3}, {c1, b1, b2, b3}, {c2, c3}, {c4}, {root}});
    LastPeriod = root->period;
  }
  std::vector<Node *> All() const { return {a1, a2, a3, b1, b2, b3, c1, c2, c3, c4}; }
};

class PickPeriods2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetParams();
    blockParams.PeriodsWanted = 2;
    blockParams.SSizeperP = 3;
    blockParams.sampleSize = 6;
    blockParams.NoClock = 1;
    SetSeed(5);
  }
};

double NextAfterSeed(int seed) {
  SetSeed(static_cast<std::uint32_t>(seed));
  return rndu();
}

TEST_F(PickPeriods2Test, WithoutInternalWeightOnlyTheSamplesAreSequences) {
  TwoPeriods g;
  g.c2->sampled = 1;  // left over from an earlier replicate
  blockParams.iNodeProb = 0.0;
  PickPeriods2(genealogy);
  for (Node *n : {g.a1, g.a2, g.a3, g.b1, g.b2, g.b3}) EXPECT_EQ(n->sampled, 1);
  for (Node *n : {g.c1, g.c2, g.c3, g.c4}) EXPECT_EQ(n->sampled, 0);
  EXPECT_EQ(genealogy.numSampled, 6);
  // Levels count down from the root: the youngest sampling period is the deepest.
  EXPECT_EQ(g.a1->period, 4);
  EXPECT_EQ(g.c1->period, 3);
  EXPECT_EQ(g.b3->period, 3);
  EXPECT_EQ(g.c3->period, 2);
  EXPECT_EQ(g.c4->period, 1);
  EXPECT_EQ(g.root->period, 0);
  const double next = rndu();
  EXPECT_EQ(next, NextAfterSeed(5));
}

TEST_F(PickPeriods2Test, AboveOneEveryNodeBelowTheRootIsASequenceWithoutDraws) {
  TwoPeriods g;
  blockParams.iNodeProb = 1.5;
  PickPeriods2(genealogy);
  for (Node *n : g.All()) EXPECT_EQ(n->sampled, 1);
  EXPECT_EQ(g.root->sampled, 0);
  EXPECT_EQ(genealogy.numSampled, 10);
  const double next = rndu();
  EXPECT_EQ(next, NextAfterSeed(5));
}

// (0, 1]: row 0 has no internal node and gives its three samples without a draw; row 1 gives
// exactly three of its four entries; rows 2 and 3 are above the sampling periods.
TEST_F(PickPeriods2Test, InternalWeightDrawsExactlyOnePeriodSizePerPeriod) {
  blockParams.iNodeProb = 0.5;
  for (int seed = 1; seed <= 50; ++seed) {
    SetSeed(static_cast<std::uint32_t>(seed));
    genealogy.numSampled = 0;
    TwoPeriods g;
    PickPeriods2(genealogy);
    for (Node *n : {g.a1, g.a2, g.a3}) EXPECT_EQ(n->sampled, 1);
    EXPECT_EQ(g.c1->sampled + g.b1->sampled + g.b2->sampled + g.b3->sampled, 3);
    for (Node *n : {g.c2, g.c3, g.c4}) EXPECT_EQ(n->sampled, 0);
    EXPECT_EQ(genealogy.numSampled, 6);
  }
}

TEST_F(PickPeriods2Test, PeriodWithoutInternalNodesGivesAllItsSamples) {
  // R (30): c1 (20): a1, b1 | c2 (25): a2, b2; rows: {a1 a2} {b1 b2} {c1 c2} {R}
  NodeFactory f;
  Node *a1 = f.Sample(0), *a2 = f.Sample(0), *b1 = f.Sample(10), *b2 = f.Sample(10);
  Node *c1 = f.Join(a1, b1, 20), *c2 = f.Join(a2, b2, 25);
  Node *root = f.Join(c1, c2, 30);
  FileRows({{a1, a2}, {b1, b2}, {c1, c2}, {root}});
  LastPeriod = 3;
  blockParams.SSizeperP = 2;
  blockParams.sampleSize = 4;
  blockParams.iNodeProb = 0.5;
  PickPeriods2(genealogy);
  for (Node *n : {a1, a2, b1, b2}) EXPECT_EQ(n->sampled, 1);
  EXPECT_EQ(c1->sampled + c2->sampled, 0);
  const double next = rndu();
  EXPECT_EQ(next, NextAfterSeed(5));
}

// With much recombination a sampling period's row can hold more internal nodes than the whole
// sample has nodes: here sampleSize is 6 and row 2 holds 7 internal nodes before its samples c1
// and c2. The whole row is counted, so its samples are still found, marked and given their
// level, and the draws take SSizeperP of the row's own entries.
TEST_F(PickPeriods2Test, RowWithMoreInternalNodesThanTheSampleKeepsItsSamples) {
  for (double weight : {0.0, 1.0}) {
    SCOPED_TRACE(weight);
    SetSeed(9);
    genealogy.numSampled = 0;
    blockParams.SSizeperP = 2;
    blockParams.PeriodsWanted = 3;
    blockParams.sampleSize = 6;
    blockParams.iNodeProb = weight;
    NodeFactory f;
    Node *a1 = f.Sample(0), *a2 = f.Sample(0), *b1 = f.Sample(0), *b2 = f.Sample(0);
    Node *c1 = f.Sample(0), *c2 = f.Sample(0);
    std::vector<Node *> row2;
    for (int k = 0; k < 7; ++k) row2.push_back(f.Join(b1, b2, 5.0 + k));
    row2.push_back(c1);
    row2.push_back(c2);
    Node *x = f.Join(a1, a2, 3);
    Node *root = f.Join(row2[0], row2[1], 20);
    FileRows({{a1, a2}, {x, b1, b2}, row2, {root}});
    PickPeriods2(genealogy);

    int picked = 0;
    for (Node *n : row2) {
      picked += n->sampled;
      EXPECT_EQ(n->period, 1);  // LastPeriod 3 - row 2
    }
    EXPECT_EQ(picked, 2);
    if (weight == 0.0) {
      EXPECT_EQ(c1->sampled + c2->sampled, 2);
    }
    EXPECT_EQ(genealogy.numSampled, 6);
  }
}

// Row 1 holds c1 and three samples, n = 4. Each draw takes an entry with probability
// proportional to its weight among those not yet taken: c1 has iNodeProb / 4, each sample
// (1 - iNodeProb / 4) / 3. c1 is left out when the three samples come first, in any of their
// 3! orders: P(out) = 6 w^3 / (1 (1 - w) (1 - 2w)) with w the sample weight.
// iNodeProb 0.5: w = 7/24, P(out) = 2058/4080, P(picked) = 0.49559.
// iNodeProb 1: every entry has weight 1/4, so P(picked) = 3/4.
TEST_F(PickPeriods2Test, InternalNodeIsDrawnWithItsWeight) {
  struct Case {
    double weight;
    double expected;
  };
  const Case cases[] = {{0.5, 1.0 - 2058.0 / 4080.0}, {1.0, 0.75}};
  const int reps = 4000;
  for (const Case &c : cases) {
    blockParams.iNodeProb = c.weight;
    SetSeed(1234);
    int picked = 0;
    int firstSamplePicked = 0;
    for (int rep = 0; rep < reps; ++rep) {
      TwoPeriods g;
      PickPeriods2(genealogy);
      picked += g.c1->sampled;
      firstSamplePicked += g.b1->sampled;
    }
    const double se = std::sqrt(c.expected * (1 - c.expected) / reps);
    EXPECT_NEAR(static_cast<double>(picked) / reps, c.expected, 4 * se) << c.weight;
    // The samples share the rest equally: each is picked (3 - P(c1)) / 3 of the time.
    const double sampleExpected = (3.0 - c.expected) / 3.0;
    const double sampleSe = std::sqrt(sampleExpected * (1 - sampleExpected) / reps);
    EXPECT_NEAR(static_cast<double>(firstSamplePicked) / reps, sampleExpected, 4 * sampleSe)
        << c.weight;
  }
}

// Under the clock a picked internal node takes its period's sampling time (a recombination
// node together with its partner) and the clock periods fall from the children to the root.
// R (40)
//   c4 (30)
//     c2 (14): c1 (4): a1, a2 | r1 (3)
//     c3 (12): r2 (3), b1
//   c5 (11): b2, b3
// r1 (breakpoint 2) and r2 are the pair above a3. Rows: {a1 a2 a3 at 0},
// {c1 r1 r2, b1 b2 b3 at 10}, {c2 c3 c5}, {c4}, {R}.
TEST_F(PickPeriods2Test, ClockMovesPickedNodesToTheSamplingTime) {
  blockParams.NoClock = 0;
  blockParams.iNodeProb = 1.0;
  for (int seed = 1; seed <= 40; ++seed) {
    SetSeed(static_cast<std::uint32_t>(seed));
    NodeFactory f;
    Node *a1 = f.Sample(0), *a2 = f.Sample(0), *a3 = f.Sample(0);
    Node *b1 = f.Sample(10), *b2 = f.Sample(10), *b3 = f.Sample(10);
    Node *c1 = f.Join(a1, a2, 4);
    auto [r1, r2] = f.Split(a3, 3, 2);
    Node *c2 = f.Join(c1, r1, 14), *c3 = f.Join(r2, b1, 12), *c5 = f.Join(b2, b3, 11);
    Node *c4 = f.Join(c2, c3, 30);
    Node *root = f.Join(c4, c5, 40);
    FileRows({{a1, a2, a3}, {c1, r1, r2, b1, b2, b3}, {c2, c3, c5}, {c4}, {root}});
    genealogy.numSampled = 0;
    PickPeriods2(genealogy);

    EXPECT_EQ(genealogy.numSampled, 6);
    int pickedInRow1 = 0;
    for (Node *n : {c1, r1, r2, b1, b2, b3}) {
      pickedInRow1 += n->sampled;
      if (n->sampled == 1) {
        EXPECT_EQ(n->time, 10.0) << seed;
      }
    }
    EXPECT_EQ(pickedInRow1, 3);
    if (r1->sampled == 1 || r2->sampled == 1) {
      EXPECT_EQ(r1->time, r2->time);
    }
    // The samples of row 0 were not older than any new age: they stay at 0.
    for (Node *n : {a1, a2, a3}) EXPECT_EQ(n->time, 0.0);
    // Every node below the root is numbered below its descendants; the root is 0 whatever.
    for (Node *n : {c1, c2, c3, c4, c5}) {
      EXPECT_LT(n->period, n->desc1->period) << seed;
      EXPECT_LT(n->period, n->desc2->period) << seed;
    }
    EXPECT_LT(r1->period, a3->period);
    EXPECT_EQ(a1->period, (40 + 200) / 100);
    EXPECT_EQ(root->period, 0);
  }
}

}  // namespace
}  // namespace coalweave
