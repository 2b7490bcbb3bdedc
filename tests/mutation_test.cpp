// Root sequence, mutation along one branch under the four rate modes, and the walk down
// hand-built genealogies (trees and a recombination pair).
#include "evolution/mutation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "coalescent/nodepool.hpp"
#include "evolution/classic.hpp"
#include "evolution/siterates.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "nodefixture.hpp"
#include "params/reader.hpp"
#include "state.hpp"
#include "testutil.hpp"
#include "walkrecord.hpp"

namespace coalweave {
namespace {

// The sequence lines written so far.
std::string ReadAll(std::FILE *capture) { return testutil::ReadAll(capture); }

std::string Letters(const Node *node) {
  std::string s;
  for (int i = 0; i < blockParams.numBases; ++i)
    s.push_back(nucleotides[static_cast<int>(node->sequence[i])]);
  return s;
}

void SetLetters(Node *node, const std::string &letters) {
  for (int i = 0; i < blockParams.numBases; ++i) {
    node->sequence[i] = static_cast<char>(std::string("ACGT").find(letters[i]));
  }
  node->sequence[blockParams.numBases] = 0;
}

// Ancestral material on the sites [from, to) only.
void SetMaterial(Node *node, int from, int to) {
  SetSites(&node->ancestral, from, to);
  node->firstSite = from < to ? from : -1;
  node->lastSite = from < to ? to - 1 : -1;
}

// The next node taken must be a new one.
void ExpectPoolEmpty() {
  const long before = NodesAllocated();
  FirstNodePop();
  EXPECT_EQ(NodesAllocated(), before + 1);
}

class MutationTest : public ::testing::Test {
 protected:
  void SetUp() override { Configure(12); }

  void TearDown() override {
    EmptyNodePool();
    if (capture != nullptr) std::fclose(capture);
  }

  // A fresh run state with `sites` sites under the one-parameter model (F84, equal
  // frequencies, Ts/Tv 0.5) and classic replicates writing into `capture`.
  void Configure(int sites) {
    ResetParams();
    blockParams.numBases = sites;
    blockParams.tstv = 0.5;
    SetModel(0);
    EmptyNodePool();
    ClassicBC = 1;
    if (capture != nullptr) std::fclose(capture);
    capture = std::tmpfile();
  }

  // Nodes belong to the fixture; the walk hands them to the pool, which is forgotten after
  // each test.
  Node *MakeNode(NodeKind type, double time, Node *desc1 = nullptr, Node *desc2 = nullptr) {
    return MakeWalkNode(nodes, type, time, desc1, desc2);
  }

