#include "genealogy/treewriter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "coalescent/const.hpp"
#include "evolution/marginal.hpp"
#include "evolution/mutation.hpp"
#include "evolution/siterates.hpp"
#include "genealogy/slimtree.hpp"
#include "genealogy_fixture.hpp"
#include "livelist.hpp"
#include "mathfuncs/random.hpp"
#include "params/reader.hpp"
#include "walkrecord.hpp"

namespace coalweave {
namespace {

using fixture::Written;

std::string Tree(Node *root) {
  return Written([root](std::FILE *f) { PrintNetworkOrTree(f, root, root->time); });
}

class TreeWriter : public testing::Test {
 protected:
  void SetUp() override {
    ResetSlimTree();
    ClassicBC = 1;
  }
  void TearDown() override {
    ResetSlimTree();
    ClassicBC = 1;
  }
  // Builds the slim tree and its ancestor links as a classic replicate does.
  void Slim(Node *root, int samples) {
    slimIDs = samples;
    SerialOf(root).ancestor1 = nullptr;
    FixSlimAncestors(BuildSlimTree(root));
  }
  fixture::Genealogy g;
};

// Three samples, the second and third joined at 0.3:
//   R (1.0)
//   +-- 001.1
//   +-- X (0.3)
//       +-- 001.2
//       +-- 001.3
TEST_F(TreeWriter, TreeOfThreeSamples) {
  Node *x = g.Coal(g.Tip(0, 1, 1, "001.2"), g.Tip(0, 1, 1, "001.3"), 0.3);
  Node *r = g.Coal(g.Tip(0, 1, 1, "001.1"), x, 1.0);
  Slim(r, 3);
  EXPECT_EQ(Tree(r), "(001.1:1.000000,(001.2:0.300000,001.3:0.300000):0.700000);\n");
}

TEST_F(TreeWriter, RecombinationNodeWrittenTwiceAndItsSubtreeOnce) {
  fixture::PairGenealogy pg;
  Slim(pg.r, 2);
  EXPECT_EQ(Tree(pg.r),
            "((~000.2:0.300000,001.1:0.500000):0.500000,(001.2:0.200000,~000.2#5:0):0.800000);\n");
}

TEST_F(TreeWriter, SampledRecombinationNodes) {
  struct Case {
    bool breakpointNodeSampled;
    bool otherNodeSampled;
    const char *line;
  } cases[] = {
      // The node with the breakpoint loses its "~" in both places.
      {true, false,
       "((000.2:0.300000,001.1:0.500000):0.500000,(001.2:0.200000,000.2#5:0):0.800000);\n"},
      // The other node is written by name, as a leaf of length zero beside its group.
      {false, true,
       "((~000.2:0.300000,001.1:0.500000):0.500000,(000.4:0,(001.2:0.200000,~000.2#5:0):0):"
       "0.800000);\n"},
  };
  for (const Case &c : cases) {
    fixture::PairGenealogy pg;
    Slim(pg.r, 2);
    pg.l->sampled = c.breakpointNodeSampled;
    pg.rr->sampled = c.otherNodeSampled;
    EXPECT_EQ(Tree(pg.r), c.line);
  }
}

// The same network when the walk reached the node without the breakpoint first: the text does
// not depend on which node of the pair is RecombinationReached.
TEST_F(TreeWriter, PairMarkDoesNotChangeTheText) {
  fixture::Genealogy h;
  Node *t1 = h.Tip(0, 1, 1, "001.1");
  Node *t2 = h.Tip(0, 1, 1, "001.2");
  Node *l, *rr;
  h.Pair(t2, 0.2, 5, &l, &rr, false);
  Node *r = h.Coal(h.Coal(l, t1, 0.5), rr, 1.0);
  Slim(r, 2);
  EXPECT_EQ(Tree(r),
            "((~000.2:0.300000,001.1:0.500000):0.500000,(001.2:0.200000,~000.2#5:0):0.800000);\n");
}

// Serial trees: a sampled internal node S (age 1.0) with children A and B under a root of
// age 2.0, the other root child C:
//   R (2.0)
//   +-- S (1.0, sampled)
//   |   +-- A
//   |   +-- B (sampled or not)
//   +-- C
TEST_F(TreeWriter, SampledInternalNode) {
  struct Case {
    int bSampled;
    const char *line;
  } cases[] = {
      {1, "((001.2:0,(000.0:0.500000,000.1:0.500000):0):0.500000,000.3:1.000000);\n"},
      {0, "((001.1:0,000.0:0.500000):0.500000,000.2:1.000000);\n"},
  };
  for (const Case &c : cases) {
    ResetSlimTree();
    ClassicBC = 0;
    fixture::Genealogy h;
    Node *s = h.Coal(h.Tip(0, 1, 0), h.Tip(0, c.bSampled, 0), 1.0, 1, 1);
    Node *r = h.Coal(s, h.Tip(0, 1, 0), 2.0, 0, 2);
    Slim(r, 0);
    EXPECT_EQ(Tree(r), c.line);
  }
}

// A root with one retained child: that child's text alone, measured to the root whether its
// ancestor link is empty or left over from an earlier replicate.
TEST_F(TreeWriter, RootWithOneChild) {
  Node *top = g.Coal(g.Tip(0, 1, 1, "001.1"), g.Tip(0, 1, 1, "001.2"), 0.5);
  Node *r = g.Tip(2.0, 0, 0, "000.0");
  slimIDs = 2;
  SerialOf(r).slimChild1 = BuildSlimTree(top);
  FixSlimAncestors(top);
  Node *stale = g.Tip(1.0, 0, 0);
  for (Node *link : {static_cast<Node *>(nullptr), stale}) {
    SerialOf(top).ancestor1 = link;
    EXPECT_EQ(Tree(r), "(001.1:0.250000,001.2:0.250000):0.750000;\n");
  }
  // Below the top, nodes are measured to their own ancestors.
  SerialOf(SerialOf(top).slimChild1).ancestor1 = stale;
  EXPECT_EQ(Tree(r), "(001.1:0.500000,001.2:0.250000):0.750000;\n");
}

TEST_F(TreeWriter, RootWithoutChildWritesNothing) {
  Node *r = g.Tip(1.0, 0, 0, "000.0");
  EXPECT_EQ(Tree(r), "");
}

// Exactly zero is ":0"; a positive length below half a millionth still has six decimals; a root
// of age 0 gives ":0" everywhere.
TEST_F(TreeWriter, ZeroAndTinyBranches) {
  struct Case {
    double tipAge;
    double innerAge;
    double rootAge;
    const char *line;
  } cases[] = {
      {0.0, 0.3, 1.0, "(001.1:1.000000,(001.2:0.300000,001.3:0.300000):0.700000);\n"},
      {0.3, 0.3, 1.0, "(001.1:0.700000,(001.2:0,001.3:0):0.700000);\n"},
      {0.0, 4e-7, 1.0, "(001.1:1.000000,(001.2:0.000000,001.3:0.000000):1.000000);\n"},
      {0.0, 0.0, 0.0, "(001.1:0,(001.2:0,001.3:0):0);\n"},
  };
  for (const Case &c : cases) {
    fixture::Genealogy h;
    Node *x = h.Coal(h.Tip(c.tipAge, 1, 1, "001.2"), h.Tip(c.tipAge, 1, 1, "001.3"), c.innerAge);
    Node *r = h.Coal(h.Tip(c.tipAge, 1, 1, "001.1"), x, c.rootAge);
    Slim(r, 3);
    EXPECT_EQ(Tree(r), c.line) << "inner age " << c.innerAge;
  }
}

TEST_F(TreeWriter, NegativeBranchIsReportedAndWritten) {
  Node *x = g.Coal(g.Tip(0, 1, 1, "001.2"), g.Tip(0, 1, 1, "001.3"), 0.3);
  Node *r = g.Coal(g.Tip(0, 1, 1, "001.1"), x, 1.0);
  Slim(r, 3);
  x->time = 1.5;  // older than its ancestor
  testing::internal::CaptureStderr();
  std::string line = Tree(r);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "negative branch length:000.3\n");
  EXPECT_EQ(line, "(001.1:1.000000,(001.2:1.500000,001.3:1.500000):-0.500000);\n");
}

}  // namespace
}  // namespace coalweave

