#include "genealogy/clock.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "mathfuncs/random.hpp"
#include "nodefixture.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

class ClockTest : public ::testing::Test, public NodeFactory {
 protected:
  void SetUp() override {
    ResetParams();
    SetSeed(11);
  }
  // The levels LastPeriod - row that the selection writes before these operations run.
  void Rows(std::vector<std::vector<Node *>> rows) {
    FileRows(std::move(rows));
    for (int r = 0; r <= LastPeriod; ++r) {
      for (Node *n : genealogy.NodesPerPeriod[static_cast<std::size_t>(r)])
        n->period = LastPeriod - r;
    }
  }
};

// Values of the stream after `skip` draws from seed 11.
double StreamValue(int skip) {
  SetSeed(11);
  for (int i = 0; i < skip; ++i) rndu();
  return rndu();
}

// row 2 (sampling time 40):   c2 (age 60) = (c1, b1)
// row 1 (sampling time 20):   c1 (age 50) = (a1, a2),  b1 b2 (age 20)
// row 0 (sampling time 0):    a1 a2 (age 0)
TEST_F(ClockTest, OlderDescendantMovesBetweenItsSamplingTimeAndTheNewAge) {
  Node *a1 = Sample(0), *a2 = Sample(0), *b1 = Sample(20), *b2 = Sample(20);
  Node *c1 = Join(a1, a2, 50);
  Node *c2 = Join(c1, b1, 60);
  Node *c3 = Sample(40);
  Node *root = Join(c2, b2, 100);
  Rows({{a1, a2}, {c1, b1, b2}, {c2, c3}, {root}});

  FixInternalNodeClockTime(genealogy, c2, 40.0);
  const double u = StreamValue(0);
  EXPECT_EQ(c2->time, 40.0);
  EXPECT_DOUBLE_EQ(c1->time, 20.0 + 20.0 * u);
  EXPECT_GE(c1->time, 20.0);
  EXPECT_LE(c1->time, 40.0);
  // b1 is not older than 40 and the samples below c1 are younger than its new age: one draw.
  EXPECT_EQ(b1->time, 20.0);
  EXPECT_EQ(a1->time, 0.0);
  const double next = rndu();
  EXPECT_EQ(next, StreamValue(1));
}

TEST_F(ClockTest, YoungerOrEqualDescendantsAreLeftAloneWithoutDraws) {
  Node *a1 = Sample(0), *a2 = Sample(0);
  Node *c1 = Join(a1, a2, 30);
  Node *b1 = Sample(30);
  Node *c2 = Join(c1, b1, 35);
  Node *root = Join(c2, Sample(30), 90);
  Rows({{a1, a2}, {c1, b1}, {c2}, {root}});

  FixInternalNodeClockTime(genealogy, c2, 30.0);
  EXPECT_EQ(c2->time, 30.0);
  EXPECT_EQ(c1->time, 30.0);
  const double next = rndu();
  EXPECT_EQ(next, StreamValue(0));
}

// A recombination node's desc2 is its partner: it is not moved even when older.
TEST_F(ClockTest, RecombinationPartnerIsNotADescendant) {
  Node *a1 = Sample(0);
  auto [r1, r2] = Split(a1, 50, 1);
  Node *b1 = Sample(10);
  Node *root = Join(Join(r1, b1, 60), r2, 80);
  Rows({{a1}, {r1, r2, b1}, {root->desc1}, {root}});

  FixInternalNodeClockTime(genealogy, r1, 10.0);
  EXPECT_EQ(r1->time, 10.0);
  EXPECT_EQ(r2->time, 50.0);
  const double next = rndu();
  EXPECT_EQ(next, StreamValue(0));
}

TEST_F(ClockTest, RowSamplingTimeIsTheFirstSampleOfTheRow) {
  Node *a = Sample(0), *b = Sample(7);
  Node *c = Join(a, a, 5);
  Rows({{a}, {c, b}, {Join(c, b, 9)}});
  EXPECT_EQ(RowSamplingTime(genealogy, 1), 7.0);
  EXPECT_EQ(RowSamplingTime(genealogy, 2), 0.0);  // internal nodes only
  EXPECT_EQ(RowSamplingTime(genealogy, 5), 0.0);  // no such row
}

// Root age 1000, children indented below their parent:
// R (1000)
//   x4 (999)
//     x3 (998)
//       x2 (997)
//         x1 (950): s1, s0
//         s2
//       s3
//     s4
//   s5
// Samples: (1000 + 200 - 0) / 100 = 12. x1: 250 / 100 = 2. x2..x4 fall in the same block as
// their child and count down by one each, below 0 for x4; the root is 0 whatever its age.
TEST_F(ClockTest, ClockPeriodsCountBlocksAndStayBelowTheChildren) {
  Node *s0 = Sample(0), *s1 = Sample(0), *s2 = Sample(0), *s3 = Sample(0), *s4 = Sample(0),
       *s5 = Sample(0);
  Node *x1 = Join(s1, s0, 950);
  Node *x2 = Join(x1, s2, 997);
  Node *x3 = Join(x2, s3, 998);
  Node *x4 = Join(x3, s4, 999);
  Node *root = Join(x4, s5, 1000);
  Rows({{s0, s1, s2, s3, s4, s5}, {x1}, {x2}, {x3}, {x4}, {root}});

  FixClockPeriods(genealogy);
  EXPECT_EQ(s0->period, 12);
  EXPECT_EQ(s5->period, 12);
  EXPECT_EQ(x1->period, 2);
  EXPECT_EQ(x2->period, 1);
  EXPECT_EQ(x3->period, 0);
  EXPECT_EQ(x4->period, -1);
  EXPECT_EQ(root->period, 0);
}

// A root of age 1e12 (a population of some 1e11) has 1e10 blocks above the present, more than an
// int counts: the number saturates, and the nodes above still count down from it.
TEST_F(ClockTest, ClockPeriodsOfAVeryOldRootSaturate) {
  Node *s0 = Sample(0), *s1 = Sample(0), *s2 = Sample(0);
  Node *x1 = Join(s0, s1, 5e11);
  Node *x2 = Join(x1, s2, 9.9e11);
  Node *root = Join(x2, Sample(0), 1e12);
  Rows({{s0, s1, s2}, {x1}, {x2}, {root}});

  FixClockPeriods(genealogy);
  EXPECT_EQ(s0->period, INT_MAX);
  EXPECT_EQ(x1->period, INT_MAX - 1);
  EXPECT_EQ(x2->period, 100000002);  // (1e12 + 200 - 9.9e11) / 100
  EXPECT_EQ(root->period, 0);
}

// A node as old as the root gets (1000 + 200 - 1000) / 100 = 2 before the bound; below a
// child of period 2 it becomes 1. A recombination node is bounded by its desc1 only.
TEST_F(ClockTest, ClockPeriodOfANodeAsOldAsTheRoot) {
  Node *s1 = Sample(0), *s2 = Sample(0), *s3 = Sample(0);
  auto [r1, r2] = Split(s3, 1000, 1);
  Node *c1 = Join(s1, s2, 950);
  Node *c2 = Join(c1, r1, 1000);
  Node *root = Join(c2, r2, 1000);
  Rows({{s1, s2, s3}, {c1, r1, r2}, {c2}, {root}});

  FixClockPeriods(genealogy);
  EXPECT_EQ(c1->period, 2);
  EXPECT_EQ(r1->period, 2);
  EXPECT_EQ(r2->period, 2);
  EXPECT_EQ(c2->period, 1);
  EXPECT_EQ(root->period, 0);
}

}  // namespace
}  // namespace coalweave
