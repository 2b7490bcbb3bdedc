// The walk along marginal trees on a hand-built smaller genealogy, and the exact draws of one
// piece.
#include "evolution/marginal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "coalescent/nodepool.hpp"
#include "evolution/classic.hpp"
#include "evolution/mutation.hpp"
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

class MarginalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetParams();
    EmptyNodePool();
    ClassicBC = 1;
    fullNetwork = false;
    genealogy.noRE = 1;
    capture = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(capture);
    EmptyNodePool();
    ResetSiteRates();
  }
  Node *MakeNode(NodeKind type, double time, Node *desc1 = nullptr, Node *desc2 = nullptr) {
    Node *node = MakeWalkNode(nodes, type, time, desc1, desc2);
    node->sequence.clear();
    return node;
  }
  std::FILE *capture = nullptr;
  std::deque<Node> nodes;
};

// Sites of `a` and `b` (sequence lines of the block, label and padding cut) that differ in
// [from, to).
int Differences(const std::string &a, const std::string &b, int from, int to) {
  int count = 0;
  for (int s = from; s < to; ++s)
    count += a[static_cast<std::size_t>(s)] != b[static_cast<std::size_t>(s)];
  return count;
}

// The fixture, drawn with ages on the left; C recombines at age 1 between sites 499 and 500:
//
//   T     Z2          Z2 carries nothing: the right half's common ancestor
//         / |
//   3    Z1 |         Z1 carries [500, 1000): the left half found its ancestor here
//        /| |
//   2   X | |         X carries every site
//      /| | |
//   1 | L | R         L = C's sites [0, 500), R = C's sites [500, 1000)
//     |  || /
//   0 A  BC
//
// Left half: ((A, C) at 2, B) at 3. Right half: ((A, B) at 3, C) at T. With a long T every
// sample changes much on the right half and hardly at all on the left half, where A, B and C
// stay close to the root's bases; on the right half A and B stay close to each other.
TEST_F(MarginalTest, EachHalfEvolvesAlongItsOwnTree) {
  blockParams.numBases = 1000;
  blockParams.mutRate = 1e-4;
  SetModel(0);
  const double T = 20003.0;  // (T - 3) x mutRate = 2 substitutions per site
  Node *A = MakeNode(NodeKind::Sample, 0.0), *B = MakeNode(NodeKind::Sample, 0.0),
       *C = MakeNode(NodeKind::Sample, 0.0);
  Node *L = MakeNode(NodeKind::Recombination, 1.0, C),
       *R = MakeNode(NodeKind::Recombination, 1.0, C);
  L->desc2 = R;
  R->desc2 = L;
  L->breakpoint = 500;
  SetSites(&L->ancestral, 0, 500);
  SetSites(&R->ancestral, 500, 1000);
  Node *X = MakeNode(NodeKind::Coalescence, 2.0, A, L);
  Node *Z1 = MakeNode(NodeKind::Coalescence, 3.0, X, B);
  SetSites(&Z1->ancestral, 500, 1000);
  Node *Z2 = MakeNode(NodeKind::Coalescence, T, Z1, R);
  Z2->ancestral.clear();
  for (Node *node : {A, B, C, L, R, X, Z1, Z2}) {
    node->sampled = node->type == NodeKind::Sample ? 1 : 0;
    // The first and last site go with the material, as the events keep them: the record's edges
    // are read off them.
    node->firstSite = FirstSiteOf(node->ancestral);
    node->lastSite = LastSiteOf(node->ancestral);
  }

  SetSeed(13);
  SequencePop(Z2);
  RandomSequence(Z2->sequence.data());
  const std::string root(Z2->sequence.begin(), Z2->sequence.begin() + blockParams.numBases);
  int counter = 0;
  WalkAndWrite(Z2, &counter, capture, true);

  // One line per sample in the order of the walk: A, B, then C below the second node of the pair.
  const std::string block = testutil::ReadAll(capture);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t end = block.find('\n', at);
    lines.push_back(block.substr(at + 9, end - at - 9));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(block.substr(0, 9), "001.1    ");
  EXPECT_EQ(A->name, "001.1");
  EXPECT_EQ(B->name, "001.2");
  EXPECT_EQ(C->name, "001.3");
  std::string ancestral;
  for (char base : root) ancestral.push_back(nucleotides[static_cast<int>(base)]);
  for (const std::string &line : lines) {
    ASSERT_EQ(line.size(), 1000u);
    // Left half: at most 6 time units of branch per sample, 6e-4 substitutions per site.
    EXPECT_LT(Differences(line, ancestral, 0, 500), 8);
    // Right half: 2 substitutions per site above each sample, about 70 % of the sites change.
    EXPECT_GT(Differences(line, ancestral, 500, 1000), 250);
  }
  EXPECT_LT(Differences(lines[0], lines[1], 500, 1000), 8) << "A and B share the long branch";
  EXPECT_GT(Differences(lines[0], lines[2], 500, 1000), 250) << "C has a long branch of its own";
  EXPECT_EQ(L->type, NodeKind::RecombinationReached) << "the first node of the pair is marked";
}

