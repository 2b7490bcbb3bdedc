// Marginal trees: exact lines for small drawn genealogies, and whole runs whose trees file must
// agree with the sequence and tree files.
#include "genealogy/marginaltrees.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "coalescent/material.hpp"
#include "genealogy_fixture.hpp"
#include "params/reader.hpp"
#include "reference_trees.hpp"
#include "state.hpp"
#include "testutil.hpp"

namespace {

using coalweave::Node;

// Gives `node` the material [from, to) of numBases sites.
void Carry(Node *node, int from, int to) {
  coalweave::SetSites(&node->ancestral, from, to);
  node->firstSite = coalweave::FirstSiteOf(node->ancestral);
  node->lastSite = coalweave::LastSiteOf(node->ancestral);
}

// A pair above `child` that splits the material [from, to) at bp.
void Split(fixture::Genealogy &g, Node *child, double time, int bp, int from, int to, Node **l,
           Node **r, bool leftReachedFirst = true) {
  g.Pair(child, time, bp, l, r, leftReachedFirst);
  Carry(*l, from, bp);
  Carry(*r, bp, to);
}

// The trees file of the fixture below `root` with the given tips, written from its record; the
// walk from the tips must find the same trees.
std::string Trees(Node *root, const std::vector<Node *> &tips) {
  const coalweave::Record record = fixture::RecordOf(root);
  std::vector<int> ids;
  for (const Node *tip : tips) ids.push_back(fixture::IdOf(record, tip));
  const std::vector<coalweave::MarginalTree> trees = coalweave::MarginalTrees(record, ids);
  const std::vector<coalweave::MarginalTree> expected = reference::MarginalTrees(root, tips);
  EXPECT_EQ(trees.size(), expected.size());
  for (std::size_t i = 0; i < trees.size() && i < expected.size(); ++i) {
    EXPECT_EQ(trees[i].sites, expected[i].sites);
    EXPECT_EQ(trees[i].newick, expected[i].newick);
  }
  return fixture::Written([&](std::FILE *out) { coalweave::WriteMarginalTrees(out, record, ids); });
}

class MarginalTreesTest : public ::testing::Test {
 protected:
  void SetUp() override { coalweave::blockParams.numBases = 10; }
  void TearDown() override { coalweave::ResetParams(); }
  fixture::Genealogy g;
};

//   R (3.0)
//   +-- C (1.0)
//   |   +-- t1
//   |   +-- t2
//   +-- t3
TEST_F(MarginalTreesTest, WithoutRecombinationOneTree) {
  Node *t1 = g.Tip(0, 1, 1, "001.1"), *t2 = g.Tip(0, 1, 1, "001.2");
  Node *t3 = g.Tip(0, 1, 1, "001.3");
  Node *r = g.Coal(g.Coal(t1, t2, 1.0), t3, 3.0);
  EXPECT_EQ(Trees(r, {t1, t2, t3}),
            "//\n[10]((001.1:1.000000,001.2:1.000000):2.000000,001.3:3.000000);\n");
  // A tip of non-zero age (a sample without the clock) keeps its own branch length.
  t3->time = 0.5;
  EXPECT_EQ(Trees(r, {t1, t2, t3}),
            "//\n[10]((001.1:1.000000,001.2:1.000000):2.000000,001.3:2.500000);\n");
}

// Lineages that meet at the same moment (a period of size 0 joins all lineages at once) give
// nodes of equal age, here the root and its child C; the walk up must still take C before the
// root above it:
//
//   R (1.0)
//   +-- C (1.0)
//   |   +-- t1
//   |   +-- t2
//   +-- t3
TEST_F(MarginalTreesTest, ANodeOfTheRootsAgeIsPassedOnTheWayUp) {
  Node *t1 = g.Tip(0, 1, 1, "001.1"), *t2 = g.Tip(0, 1, 1, "001.2");
  Node *t3 = g.Tip(0, 1, 1, "001.3");
  Node *r = g.Coal(g.Coal(t1, t2, 1.0), t3, 1.0);
  EXPECT_EQ(Trees(r, {t1, t2, t3}),
            "//\n[10]((001.1:1.000000,001.2:1.000000):0,001.3:1.000000);\n");
}

TEST_F(MarginalTreesTest, OneTipIsTheWholeTree) {
  Node *t1 = g.Tip(0, 1, 1, "001.1");
  EXPECT_EQ(Trees(t1, {t1}), "//\n[10]001.1;\n");
}

// The pair fixture: sites 0..4 go up through L and meet t1 at C; sites 5..9 go up through Rr
// and meet at the genealogy's root R.
TEST_F(MarginalTreesTest, EachSideOfABreakpointFollowsItsNode) {
  for (bool leftFirst : {true, false}) {
    fixture::Genealogy h;
    Node *t1 = h.Tip(0, 1, 1, "001.1"), *t2 = h.Tip(0, 1, 1, "001.2");
    Node *l, *rr;
    Split(h, t2, 0.2, 5, 0, 10, &l, &rr, leftFirst);
    Node *r = h.Coal(h.Coal(l, t1, 0.5), rr, 1.0);
    EXPECT_EQ(Trees(r, {t1, t2}),
              "//\n[5](001.2:0.500000,001.1:0.500000);\n[5](001.1:1.000000,001.2:1.000000);\n")
        << "left reached first: " << leftFirst;
  }
}

// Sites 0..4 of t1 and t2 meet at C, which then keeps only 5..9 (the smaller genealogy clears
// the sites whose lineages have met) and splits them at 7:
//
//   Y (2.0)
//   +-- X (1.0)
//   |   +-- CL (0.7, 5..6) --+
//   |   +-- Rr (0.2, 5..9) --|-------+
//   +-- CR (0.7, 7..9) ------+       |
//             C (0.5) above CL, CR   |
//             +-- L (0.2, 0..4) -----+-- t2
//             +-- t1
TEST_F(MarginalTreesTest, ALineageThatMetLeavesLaterPairsAlone) {
  Node *t1 = g.Tip(0, 1, 1, "001.1"), *t2 = g.Tip(0, 1, 1, "001.2");
  Node *l, *rr, *cl, *cr;
  Split(g, t2, 0.2, 5, 0, 10, &l, &rr);
  Node *c = g.Coal(l, t1, 0.5);
  Carry(c, 5, 10);
  Split(g, c, 0.7, 7, 5, 10, &cl, &cr);
  Node *x = g.Coal(cl, rr, 1.0);
  Node *y = g.Coal(x, cr, 2.0);
  EXPECT_EQ(Trees(y, {t1, t2}),
            "//\n"
            "[5](001.2:0.500000,001.1:0.500000);\n"
            "[2](001.1:1.000000,001.2:1.000000);\n"
            "[3](001.2:2.000000,001.1:2.000000);\n");
}

// A pair whose two nodes meet again at once changes nothing: one stretch over all sites.
//
//   R (1.0)
//   +-- D (0.3)
//   |   +-- L (0.2, bp 3) --+-- t1
//   |   +-- Rr (0.2) -------+
//   +-- t2
TEST_F(MarginalTreesTest, NeighboursWithTheSameTreeAreOneStretch) {
  Node *t1 = g.Tip(0, 1, 1, "001.1"), *t2 = g.Tip(0, 1, 1, "001.2");
  Node *l, *rr;
  Split(g, t1, 0.2, 3, 0, 10, &l, &rr);
  Node *r = g.Coal(g.Coal(l, rr, 0.3), t2, 1.0);
  EXPECT_EQ(Trees(r, {t1, t2}), "//\n[10](001.1:1.000000,001.2:1.000000);\n");
}

// Written ancestral sequences lie on the branches: the tips are the written sample nodes, or
// every sample node when a replicate writes only ancestral sequences or draws its sequences
// from intervals below a starting level.
TEST_F(MarginalTreesTest, TipsAreTheWrittenSampleNodes) {
  Node *t1 = g.Tip(0, 1, 1, "001.1"), *t2 = g.Tip(0, 0, 1, "001.2");
  Node *t3 = g.Tip(0, 1, 1, "001.3");
  Node *c = g.Coal(t1, t2, 1.0, 1, 2);
  c->name = "002.4";
  Node *r = g.Coal(c, t3, 3.0);
  coalweave::Record record = fixture::RecordOf(r);
  auto writeOnly = [&](std::initializer_list<Node *> nodes) {
    record.written.clear();
    for (coalweave::RecordNode &node : record.nodes) node.written = false;
    for (Node *node : nodes) {
      const int id = fixture::IdOf(record, node);
      record.written.push_back(id);
      record.nodes[static_cast<std::size_t>(id)].written = true;
    }
  };
  writeOnly({c, t1, t3});
  EXPECT_EQ(coalweave::TreeTips(record),
            (std::vector<int>{fixture::IdOf(record, t1), fixture::IdOf(record, t3)}));
  EXPECT_EQ(fixture::Written([&](std::FILE *out) {
              coalweave::WriteMarginalTrees(out, record, coalweave::TreeTips(record));
            }),
            "//\n[10](001.1:3.000000,001.3:3.000000);\n");
  writeOnly({c});
  const std::vector<int> all = coalweave::TreeTips(record);
  EXPECT_EQ(std::set<int>(all.begin(), all.end()),
            (std::set<int>{fixture::IdOf(record, t1), fixture::IdOf(record, t2),
                           fixture::IdOf(record, t3)}));
  EXPECT_EQ(all.size(), 3u);
  writeOnly({c, t1, t3});
  coalweave::blockParams.StartAt = 2;
  EXPECT_EQ(coalweave::TreeTips(record).size(), 3u);
}

// ---- whole runs ----

using testutil::Lines;

// A Newick tree as its clades: the sorted tip names below each branch, with the branch's
// length (the whole tree under "" with length 0).
struct Clades {
  std::map<std::string, double> lengths;
  std::vector<std::string> tips;
};

class NewickReader {
 public:
  explicit NewickReader(const std::string &text) : text_(text) {}
  Clades Read() {
    Clades c;
    std::set<std::string> below;
    Clade(&c, &below);
    EXPECT_EQ(text_.substr(at_), ";") << text_;
    return c;
  }