namespace coalweave {
namespace {

// Branch lengths are written as "%f" writes them, whatever shortcut the writer takes: random
// values over the range of scaled lengths and beyond, values next to rounding ties, and the
// ends of the range.
TEST(AppendFixed, WritesWhatPrintfWrites) {
  std::vector<double> values = {0.0,  1.0,       0.5,     0.0000005, 0.0000015,   0.0000025,
                                1e-7, 0.9999995, 999.999, 1000.0,    1234.5678,   -0.25,
                                1e20, 0.1234565, 0.125,   2.5e-7,    7.4999999e-7};
  SetSeed(3);
  for (int i = 0; i < 200000; ++i) values.push_back(rndu());
  for (int i = 0; i < 20000; ++i) values.push_back((std::floor(rndu() * 1e6) + 0.5) / 1e6);
  for (int i = 0; i < 20000; ++i) values.push_back(rndu() * 2000.0);
  // Lengths in generations: every magnitude up to 2^31, values next to rounding ties there, and
  // exact ties (odd multiples of 1/128 are half-millionths), which "%f" rounds to even.
  for (int i = 0; i < 50000; ++i) values.push_back(std::ldexp(rndu(), DrawIndex(32)));
  for (int i = 0; i < 20000; ++i) {
    values.push_back((std::floor(rndu() * 1e14) + 0.5) / 1e6);
    values.push_back(std::floor(rndu() * 1e8) + (2 * DrawIndex(64) + 1) / 128.0);
  }
  for (const double v : {999999999.9999995, 999999999.999999, 1e9, 1e9 + 0.5, 123456789.0078125,
                         4503599627.370496, 1000.0000005, 0.0078125, 0.0234375}) {
    values.push_back(v);
  }
  for (const double v : values) {
    std::string text;
    AppendFixed(text, v);
    char expected[128];
    std::snprintf(expected, sizeof expected, "%f", v);
    ASSERT_EQ(text, expected) << "value " << v;
  }
}

}  // namespace
}  // namespace coalweave