// Rate of `site` under the current rate mode.
double RateOf(int site) {
  switch (blockParams.rateHetero) {
    case 1:
      return blockParams.catRate[site % 3];
    case 2:
      return siteRates[static_cast<std::size_t>(site)];
    case 3:
      return blockParams.catRate[categories[static_cast<std::size_t>(site)]];
    default:
      return 1.0;
  }
}

// One piece drawn both ways against the transition probabilities: over many sites starting
// from one base, each with the rate the mode gives it, the count of each end base is the sum
// over sites of P(rate x t) from that base. Pearson's chi-square over the four end bases,
// 3 degrees of freedom: above 16.27 once in a thousand. The branch lengths cover both ways of
// conditioning on an event (the series of short pieces and the closed form of long ones).
TEST_F(MarginalTest, BothDrawsFollowTheTransitionProbabilities) {
  struct Case {
    int model;
    int rateHetero;
    double t;
  };
  const Case cases[] = {
      {0, 0, 0.3},  {0, 0, 0.002}, {1, 3, 0.2},  {1, 3, 1.5}, {2, 2, 0.5}, {2, 2, 0.004},
      {2, 1, 0.02}, {1, 1, 0.8},   {2, 0, 0.05}, {2, 3, 3.0}, {0, 2, 0.1},
  };
  for (const bool skipping : {false, true}) {
    for (const Case &c : cases) {
      ResetParams();
      blockParams.numBases = 200000;
      blockParams.freq[0] = 0.1;
      blockParams.freq[1] = 0.2;
      blockParams.freq[2] = 0.3;
      blockParams.freq[3] = 0.4;
      blockParams.tstv = 3.0;
      blockParams.Rmat[0] = 2.0;
      blockParams.Rmat[3] = 0.5;
      blockParams.rateHetero = c.rateHetero;
      blockParams.gammaShape = 0.5;
      blockParams.numCats = c.rateHetero == 3 ? 4 : c.rateHetero == 1 ? 3 : 1;
      if (c.rateHetero == 1) {
        blockParams.catRate[0] = 0.5;
        blockParams.catRate[1] = 1.0;
        blockParams.catRate[2] = 3.0;
      }
      SetModel(c.model);
      RateHetMem();
      SetSeed(21);
      SetCategories();
      const short from = 1;
      std::vector<char> bases(static_cast<std::size_t>(blockParams.numBases) + 1,
                              static_cast<char>(from));
      // Material in a few stretches, so that the gaps cross from one to the next.
      Material sites = {{0, 50000}, {50001, 120000}, {120003, 200000}};
      MarginalWalk walk;
      if (skipping) {
        PrepareSkipping(walk);
        EvolveSitesSkipping(walk, bases.data(), sites, c.t);
      } else {
        EvolveSitesPerSite(walk, bases.data(), sites, c.t);
      }
      double expected[4] = {0.0, 0.0, 0.0, 0.0};
      int counts[4] = {0, 0, 0, 0};
      char *b = bases.data();
      for (const SiteInterval &piece : sites) {
        for (int s = piece.start; s < piece.end; ++s, ++b) {
          double row[4];
          SetVectorExact(row, from, RateOf(s) * c.t);
          for (int j = 0; j < 4; ++j) expected[j] += row[j] - (j > 0 ? row[j - 1] : 0.0);
          ++counts[static_cast<int>(*b)];
        }
      }
      double chi2 = 0.0;
      for (int j = 0; j < 4; ++j) {
        const double e = std::max(expected[j], 1e-9);
        chi2 += (counts[j] - e) * (counts[j] - e) / e;
      }
      EXPECT_LT(chi2, 16.27) << (skipping ? "skipping" : "per site") << ", model " << c.model
                             << ", mode " << c.rateHetero << ", t " << c.t << ": " << counts[0]
                             << " " << counts[1] << " " << counts[2] << " " << counts[3];
      ResetSiteRates();
    }
  }
}