 private:
  void Clade(Clades *c, std::set<std::string> *below) {
    std::set<std::string> mine;
    if (text_[at_] == '(') {
      do {
        ++at_;
        Clade(c, &mine);
      } while (text_[at_] == ',');
      EXPECT_EQ(text_[at_], ')') << text_;
      ++at_;
    } else {
      const std::size_t end = text_.find_first_of(":,);", at_);
      const std::string name = text_.substr(at_, end - at_);
      at_ = end;
      mine.insert(name);
      c->tips.push_back(name);
    }
    double length = 0;
    if (text_[at_] == ':') {
      ++at_;
      const std::size_t end = text_.find_first_of(",);", at_);
      length = std::atof(text_.substr(at_, end - at_).c_str());
      at_ = end;
    }
    std::string key;
    for (const std::string &name : mine) key += name + " ";
    c->lengths[key] = length;
    below->insert(mine.begin(), mine.end());
  }
  std::string text_;
  std::size_t at_ = 0;
};

struct Stretch {
  int sites = 0;
  std::string tree;
};

// The replicates of a trees file: each a list of "[n]tree;" lines after a "//".
std::vector<std::vector<Stretch>> ReadTreesFile(const std::string &text) {
  std::vector<std::vector<Stretch>> reps;
  for (const std::string &line : Lines(text)) {
    if (line == "//") {
      reps.emplace_back();
      continue;
    }
    EXPECT_FALSE(reps.empty()) << "a tree before the first //";
    if (reps.empty()) continue;
    EXPECT_EQ(line[0], '[') << line;
    const std::size_t close = line.find(']');
    reps.back().push_back({std::atoi(line.substr(1, close - 1).c_str()), line.substr(close + 1)});
  }
  return reps;
}

std::vector<std::string> BlockLabels(const std::string &text) {
  std::vector<std::string> labels;
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    labels.push_back(lines[i].substr(0, lines[i].find(' ')));
  }
  return labels;
}