namespace coalweave {
namespace {

std::string RecordLine(Node *root, int firstNumber) {
  const Record record = fixture::RecordOf(root);
  std::string line;
  AppendRecordNetwork(line, record, firstNumber);
  return line;
}

// The line read off the record, on hand-built genealogies. BuildSlimTree numbers the internal
// nodes after their subtrees and expands a pair's child below whichever node of the pair comes
// first, which need not be the node that writes the child.
TEST(RecordNetwork, HandBuiltGenealogies) {
  struct Case {
    const char *name;
    int firstNumber;
    std::string line;
    Node *(*build)(fixture::Genealogy &);
  } cases[] = {
      // R (1.0) over 001.1 and X (0.3) over 001.2 and 001.3.
      {"three samples", 3, "(001.1:1.000000,(001.2:0.300000,001.3:0.300000):0.700000);\n",
       [](fixture::Genealogy &g) {
         Node *x = g.Coal(g.Tip(0, 1, 1, "001.2"), g.Tip(0, 1, 1, "001.3"), 0.3);
         return g.Coal(g.Tip(0, 1, 1, "001.1"), x, 1.0);
       }},
      // Every age 0: every branch ":0".
      {"root of age 0", 3, "(001.1:0,(001.2:0,001.3:0):0);\n",
       [](fixture::Genealogy &g) {
         Node *x = g.Coal(g.Tip(0, 1, 1, "001.2"), g.Tip(0, 1, 1, "001.3"), 0.0);
         return g.Coal(g.Tip(0, 1, 1, "001.1"), x, 0.0);
       }},
      // The pair of genealogy_fixture.hpp: L (breakpoint 5) comes first, under C, and is 000.2;
      // its partner writes the child.
      {"breakpoint node first", 2,
       "((~000.2:0.300000,001.1:0.500000):0.500000,(001.2:0.200000,~000.2#5:0):0.800000);\n",
       [](fixture::Genealogy &g) {
         Node *l, *rr;
         g.Pair(g.Tip(0, 1, 1, "001.2"), 0.2, 5, &l, &rr);
         return g.Coal(g.Coal(l, g.Tip(0, 1, 1, "001.1"), 0.5), rr, 1.0);
       }},
      // R (1.0) over C (0.5) and L; C over Rr and 001.1. Rr comes first and is 000.2, C 000.3,
      // L 000.4, R 000.5.
      {"other node first", 2,
       "(((001.2:0.200000,~000.4#5:0):0.300000,001.1:0.500000):0.500000,~000.4:0.800000);\n",
       [](fixture::Genealogy &g) {
         Node *l, *rr;
         g.Pair(g.Tip(0, 1, 1, "001.2"), 0.2, 5, &l, &rr, false);
         return g.Coal(g.Coal(rr, g.Tip(0, 1, 1, "001.1"), 0.5), l, 1.0);
       }},
      // The pair (0.2, breakpoint 7) lies above X (0.1) over 001.2 and 001.3; L comes first, so
      // X is 000.3 and L 000.4 (C is 000.5, Rr 000.6). X is measured to L.
      {"numbered subtree below the pair", 3,
       "((~000.4:0.300000,001.1:0.500000):0.500000,((001.2:0.100000,001.3:0.100000):0.100000,"
       "~000.4#7:0):0.800000);\n",
       [](fixture::Genealogy &g) {
         Node *x = g.Coal(g.Tip(0, 1, 1, "001.2"), g.Tip(0, 1, 1, "001.3"), 0.1);
         Node *l, *rr;
         g.Pair(x, 0.2, 7, &l, &rr);
         return g.Coal(g.Coal(l, g.Tip(0, 1, 1, "001.1"), 0.5), rr, 1.0);
       }},
      // A lineage that recombined twice: the inner pair Li/Ri (0.2, breakpoint 4) above 001.1,
      // the outer pair Lo/Ro (0.6, breakpoint 9) above Ri; C (0.8) over Ro and Li, D (0.9) over
      // C and Lo, R (1.0) over D and 001.2. Ro comes first and expands Ri, which expands 001.1:
      // Ri is 000.2, Ro 000.3, Li 000.4, C 000.5, Lo 000.6, D 000.7.
      {"nested pairs", 2,
       "(((((001.1:0.200000,~000.4#4:0):0.400000,~000.6#9:0):0.200000,~000.4:0.600000):0.100000,"
       "~000.6:0.300000):0.100000,001.2:1.000000);\n",
       [](fixture::Genealogy &g) {
         Node *li, *ri, *lo, *ro;
         g.Pair(g.Tip(0, 1, 1, "001.1"), 0.2, 4, &li, &ri, false);
         g.Pair(ri, 0.6, 9, &lo, &ro, false);
         Node *d = g.Coal(g.Coal(ro, li, 0.8), lo, 0.9);
         return g.Coal(d, g.Tip(0, 1, 1, "001.2"), 1.0);
       }},
  };
  for (const Case &c : cases) {
    fixture::Genealogy g;
    EXPECT_EQ(RecordLine(c.build(g), c.firstNumber), c.line) << c.name;
  }
}

// A branch length within a millionth of a rounding tie, and a negative one, go to the library;
// the rest of the line goes on after them. The negative one is reported with the node's label.
TEST(RecordNetwork, LengthsLeftToTheLibrary) {
  // Both 0.9999995 and 1 - 0.9999995 lie within a millionth of a tie.
  const double age = 0.9999995;
  auto printed = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", value);
    return std::string(text);
  };
  fixture::Genealogy g;
  Node *x = g.Coal(g.Tip(0, 1, 1, "001.2"), g.Tip(0, 1, 1, "001.3"), age);
  Node *r = g.Coal(g.Tip(0, 1, 1, "001.1"), x, 1.0);
  EXPECT_EQ(RecordLine(r, 3), "(001.1:1.000000,(001.2:" + printed(age) + ",001.3:" + printed(age) +
                                  "):" + printed(1.0 - age) + ");\n");
  x->time = 1.5;  // older than its ancestor
  testing::internal::CaptureStderr();
  const std::string line = RecordLine(r, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "negative branch length:000.3\n");
  EXPECT_EQ(line, "(001.1:1.000000,(001.2:1.500000,001.3:1.500000):-0.500000);\n");
}

TEST(RecordNetwork, RootWithoutChildrenWritesNothing) {
  fixture::Genealogy g;
  std::string line = "kept";
  AppendRecordNetwork(line, fixture::RecordOf(g.Tip(0, 1, 1, "001.1")), 1);
  EXPECT_EQ(line, "kept");
}

TEST(RecordNetwork, WrittenToAFileRootWithoutChildrenWritesNothing) {
  fixture::Genealogy g;
  std::string buffer = "stale";
  std::size_t length = 1;
  const std::string file = fixture::Written([&](std::FILE *f) {
    length = WriteRecordNetwork(f, buffer, fixture::RecordOf(g.Tip(0, 1, 1, "001.1")), 1);
  });
  EXPECT_EQ(file, "");
  EXPECT_EQ(length, 0u);
}

class RecordNetworkDrawn : public testing_engine::EngineTest {};

// A genealogy whose line is a few megabytes leaves for its file in several chunks: the file holds
// the whole line, as built in one string, and a second replicate through the same buffer again.
TEST_F(RecordNetworkDrawn, WrittenInChunksAsTheWholeLine) {
  RestackAllNodes();
  fullNetwork = false;
  blockParams.numBases = 100;
  blockParams.mutRate = 1e-5;
  SetSeed(7);
  testing_engine::MakeSample(100000);
  Period period;
  period.N = 1000;
  period.recRate = 4e-5;
  ASSERT_EQ(ConstRoutine(genealogy, period), RegimeEnd::AllCoalesced);
  Record record;
  WalkDrawnGenealogy(record);
  std::string line;
  AppendRecordNetwork(line, record, static_cast<int>(record.written.size()));
  ASSERT_GT(line.size(), std::size_t{5} << 19) << "the line spans several chunks";
  ASSERT_NE(line.find('#'), std::string::npos) << "the genealogy holds recombination pairs";
  std::string buffer;
  for (int replicate = 0; replicate < 2; ++replicate) {
    std::size_t length = 0;
    const std::string file = fixture::Written([&](std::FILE *f) {
      length = WriteRecordNetwork(f, buffer, record, static_cast<int>(record.written.size()));
    });
    EXPECT_EQ(length, line.size());
    EXPECT_TRUE(file == line) << "the file differs from the line at "
                              << std::mismatch(file.begin(), file.end(), line.begin()).first -
                                     file.begin();
    EXPECT_LE(buffer.capacity(), std::size_t{1} << 20) << "the buffer holds a chunk, not the line";
  }
}

// Genealogies drawn by the constant-size regime with recombination, in the smaller genealogy and
// the full network, walked as a classic replicate walks them: the line read off the record is
// the line that the slim tree built on the genealogy's nodes gives.
TEST_F(RecordNetworkDrawn, MatchesTheSlimTree) {
  int pairs = 0;
  for (const bool full : {false, true}) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
      SCOPED_TRACE(testing::Message() << (full ? "full network" : "smaller") << " seed " << seed);
      RestackAllNodes();
      fullNetwork = full;
      blockParams.numBases = 200;
      blockParams.mutRate = 1e-5;
      SetSeed(seed);
      testing_engine::MakeSample(9);
      Period period;
      period.N = 1000;
      period.recRate = full ? 2e-6 : 2e-5;
      ASSERT_EQ(ConstRoutine(genealogy, period), RegimeEnd::AllCoalesced);
      Record record;
      Node *root = WalkDrawnGenealogy(record);
      std::string line;
      AppendRecordNetwork(line, record, static_cast<int>(record.written.size()));

      ResetSlimTree();
      slimIDs = static_cast<int>(record.written.size());
      SerialOf(root).ancestor1 = nullptr;
      FixSlimAncestors(BuildSlimTree(root));
      EXPECT_EQ(line, fixture::Written(
                          [root](std::FILE *f) { PrintNetworkOrTree(f, root, root->time); }));
      pairs += static_cast<int>(std::count(line.begin(), line.end(), '#'));
    }
  }
  EXPECT_GT(pairs, 20) << "the drawn genealogies hold recombination pairs";
}

}  // namespace
}  // namespace coalweave