// Many pairs wait at once, and their partners are reached in another order. Each sample C_i
// lies below the pair L_i (sites [0, 500)) and R_i (sites [500, 1000)); the left nodes join one
// after another on the left (L_1 and L_2 at age 2, then L_3 at 3, ...), the right nodes in the
// reverse order on the right, and the two sides meet at the root:
//
//          root
//         /    \    the two sides meet
//      ...L_k  ...R_1        every L_i is reached, and waits, before any R_i
//      /         /
//    L_1 L_2   R_k R_k-1
//      |  |     |   |
//     C_1 C_2  C_k C_k-1     (C_i below both L_i and R_i)
//
// The record must join each C_i to its own pair, with the partners set both ways.
TEST_F(MarginalTest, ManyWaitingPairsMeetTheirOwnPartners) {
  blockParams.numBases = 1000;
  blockParams.mutRate = 1e-6;
  SetModel(0);
  constexpr int kPairs = 150;  // more than the first room of the waiting nodes holds
  std::vector<Node *> C, L, R;
  for (int i = 0; i < kPairs; ++i) {
    C.push_back(MakeNode(NodeKind::Sample, 0.0));
    L.push_back(MakeNode(NodeKind::Recombination, 1.0, C.back()));
    R.push_back(MakeNode(NodeKind::Recombination, 1.0, C.back()));
    L.back()->desc2 = R.back();
    R.back()->desc2 = L.back();
    L.back()->breakpoint = 500;
    SetSites(&L.back()->ancestral, 0, 500);
    SetSites(&R.back()->ancestral, 500, 1000);
  }
  Node *left = L[0];
  for (int i = 1; i < kPairs; ++i) {
    left = MakeNode(NodeKind::Coalescence, 1.0 + i, left, L[static_cast<std::size_t>(i)]);
    SetSites(&left->ancestral, 0, 500);
  }
  Node *right = R[kPairs - 1];
  for (int i = kPairs - 2; i >= 0; --i) {
    right =
        MakeNode(NodeKind::Coalescence, 1.0 + kPairs - i, right, R[static_cast<std::size_t>(i)]);
    SetSites(&right->ancestral, 500, 1000);
  }
  Node *root = MakeNode(NodeKind::Coalescence, 2.0 * kPairs, left, right);
  for (Node &node : nodes) {
    node.firstSite = FirstSiteOf(node.ancestral);
    node.lastSite = LastSiteOf(node.ancestral);
  }

  SetSeed(5);
  SequencePop(root);
  RandomSequence(root->sequence.data());
  int counter = 0;
  const Record &record = WalkAndWrite(root, &counter, capture, true);

  const auto IdOf = [&record](const Node *node) {
    const auto at = std::find(record.source.begin(), record.source.end(), node);
    return at == record.source.end() ? -1 : static_cast<int>(at - record.source.begin());
  };
  for (std::size_t i = 0; i < C.size(); ++i) {
    const int c = IdOf(C[i]), l = IdOf(L[i]), r = IdOf(R[i]);
    ASSERT_GE(c, 0);
    ASSERT_GE(l, 0);
    ASSERT_GE(r, 0);
    EXPECT_EQ(record.nodes[static_cast<std::size_t>(l)].partner, r) << "pair " << i;
    EXPECT_EQ(record.nodes[static_cast<std::size_t>(r)].partner, l) << "pair " << i;
    EXPECT_EQ(record.nodes[static_cast<std::size_t>(l)].child1, c) << "pair " << i;
    std::vector<std::vector<int>> above;
    for (const RecordEdge &edge : record.edges) {
      if (edge.child == c) above.push_back({edge.parent, edge.left, edge.right});
    }
    std::sort(above.begin(), above.end());
    std::vector<std::vector<int>> expected = {{l, 0, 500}, {r, 500, 1000}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(above, expected) << "pair " << i;
  }
}

// The walk reads the base an event starts from off the mutations already made at its site. On
// drawn genealogies of many trees, with so many substitutions that sites mutate again below
// their earlier mutations (and below mutations on other branches of the site's tree), every
// mutation of the record lies on an edge of its node and changes the base that the node
// inherits along the site's tree; and the sites that mutate again are many.
TEST(MarginalWalk, EveryMutationChangesTheBaseItsNodeInherits) {
  const DrawnGenealogy drawn[] = {
      {"equal rates", false, 8, 100, 40.0},       {"codon positions", false, 8, 100, 40.0, 1, 1},
      {"gamma rates", false, 8, 100, 40.0, 1, 2}, {"discrete gamma", false, 8, 100, 40.0, 1, 3},
      {"islands", false, 8, 100, 40.0, 3},
  };
  for (const DrawnGenealogy &d : drawn) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(d.what) + ", seed " + std::to_string(seed));
      Record record;
      DrawAndWalk(d, seed, record, 3e-4);
      int again = 0;
      for (const RecordMutation &m : record.mutations) {
        int parent = -1;
        for (const RecordEdge &e : record.edges) {
          if (e.child == m.node && e.left <= m.site && m.site < e.right) parent = e.parent;
        }
        ASSERT_GE(parent, 0) << "mutation at site " << m.site << " off the edges of node "
                             << m.node;
        const char inherited = ClimbedBase(record, parent, m.site);
        EXPECT_NE(m.base, inherited) << "site " << m.site << ", node " << m.node;
        again += inherited != record.root[static_cast<std::size_t>(m.site)];
      }
      EXPECT_GT(again, 20) << "of " << record.mutations.size() << " mutations";
    }
  }
  ResetParams();
  ReleaseNodePool();
  ResetSiteRates();
}