std::multiset<std::string> AsSet(const std::vector<std::string> &v) { return {v.begin(), v.end()}; }

TEST(MarginalTreesRun, StretchesCoverTheSitesAndEveryTipOnce) {
  const testutil::RunResult run = testutil::RunCoalweave(
      "BCBLOCK\nS8 L400 U1e-6 N3 X\"res.txt\" *P 1 N2000 R5e-7 *\n", "--seed 6 --trees t.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::vector<Stretch>> reps =
      ReadTreesFile(testutil::ReadFile(run.dir + "/t.txt"));
  ASSERT_EQ(reps.size(), 3u);
  std::size_t stretches = 0;
  for (std::size_t r = 0; r < reps.size(); ++r) {
    const std::multiset<std::string> labels =
        AsSet(BlockLabels(testutil::ReadFile(run.dir + "/res" + std::to_string(r + 1) + ".txt")));
    int sites = 0;
    for (std::size_t k = 0; k < reps[r].size(); ++k) {
      const Stretch &s = reps[r][k];
      EXPECT_GT(s.sites, 0);
      sites += s.sites;
      EXPECT_EQ(s.tree.find('#'), std::string::npos);
      EXPECT_EQ(s.tree.find('~'), std::string::npos);
      const Clades c = NewickReader(s.tree).Read();
      EXPECT_EQ(AsSet(c.tips), labels) << s.tree;
      if (k > 0) {
        EXPECT_NE(s.tree, reps[r][k - 1].tree) << "equal neighbours are one stretch";
      }
    }
    EXPECT_EQ(sites, 400) << "replicate " << r + 1;
    stretches += reps[r].size();
  }
  EXPECT_GT(stretches, 3u) << "the recombination rate gives more than one tree";
}

// A period of size 0 joins every lineage left at its start at once: the trees of such runs
// hold nodes of equal age up to the root, and still cover every site and every sample.
TEST(MarginalTreesRun, LineagesJoinedAtOnceGiveWholeTrees) {
  for (const char *network : {"", "--full-network"}) {
    SCOPED_TRACE(network);
    const testutil::RunResult run = testutil::RunCoalweave(
        "BCBLOCK\nS6 L50 U1e-4 N3 X\"res.txt\" *P 1 T100 N100 R1e-5 * *P 2 N0 *\n",
        std::string("--seed 3 --trees t.txt ") + network);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::vector<Stretch>> reps =
        ReadTreesFile(testutil::ReadFile(run.dir + "/t.txt"));
    ASSERT_EQ(reps.size(), 3u);
    for (std::size_t r = 0; r < reps.size(); ++r) {
      const std::multiset<std::string> labels =
          AsSet(BlockLabels(testutil::ReadFile(run.dir + "/res" + std::to_string(r + 1) + ".txt")));
      int sites = 0;
      for (const Stretch &s : reps[r]) {
        sites += s.sites;
        EXPECT_EQ(AsSet(NewickReader(s.tree).Read().tips), labels) << s.tree;
      }
      EXPECT_EQ(sites, 50) << "replicate " << r + 1;
    }
  }
}

// The bases of a site evolve down the lineages that carry it, so a site hit by one mutation
// shows its new base in exactly the tips of one clade of that site's tree. With about one
// mutation per hundred sites and branch few sites are hit twice: nearly every variable site must
// fit its own stretch's tree (and, trees of neighbouring stretches differing in a few clades,
// fewer fit the tree of a neighbour).
TEST(MarginalTreesRun, EachSiteFitsTheTreeOfItsStretch) {
  const testutil::RunResult run = testutil::RunCoalweave(
      "BCBLOCK\nS10 L2000 U2e-6 N3 X\"res.txt\" *P 1 N2000 R5e-7 *\n", "--seed 21 --trees t.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::vector<Stretch>> reps =
      ReadTreesFile(testutil::ReadFile(run.dir + "/t.txt"));
  ASSERT_EQ(reps.size(), 3u);
  int variable = 0, fitting = 0, fittingElsewhere = 0;
  std::size_t stretches = 0;
  for (std::size_t r = 0; r < reps.size(); ++r) {
    const std::vector<std::string> lines =
        Lines(testutil::ReadFile(run.dir + "/res" + std::to_string(r + 1) + ".txt"));
    std::vector<std::string> labels, bases;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::istringstream in(lines[i]);
      std::string label, seq;
      in >> label >> seq;
      labels.push_back(label);
      bases.push_back(seq);
    }
    std::vector<Clades> trees;
    for (const Stretch &s : reps[r]) trees.push_back(NewickReader(s.tree).Read());
    stretches += trees.size();
    std::size_t k = 0;
    int end = reps[r][0].sites;
    for (int site = 0; site < 2000; ++site) {
      while (site >= end) end += reps[r][++k].sites;
      // The tips that share the base of the first tip, and the others: one of the two sets is
      // a clade when a single mutation made the difference.
      std::set<std::string> same, other;
      for (std::size_t i = 0; i < bases.size(); ++i) {
        (bases[i][site] == bases[0][site] ? same : other).insert(labels[i]);
      }
      if (other.empty()) continue;
      std::set<char> seen;
      for (const std::string &b : bases) seen.insert(b[site]);
      if (seen.size() != 2) continue;
      ++variable;
      auto Key = [](const std::set<std::string> &tips) {
        std::string key;
        for (const std::string &t : tips) key += t + " ";
        return key;
      };
      auto Fits = [&](const Clades &tree) {
        return tree.lengths.count(Key(same)) + tree.lengths.count(Key(other)) > 0;
      };
      if (Fits(trees[k])) ++fitting;
      // The same site against the tree of a neighbouring stretch.
      if (trees.size() > 1 && Fits(trees[k == 0 ? 1 : k - 1])) ++fittingElsewhere;
    }
  }
  ASSERT_GT(stretches, 6u);
  ASSERT_GT(variable, 100);
  EXPECT_GE(fitting, variable * 95 / 100) << fitting << " of " << variable;
  EXPECT_LT(fittingElsewhere, fitting) << "neighbouring trees differ at some sites";
}

// Without recombination the tree file holds the same tree, its branches divided by the root's
// age (the largest distance from the root to a tip, all tips being of age 0).
TEST(MarginalTreesRun, WithoutRecombinationTheTreeFileTreeInGenerations) {
  const testutil::RunResult run =
      testutil::RunCoalweave("BCBLOCK\nS7 L50 U1e-6 N2 *P 1 N3000 *\n", "--seed 8 --trees t.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::vector<Stretch>> reps =
      ReadTreesFile(testutil::ReadFile(run.dir + "/t.txt"));
  ASSERT_EQ(reps.size(), 2u);
  for (std::size_t r = 0; r < reps.size(); ++r) {
    ASSERT_EQ(reps[r].size(), 1u);
    EXPECT_EQ(reps[r][0].sites, 50);
    const Clades marginal = NewickReader(reps[r][0].tree).Read();
    std::string treeLine =
        Lines(testutil::ReadFile(run.dir + "/bc" + std::to_string(r + 1) + ".tre")).at(0);
    const Clades tree = NewickReader(treeLine).Read();
    // Root age: from the root down to the first tip, in generations.
    double rootAge = 0;
    const std::string first = marginal.tips.at(0) + " ";
    for (const auto &[key, length] : marginal.lengths) {
      if ((" " + key).find(" " + first) != std::string::npos) rootAge += length;
    }
    ASSERT_GT(rootAge, 0);
    ASSERT_EQ(marginal.lengths.size(), tree.lengths.size());
    for (const auto &[key, length] : tree.lengths) {
      ASSERT_EQ(marginal.lengths.count(key), 1u) << key;
      EXPECT_NEAR(marginal.lengths.at(key) / rootAge, length, 2e-6) << key;
    }
  }
}

// Serial runs from the present: the tips are the written sample nodes; with sample nodes only
// (I0) they are the FASTA file's sequences, with ancestral sequences written (I0.5) a part of
// them. From a starting level (D2) they are all the sample nodes, written or not, each under a
// label of its own (in the last case a written present-day sample once shared its number with a
// tip the tree file passes over).
TEST(MarginalTreesRun, SerialRunsTakeTheSampleNodes) {
  enum Tips { kFasta, kPartOfFasta, kEverySample };
  const struct {
    const char *block;
    const char *seed;
    Tips tips;
    std::size_t samples;
  } cases[] = {
      {"L300 U1e-5 N2 P3 Z3 I0 *P 1 N1000 R2e-6 *", "12", kFasta, 0},
      {"L300 U1e-5 N2 P3 Z3 I0.5 *P 1 N1000 R2e-6 *", "12", kPartOfFasta, 0},
      {"L300 U1e-5 N2 S8 D2 P3 Z2 *P 1 N1000 R2e-6 *", "12", kEverySample, 8},
      {"S20 L300 U1e-6 N2 D2 P3 Z2 *P 1 N1000 R1e-7 *", "4", kEverySample, 20},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.block);
    const testutil::RunResult run =
        testutil::RunCoalweave(std::string("BCBLOCK\n") + c.block + "\n",
                               std::string("--seed ") + c.seed + " --trees t.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::vector<Stretch>> reps =
        ReadTreesFile(testutil::ReadFile(run.dir + "/t.txt"));
    ASSERT_EQ(reps.size(), 2u);
    for (std::size_t r = 0; r < reps.size(); ++r) {
      std::multiset<std::string> fasta;
      for (const std::string &line :
           Lines(testutil::ReadFile(run.dir + "/out" + std::to_string(r + 1) + ".txt"))) {
        if (line[0] == '>') fasta.insert(line.substr(1));
      }
      int sites = 0;
      std::multiset<std::string> tips;
      for (const Stretch &s : reps[r]) {
        sites += s.sites;
        const std::vector<std::string> here = NewickReader(s.tree).Read().tips;
        if (tips.empty()) tips = AsSet(here);
        EXPECT_EQ(AsSet(here), tips) << "the same tips at every site";
        EXPECT_EQ(std::set<std::string>(here.begin(), here.end()).size(), here.size());
      }
      EXPECT_EQ(sites, 300);
      switch (c.tips) {
        case kFasta:
          EXPECT_EQ(tips, fasta);
          break;
        case kPartOfFasta:
          for (const std::string &tip : tips) EXPECT_EQ(fasta.count(tip), 1u) << tip;
          EXPECT_GE(tips.size(), 2u);
          break;
        case kEverySample:
          EXPECT_EQ(tips.size(), c.samples);
          break;
      }
    }
  }
}

// A Python with DendroPy, or "".
std::string DendroPython() {
  for (const char *python : {"python3", "/usr/bin/python3"}) {
    const std::string cmd = std::string(python) + " -c 'import dendropy' > /dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return python;
  }
  return "";
}

TEST(MarginalTreesRun, DendroPyReadsEveryTree) {
  const std::string python = DendroPython();
  if (python.empty()) GTEST_SKIP() << "no Python with DendroPy found";
  const testutil::RunResult run = testutil::RunCoalweave(
      "BCBLOCK\nS9 L300 U1e-6 N2 *P 1 N2000 R5e-7 *\n", "--seed 6 --trees t.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  const char *script =
      "import sys, dendropy\n"
      "count = 0\n"
      "for line in open(sys.argv[1]):\n"
      "    line = line.strip()\n"
      "    if line == '//':\n"
      "        continue\n"
      "    sites = int(line[1:line.index(']')])\n"
      "    tree = dendropy.Tree.get(data=line[line.index(']') + 1:], schema='newick',\n"
      "                             preserve_underscores=True)\n"
      "    labels = [leaf.taxon.label for leaf in tree.leaf_nodes()]\n"
      "    assert len(labels) == 9 and len(set(labels)) == 9, labels\n"
      "    assert all(n.edge.length >= 0 for n in tree.postorder_node_iter() if n is not "
      "tree.seed_node)\n"
      "    count += 1\n"
      "print(count)\n";
  {
    std::ofstream out(run.dir + "/read.py");
    out << script;
  }
  const std::string cmd =
      "cd '" + run.dir + "' && " + python + " read.py t.txt > read.out 2> read.err";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << testutil::ReadFile(run.dir + "/read.err");
  const int trees = std::atoi(testutil::ReadFile(run.dir + "/read.out").c_str());
  EXPECT_EQ(trees + 2, static_cast<int>(Lines(testutil::ReadFile(run.dir + "/t.txt")).size()));
}

}  // namespace