  std::FILE *capture = nullptr;
  std::deque<Node> nodes;
};

TEST_F(MutationTest, RandomSequenceFollowsTheFrequenciesAndTerminates) {
  Configure(100000);
  // Cumulative frequencies 0.1, 0.2, 0.3, 0.4 for A, C, G, T.
  const double expected[4] = {0.1, 0.2, 0.3, 0.4};
  addFreq[0] = 0.1;
  addFreq[1] = 0.3;
  addFreq[2] = 0.6;
  addFreq[3] = 1.0;
  SetSeed(11);
  std::vector<char> seq(blockParams.numBases + 1, 9);
  RandomSequence(seq.data());
  EXPECT_EQ(seq[blockParams.numBases], 0);
  int counts[4] = {0, 0, 0, 0};
  for (int i = 0; i < blockParams.numBases; ++i) ++counts[static_cast<int>(seq[i])];
  for (int b = 0; b < 4; ++b) {
    // Binomial count: 4 standard errors of n p.
    const double se = std::sqrt(blockParams.numBases * expected[b] * (1 - expected[b]));
    EXPECT_NEAR(counts[b], blockParams.numBases * expected[b], 4 * se) << "base " << b;
  }
}

TEST_F(MutationTest, BasesOfZeroFrequencyNeverAppear) {
  Configure(5000);
  // A and G only: the empty intervals of C and T are never chosen.
  addFreq[0] = 0.5;
  addFreq[1] = 0.5;
  addFreq[2] = 1.0;
  addFreq[3] = 1.0;
  SetSeed(3);
  std::vector<char> seq(blockParams.numBases + 1);
  RandomSequence(seq.data());
  int counts[4] = {0, 0, 0, 0};
  for (int i = 0; i < blockParams.numBases; ++i) ++counts[static_cast<int>(seq[i])];
  EXPECT_EQ(counts[1], 0);
  EXPECT_EQ(counts[3], 0);
  EXPECT_GT(counts[0], 0);
  EXPECT_GT(counts[2], 0);
}

// Without T, the cumulative rows of the root draw and of F84 and HKY branches can add up to just
// below 1; a uniform of exactly 1 must still give a base that has probability.
TEST_F(MutationTest, AUniformOfOneNeverGivesABaseOfFrequencyZero) {
  blockParams.freq[0] = 0.33;
  blockParams.freq[1] = 0.56;
  blockParams.freq[2] = 0.11;
  blockParams.freq[3] = 0.0;
  blockParams.tstv = 2.0;
  int rowsBelowOne = 0;
  for (int theModel : {0, 1}) {
    SetModel(theModel);
    if (addFreq[2] < 1.0) ++rowsBelowOne;
    EXPECT_NE(BaseFromUniform(1.0, addFreq), 3) << "model " << theModel;
    for (double t : {0.01, 0.1, 0.3, 1.0, 3.0}) {
      double rows[16];
      SetMatrix(rows, t);
      for (int from = 0; from < 3; ++from) {
        if (rows[4 * from + 2] < 1.0) ++rowsBelowOne;
        EXPECT_NE(BaseFromUniform(1.0, rows + 4 * from), 3) << "model " << theModel << " t " << t;
      }
    }
  }
  EXPECT_GT(rowsBelowOne, 0) << "no row shows the rounding this test is about";
}

// The uniform that follows `draws` draws from `seed`.
double DrawAfter(std::uint32_t seed, int draws) {
  SetSeed(seed);
  for (int i = 0; i < draws; ++i) rndu();
  return rndu();
}

TEST_F(MutationTest, ZeroLengthBranchKeepsTheSequenceAndDrawsOncePerSite) {
  Configure(40);
  siteRates.assign(blockParams.numBases, 1.7);
  // A gamma rate of shape 1 is infinite for a uniform of exactly 0; on a branch of length 0 the
  // site must still keep its base.
  siteRates[3] = std::numeric_limits<double>::infinity();
  categories.assign(blockParams.numBases, 0);
  for (int i = 0; i < blockParams.numBases; ++i) categories[i] = static_cast<short>(i % 4);
  struct Case {
    int mode;
    int cats;
  };
  const Case cases[] = {{0, 1}, {1, 3}, {2, 1}, {3, 4}};
  for (int theModel = 0; theModel < 3; ++theModel) {
    SetModel(theModel);
    for (const Case &c : cases) {
      blockParams.rateHetero = c.mode;
      blockParams.numCats = c.cats;
      for (int k = 0; k < c.cats; ++k) blockParams.catRate[k] = 0.5 + k;
      Node *node = MakeNode(NodeKind::Coalescence, 0.0);
      SetSeed(5);
      RandomSequence(node->sequence.data());
      const std::string before = Letters(node);
      SetSeed(21);
      MutateSequence(node->sequence.data(), 0.0);
      EXPECT_EQ(Letters(node), before) << ModelNames[theModel] << ", mode " << c.mode;
      const double next = rndu();
      EXPECT_EQ(next, DrawAfter(21, blockParams.numBases))
          << ModelNames[theModel] << ", mode " << c.mode;
    }
  }
}

// The first base whose probability holds the uniform; a uniform of 0 or 1 never picks a base of
// probability 0, also when rounding leaves the row's total a hair below 1.
TEST(BaseFromUniform, PicksOnlyBasesWithProbability) {
  const double belowOne = 0.9999999999999999;
  const double noT[4] = {0.5, 0.5, belowOne, belowOne};
  const double shortT[4] = {0.25, 0.5, 0.75, belowOne};
  const double identityC[4] = {0.0, 1.0, 1.0, 1.0};
  const double identityT[4] = {0.0, 0.0, 0.0, 1.0};
  const double noA[4] = {0.0, 0.5, 0.5, 1.0};
  const double even[4] = {0.25, 0.5, 0.75, 1.0};
  struct Case {
    const double *row;
    double u;
    int base;
  };
  const Case cases[] = {
      {identityC, 0.0, 1}, {identityC, 1.0, 1},  {identityT, 0.0, 3}, {identityT, 1.0, 3},
      {noA, 0.0, 1},       {noA, 0.5, 1},        {noA, 0.75, 3},      {even, 0.0, 0},
      {even, 0.25, 0},     {even, 0.2500001, 1}, {even, 0.75, 2},     {even, 1.0, 3},
      {noT, 1.0, 2},       {noT, belowOne, 2},   {shortT, 1.0, 3},    {shortT, 0.7500001, 3},
  };
  for (const Case &c : cases) EXPECT_EQ(BaseFromUniform(c.u, c.row), c.base) << c.u;
}

TEST_F(MutationTest, UnknownRateModeLeavesTheSequenceAndTheStreamAlone) {
  Configure(20);
  blockParams.rateHetero = 4;
  Node *node = MakeNode(NodeKind::Coalescence, 0.0);
  SetLetters(node, "ACGTACGTACGTACGTACGT");
  SetSeed(8);
  MutateSequence(node->sequence.data(), 5.0);
  EXPECT_EQ(Letters(node), "ACGTACGTACGTACGTACGT");
  const double next = rndu();
  EXPECT_EQ(next, DrawAfter(8, 0));
}

// Sites whose rate is 0 must come through a very long branch unchanged; sites with a positive
// rate forget their base (3/4 of them change).
TEST_F(MutationTest, SiteRatesSelectTheSitesThatChange) {
  Configure(3000);
  struct Case {
    const char *what;
    int mode;
    int cats;
    double rates[4];
    // Whether site i has a positive rate.
    bool (*moves)(int i);
  };
  const Case cases[] = {
      {"codon position 1", 1, 3, {1, 0, 0}, [](int i) { return i % 3 == 0; }},
      {"codon position 2", 1, 3, {0, 1, 0}, [](int i) { return i % 3 == 1; }},
      {"codon position 3", 1, 3, {0, 0, 1}, [](int i) { return i % 3 == 2; }},
      {"discrete categories", 3, 4, {0, 2, 0, 1}, [](int i) { return i % 7 == 1 || i % 7 == 3; }},
      {"rate per site", 2, 1, {0}, [](int i) { return i % 5 == 0; }},
  };
  for (const Case &c : cases) {
    blockParams.rateHetero = c.mode;
    blockParams.numCats = c.cats;
    for (int k = 0; k < c.cats; ++k) blockParams.catRate[k] = c.rates[k];
    siteRates.assign(blockParams.numBases, 0.0);
    categories.assign(blockParams.numBases, 0);
    for (int i = 0; i < blockParams.numBases; ++i) {
      if (c.moves(i)) siteRates[i] = 1.0;
      // Sites i % 7 == 1 get category 1 (rate 2) and i % 7 == 3 category 3 (rate 1); all
      // others category 0 or 2 (rate 0).
      const int r = i % 7;
      categories[i] = static_cast<short>(r == 1 ? 1 : r == 3 ? 3 : (i % 2) * 2);
    }
    Node *node = MakeNode(NodeKind::Coalescence, 0.0);
    SetSeed(17);
    RandomSequence(node->sequence.data());
    const std::string before = Letters(node);
    MutateSequence(node->sequence.data(), 50.0);
    const std::string after = Letters(node);
    int moving = 0, changed = 0;
    for (int i = 0; i < blockParams.numBases; ++i) {
      if (c.moves(i)) {
        ++moving;
        changed += after[i] != before[i];
      } else {
        ASSERT_EQ(after[i], before[i]) << c.what << ", site " << i;
      }
    }
    // At saturation a site differs with probability 3/4: 4 binomial standard errors.
    EXPECT_NEAR(changed, 0.75 * moving, 4 * std::sqrt(moving * 0.75 * 0.25)) << c.what;
  }
}

// Under the one-parameter model a branch of length t leaves a site different with probability
// 3/4 (1 - exp(-4t/3)); each site must be drawn from the row of its own base for this to hold.
TEST_F(MutationTest, DifferencesAlongABranchMatchTheOneParameterModel) {
  Configure(100000);
  const double t = 0.3;
  const double p = 0.75 * (1 - std::exp(-4 * t / 3));
  Node *node = MakeNode(NodeKind::Coalescence, 0.0);
  SetSeed(29);
  RandomSequence(node->sequence.data());
  const std::string before = Letters(node);
  MutateSequence(node->sequence.data(), t);
  const std::string after = Letters(node);
  int changed = 0;
  for (int i = 0; i < blockParams.numBases; ++i) changed += after[i] != before[i];
  EXPECT_NEAR(changed, p * blockParams.numBases, 4 * std::sqrt(blockParams.numBases * p * (1 - p)));
}

// r (age 2) joins c and the sample d; c (age 1) joins the samples a and b:
//   r = (c, d), c = (a, b)
TEST_F(MutationTest, WalkWritesSamplesDepthFirstAndReturnsEveryNodeOnce) {
  Configure(6);
  blockParams.mutRate = 0.0;
  Node *a = MakeNode(NodeKind::Sample, 0.0), *b = MakeNode(NodeKind::Sample, 0.0),
       *d = MakeNode(NodeKind::Sample, 0.0);
  Node *c = MakeNode(NodeKind::Coalescence, 1.0, a, b);
  Node *r = MakeNode(NodeKind::Coalescence, 2.0, c, d);
  SetLetters(r, "GATTCA");
  int counter = 0;
  WalkAndWrite(r, &counter, capture);

  EXPECT_EQ(TestRecord().written.size(), 3u);
  EXPECT_EQ(ReadAll(capture), "001.1    GATTCA\n001.2    GATTCA\n001.3    GATTCA\n");
  EXPECT_EQ(a->name, "001.1");
  EXPECT_EQ(b->name, "001.2");
  EXPECT_EQ(d->name, "001.3");
  // The pool hands back the returned nodes last-in first-out: d, c, b, a, and nothing else.
  for (Node *expected : {d, c, b, a}) EXPECT_EQ(FirstNodePop(), expected);
  ExpectPoolEmpty();
}

// A walk lends sequences only while they are read: down a balanced tree of 32 samples (5 levels)
// it needs the buffers of one path from the root, not one per node, and a second replicate on
// the same nodes needs no new buffer at all. Every sample still gets the root's sequence.
TEST_F(MutationTest, WalkHoldsTheSequencesOfOnePathOnly) {
  Configure(500);
  blockParams.mutRate = 0.0;
  std::vector<Node *> level;
  for (int i = 0; i < 32; ++i) level.push_back(MakeNode(NodeKind::Sample, 0.0));
  for (double age = 1.0; level.size() > 1; age += 1.0) {
    std::vector<Node *> above;
    for (std::size_t i = 0; i < level.size(); i += 2) {
      above.push_back(MakeNode(NodeKind::Coalescence, age, level[i], level[i + 1]));
    }
    level = above;
  }
  Node *root = level[0];
  for (Node &node : nodes) {
    if (&node != root) node.sequence.clear();  // as the genealogy leaves them
  }
  SetLetters(root, std::string(500, 'G'));
  std::string expected;
  for (int i = 1; i <= 32; ++i) {
    std::string label = "001." + std::to_string(i);
    expected += label + std::string(9 - label.size(), ' ') + std::string(500, 'G') + "\n";
  }
  const long before = SequencesAllocated();
  for (int replicate = 0; replicate < 2; ++replicate) {
    int counter = 0;
    std::rewind(capture);
    WalkAndWrite(root, &counter, capture);
    EXPECT_EQ(ReadAll(capture), expected) << "replicate " << replicate;
    EXPECT_LE(SequencesAllocated() - before, 6) << "replicate " << replicate;
  }
}

// r (age 3) = (p, s); s (age 2) = (q, t); p and q (age 1) are a recombination pair whose common
// child is the sample x. p is reached first (from r), q second (from s):
//   r -- p ==== q -- s -- r
//         \    /
//           x          and t under s
TEST_F(MutationTest, WalkOverARecombinationPairHandlesTheChildOnce) {
  Configure(8);
  blockParams.mutRate = 0.0;
  Node *x = MakeNode(NodeKind::Sample, 0.0), *t = MakeNode(NodeKind::Sample, 0.0);
  Node *p = MakeNode(NodeKind::Recombination, 1.0, x),
       *q = MakeNode(NodeKind::Recombination, 1.0, x);
  p->desc2 = q;
  q->desc2 = p;
  p->breakpoint = 3;
  SetMaterial(p, 0, 3);
  SetMaterial(q, 3, 8);
  Node *s = MakeNode(NodeKind::Coalescence, 2.0, q, t);
  Node *r = MakeNode(NodeKind::Coalescence, 3.0, p, s);
  SetLetters(r, "ACGTTGCA");
  int counter = 0;
  WalkAndWrite(r, &counter, capture);

  // x is written when q, the second node of the pair, is reached; then t.
  EXPECT_EQ(ReadAll(capture), "001.1    ACGTTGCA\n001.2    ACGTTGCA\n");
  EXPECT_EQ(x->name, "001.1");
  EXPECT_EQ(t->name, "001.2");
  EXPECT_EQ(p->type, NodeKind::RecombinationReached);
  EXPECT_EQ(q->type, NodeKind::Recombination);
  // Returned in the order p, x (both by q), q, t (by s), s (by r); p only once.
  for (Node *expected : {s, t, q, x, p}) EXPECT_EQ(FirstNodePop(), expected);
  ExpectPoolEmpty();
}

// The common child of one pair is itself a recombination node, reached first in its own pair:
// it is returned to the pool by the second node of its own pair, never by the pair above it.
//   r (4) = (p, s); s (3) = (q, u); u (1.5) = (z, t)
//   p, q (2): pair above y;  y, z (1): pair above the sample x
TEST_F(MutationTest, ChildOfAPairThatIsItselfAPairNodeIsReturnedOnce) {
  Configure(6);
  blockParams.mutRate = 0.0;
  Node *x = MakeNode(NodeKind::Sample, 0.0), *t = MakeNode(NodeKind::Sample, 0.0);
  Node *y = MakeNode(NodeKind::Recombination, 1.0, x),
       *z = MakeNode(NodeKind::Recombination, 1.0, x);
  y->desc2 = z;
  z->desc2 = y;
  y->breakpoint = 2;
  Node *p = MakeNode(NodeKind::Recombination, 2.0, y),
       *q = MakeNode(NodeKind::Recombination, 2.0, y);
  p->desc2 = q;
  q->desc2 = p;
  p->breakpoint = 4;
  Node *u = MakeNode(NodeKind::Coalescence, 1.5, z, t);
  Node *s = MakeNode(NodeKind::Coalescence, 3.0, q, u);
  Node *r = MakeNode(NodeKind::Coalescence, 4.0, p, s);
  SetLetters(r, "TTGACC");
  int counter = 0;
  WalkAndWrite(r, &counter, capture);

  EXPECT_EQ(ReadAll(capture), "001.1    TTGACC\n001.2    TTGACC\n");
  EXPECT_EQ(x->name, "001.1");
  EXPECT_EQ(t->name, "001.2");
  for (Node *firstReached : {p, y}) EXPECT_EQ(firstReached->type, NodeKind::RecombinationReached);
  for (Node *secondReached : {q, z}) EXPECT_EQ(secondReached->type, NodeKind::Recombination);
  // Returned in the order p (by q), q (by s), y and x (by z), z (by u), t, u (by s), s (by r).
  for (Node *expected : {s, u, t, z, x, y, q, p}) EXPECT_EQ(FirstNodePop(), expected);
  ExpectPoolEmpty();
}

// In a serial replicate the walk writes nothing: it hands every node but the root to the
// sampler in walk order (here with samples from the present, where the sampler only numbers
// them), a recombination child once, after both nodes of its pair.
TEST_F(MutationTest, SerialWalkNumbersEveryNodeButTheRootInWalkOrder) {
  Configure(8);
  blockParams.mutRate = 0.0;
  ClassicBC = 0;
  blockParams.StartAt = 0;
  Node *x = MakeNode(NodeKind::Sample, 0.0), *t = MakeNode(NodeKind::Sample, 0.0);
  Node *p = MakeNode(NodeKind::Recombination, 1.0, x),
       *q = MakeNode(NodeKind::Recombination, 1.0, x);
  p->desc2 = q;
  q->desc2 = p;
  p->breakpoint = 3;
  Node *s = MakeNode(NodeKind::Coalescence, 2.0, q, t);
  Node *r = MakeNode(NodeKind::Coalescence, 3.0, p, s);
  for (Node *node : {x, t, p, q, s, r}) node->period = 2;
  r->name = "000.0";
  int counter = 0;
  WalkAndWrite(r, &counter, capture);
  EXPECT_EQ(counter, 5);
  EXPECT_TRUE(TestRecord().written.empty());
  EXPECT_EQ(ReadAll(capture), "");
  const std::pair<Node *, const char *> labels[] = {{p, "002.1"}, {s, "002.2"}, {q, "002.3"},
                                                    {x, "002.4"}, {t, "002.5"}, {r, "000.0"}};
  for (const auto &[node, label] : labels) EXPECT_EQ(node->name, label);
}

// The child of a pair takes the sites of the node reached second where that node carries
// material, and the first-reached node's everywhere else: the record's edges (and, where the
// child carries nothing, the fill edges that ancestral sequences are written through) say so.
// 70 sites: the material crosses the boundary of a 64-site word.
TEST_F(MutationTest, RecombinantChildTakesEachSiteFromTheParentCarryingIt) {
  struct Case {
    const char *what;
    int secondFrom, secondTo;  // material of the node reached second
    int firstFrom, firstTo;    // material of the node reached first
    int expectSecondFrom, expectSecondTo;
  };
  const Case cases[] = {
      {"second carries the right part", 3, 70, 0, 3, 3, 70},
      {"second carries the left part", 0, 66, 66, 70, 0, 66},
      {"sites neither carries", 3, 60, 0, 3, 3, 60},
      {"second carries nothing", 0, 0, 0, 70, 0, 0},
  };
  for (const Case &c : cases) {
    Configure(70);
    blockParams.mutRate = 0.0;
    Node *child = MakeNode(NodeKind::Sample, 0.0);
    Node *firstReached = MakeNode(NodeKind::Recombination, 0.0, child),
         *second = MakeNode(NodeKind::Recombination, 0.0, child);
    firstReached->desc2 = second;
    second->desc2 = firstReached;
    SetMaterial(second, c.secondFrom, c.secondTo);
    SetMaterial(firstReached, c.firstFrom, c.firstTo);
    Material carried;
    UniteMaterial(second->ancestral, firstReached->ancestral, &carried);
    child->ancestral = carried;
    SetLetters(second, std::string(70, 'C'));
    Record &record = TestRecord();
    StartWalkRecord(record, second, true);
    const int firstId = AddRecordNode(record, firstReached);
    int counter = 0;
    // The walk comes to the first node, which waits, then to the second, which goes on.
    Mutate(firstReached, firstId, &counter, record);
    EXPECT_EQ(firstReached->type, NodeKind::RecombinationReached);
    Mutate(second, 0, &counter, record);
    ASSERT_EQ(record.nodes.size(), 3u) << c.what;
    EXPECT_EQ(record.nodes[0].child1, 2) << c.what;
    EXPECT_EQ(record.nodes[0].partner, firstId) << c.what;
    EXPECT_EQ(record.nodes[1].partner, 0) << c.what;
    std::string from(70, '-');
    for (const std::vector<RecordEdge> *edges : {&record.edges, &record.fillEdges}) {
      for (const RecordEdge &edge : *edges) {
        ASSERT_EQ(edge.child, 2) << c.what;
        for (int s = edge.left; s < edge.right; ++s) {
          EXPECT_EQ(from[s], '-') << c.what << ": site " << s << " has two parents";
          from[s] = edge.parent == firstId ? 'F' : edge.parent == 0 ? 'S' : '?';
        }
      }
    }
    std::string expected(70, 'F');
    for (int i = c.expectSecondFrom; i < c.expectSecondTo; ++i) expected[i] = 'S';
    EXPECT_EQ(from, expected) << c.what;
    EXPECT_EQ(record.written.size(), 1u) << c.what;
  }
}

// The four rate modes, with rates that leave no site at rate 0.
struct RateMode {
  const char *name;
  int mode;
  int cats;
};
const RateMode kRateModes[] = {
    {"no rates", 0, 1}, {"codon rates", 1, 3}, {"gamma per site", 2, 1}, {"discrete gamma", 3, 4}};

void UseRateMode(const RateMode &m) {
  blockParams.rateHetero = m.mode;
  blockParams.numCats = m.cats;
  for (int k = 0; k < m.cats; ++k) blockParams.catRate[k] = 0.5 + 0.7 * k;
  siteRates.assign(blockParams.numBases, 0.0);
  categories.assign(blockParams.numBases, 0);
  for (int i = 0; i < blockParams.numBases; ++i) {
    siteRates[i] = 0.5 + 0.25 * (i % 7);
    categories[i] = static_cast<short>(i % m.cats);
  }
}

void UseUnevenModel(int theModel) {
  const double f[4] = {0.1, 0.2, 0.3, 0.4};
  const double rates[6] = {0.5, 3.0, 0.8, 1.2, 4.0, 1.0};
  for (int i = 0; i < 4; ++i) blockParams.freq[i] = f[i];
  for (int i = 0; i < 6; ++i) blockParams.Rmat[i] = rates[i];
  blockParams.tstv = 3.0;
  SetModel(theModel);
}

// Branches far below a change per site (here at most 3e-9 times a rate of 2.5): every sample
// keeps the root's sequence under every model and rate mode. REV takes such branches as no
// change at all; F84 and HKY change a site with probability about 1e-8, so 4 samples of 400
// sites show none.
//   r (age 3) = (c, d), c (age 2) = (a, e), e (age 1) = (b, f); a, b, d, f samples
TEST_F(MutationTest, ShortBranchesKeepTheRootSequenceUnderEveryModelAndRateMode) {
  for (int theModel = 0; theModel < 3; ++theModel) {
    for (const RateMode &m : kRateModes) {
      Configure(400);
      UseUnevenModel(theModel);
      UseRateMode(m);
      blockParams.mutRate = 1e-9;
      nodes.clear();
      Node *a = MakeNode(NodeKind::Sample, 0.0), *b = MakeNode(NodeKind::Sample, 0.0),
           *d = MakeNode(NodeKind::Sample, 0.0);
      Node *f = MakeNode(NodeKind::Sample, 0.0);
      Node *e = MakeNode(NodeKind::Coalescence, 1.0, b, f);
      Node *c = MakeNode(NodeKind::Coalescence, 2.0, a, e);
      Node *r = MakeNode(NodeKind::Coalescence, 3.0, c, d);
      SetSeed(3);
      RandomSequence(r->sequence.data());
      const std::string root = Letters(r);
      int counter = 0;
      WalkAndWrite(r, &counter, capture);
      std::string expected;
      for (int i = 1; i <= 4; ++i) expected += "001." + std::to_string(i) + "    " + root + "\n";
      EXPECT_EQ(ReadAll(capture), expected) << ModelNames[theModel] << ", " << m.name;
    }
  }
}

// A branch far beyond saturation forgets its start: sites that all began as A end with the
// equilibrium frequencies (0.1, 0.2, 0.3, 0.4), under every model and rate mode.
TEST_F(MutationTest, LongBranchesReachTheBaseFrequencies) {
  const double expected[4] = {0.1, 0.2, 0.3, 0.4};
  for (int theModel = 0; theModel < 3; ++theModel) {
    for (const RateMode &m : kRateModes) {
      Configure(20000);
      UseUnevenModel(theModel);
      UseRateMode(m);
      Node *node = MakeNode(NodeKind::Coalescence, 0.0);
      SetLetters(node, std::string(blockParams.numBases, 'A'));
      SetSeed(41);
      MutateSequence(node->sequence.data(), 40.0);
      int counts[4] = {0, 0, 0, 0};
      for (int i = 0; i < blockParams.numBases; ++i) ++counts[static_cast<int>(node->sequence[i])];
      for (int base = 0; base < 4; ++base) {
        // Binomial count: 4 standard errors of n p.
        const double p = expected[base];
        EXPECT_NEAR(counts[base], p * blockParams.numBases,
                    4 * std::sqrt(blockParams.numBases * p * (1 - p)))
            << ModelNames[theModel] << ", " << m.name << ", base " << nucleotides[base];
      }
    }
  }
}

// The serial links sit beside the nodes and only serial replicates read them: the walks of a
// classic replicate, per site and over marginal trees, over both genealogies, leave them alone,
// so a large classic run carries none.
TEST(SerialLinks, ClassicWalksNeverTouchThem) {
  const DrawnGenealogy cases[] = {
      {"smaller genealogy", false, 12, 400, 8.0},
      {"full network", true, 12, 400, 8.0},
  };
  for (const DrawnGenealogy &d : cases) {
    std::vector<SerialLinks>().swap(serialLinks);
    Record record;
    DrawAndWalk(d, 5, record);
    EXPECT_GT(NodesAllocated(), 2 * d.samples) << d.what;
    EXPECT_TRUE(serialLinks.empty()) << d.what;
  }
  ReleaseNodePool();
}

// A node that goes hands its entry back: the next node made takes it, with links of none, so the
// table holds as many entries as nodes live at once.
TEST(SerialLinks, EntriesOfNodesThatGoAreTakenAgainEmpty) {
  std::uint32_t at = 0;
  {
    Node gone;
    SerialOf(&gone).ancestor1 = &gone;
    SerialOf(&gone).slimBuild = 7;
    at = gone.links.at;
  }
  Node next;
  EXPECT_EQ(next.links.at, at);
  EXPECT_EQ(SerialOf(&next).ancestor1, nullptr);
  EXPECT_EQ(SerialOf(&next).slimBuild, 0u);
}

// A copy of a node gets links of its own, and assigning a node keeps the links it has.
TEST(SerialLinks, CopiedNodesHaveLinksOfTheirOwn) {
  std::deque<Node> nodes(2);
  Node *a = &nodes[0];
  Node *b = &nodes[1];
  SerialOf(a).ancestor1 = b;
  Node copy = *a;
  EXPECT_EQ(SerialOf(&copy).ancestor1, nullptr);
  SerialOf(&copy).queueNext = a;
  *b = copy;
  EXPECT_EQ(SerialOf(b).queueNext, nullptr);
  EXPECT_EQ(SerialOf(a).ancestor1, b);
  EXPECT_EQ(SerialOf(a).queueNext, nullptr);
}

}  // namespace
}  // namespace coalweave