// What a walk leaves in a record, as text: every mutation, edge and kept row change.
std::string WalkedRecord(const Record &record) {
  std::string text;
  for (const RecordMutation &m : record.mutations) {
    text += "m" + std::to_string(m.site) + "," + std::to_string(m.node) + "," +
            std::to_string(m.base) + " ";
  }
  for (const RecordEdge &e : record.edges) {
    text += "e" + std::to_string(e.left) + "," + std::to_string(e.right) + "," +
            std::to_string(e.parent) + "," + std::to_string(e.child) + " ";
  }
  for (const auto &[id, first] : record.keptRows) {
    text += "r" + std::to_string(id) + "," + std::to_string(first) + " ";
  }
  for (const auto &[site, base] : record.keptChanges) {
    text += "c" + std::to_string(site) + "," + std::to_string(base) + " ";
  }
  return text;
}

// Draws `d` from `seed` and walks it with `walk` from the walk's seed 99, as a classic replicate.
std::string DrawAndWalkWith(MarginalWalk &walk, const DrawnGenealogy &d, std::uint32_t seed) {
  DrawGenealogy(d, seed, 3e-4);
  SetSeed(99);
  Record record;
  Node *root = StartClassicWalk(genealogy, record);
  int counter = 0;
  MutateMarginal(walk, root, &counter, record);
  Stack(root);
  FinishRecord(record);
  return WalkedRecord(record);
}

// The walk keeps its tables' room from one replicate to the next: a walk after a larger
// replicate (more samples, sites, recombinations and mutations, waiting pairs) draws exactly what
// a fresh walk draws, for every way of drawing the sites.
TEST(MarginalWalk, ARepeatedWalkDrawsWhatAFreshWalkDraws) {
  struct Case {
    DrawnGenealogy earlier;
    DrawnGenealogy later;
  };
  const Case cases[] = {
      {{"one rate", false, 30, 3000, 200.0}, {"one rate", false, 8, 400, 20.0}},
      {{"codon positions", false, 30, 3000, 200.0, 1, 1},
       {"codon positions", false, 8, 400, 20.0, 1, 1}},
      {{"gamma rates", false, 30, 3000, 200.0, 1, 2}, {"gamma rates", false, 8, 400, 20.0, 1, 2}},
      {{"discrete gamma", false, 30, 3000, 200.0, 1, 3},
       {"discrete gamma", false, 8, 400, 20.0, 1, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.later.what);
    MarginalWalk fresh;
    const std::string expected = DrawAndWalkWith(fresh, c.later, 2);
    ASSERT_NE(expected.find('m'), std::string::npos) << "the walk draws mutations";
    MarginalWalk reused;
    DrawAndWalkWith(reused, c.earlier, 1);
    ASSERT_FALSE(reused.siteTable.empty()) << "the earlier walk leaves its room";
    EXPECT_EQ(DrawAndWalkWith(reused, c.later, 2), expected);
  }
  ResetParams();
  ReleaseNodePool();
  ResetSiteRates();
}

}  // namespace
}  // namespace coalweave
