// The marginal trees by edge differences: on genealogies of both kinds drawn by the engine, the
// tree of every stretch must be the one the edges covering it give, and the trees file must be
// the one the walk from the tips per stretch finds (tests/reference_trees.*).
#include "genealogy/treeiter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "coalescent/nodepool.hpp"
#include "driver.hpp"
#include "evolution/siterates.hpp"
#include "genealogy/marginaltrees.hpp"
#include "genealogy/treewriter.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "params/reader.hpp"
#include "reference_trees.hpp"
#include "state.hpp"
#include "testutil.hpp"
#include "walkrecord.hpp"

namespace coalweave {
namespace {

using Drawn = DrawnGenealogy;

const Drawn kDrawn[] = {
    {"smaller genealogy", false, 8, 200, 20.0, 1},
    {"smaller genealogy, many trees", false, 12, 400, 80.0, 1},
    {"smaller genealogy, demes", false, 9, 150, 15.0, 3},
    {"full network", true, 6, 120, 8.0, 1},
    {"full network, demes", true, 6, 100, 6.0, 2},
    {"no recombination", false, 7, 50, 0.0, 1},
};

// At every stretch the iterator's parents are those of the edges that cover its first site, and
// a stretch ends exactly where some edge starts or ends.
TEST(TreeIterator, EveryStretchHasTheParentsOfTheEdgesCoveringIt) {
  for (const Drawn &d : kDrawn) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(d.what) + ", seed " + std::to_string(seed));
      Record record;
      DrawAndWalk(d, seed, record);
      std::set<int> ends{0, record.length};
      for (const RecordEdge &e : record.edges) {
        ends.insert(e.left);
        ends.insert(e.right);
      }
      TreeIterator it;
      it.withEdgeUp = true;
      StartTrees(it, record, false, {});
      std::vector<int> starts;
      while (NextTree(it)) {
        starts.push_back(it.left);
        ASSERT_LT(it.left, it.right);
        std::vector<int> parent(record.nodes.size(), -1);
        std::vector<int> edge(record.nodes.size(), -1);
        for (std::size_t k = 0; k < record.edges.size(); ++k) {
          const RecordEdge &e = record.edges[k];
          if (e.left <= it.left && it.left < e.right) {
            ASSERT_EQ(parent[e.child], -1) << "two parents of " << e.child;
            parent[e.child] = e.parent;
            edge[e.child] = static_cast<int>(k);
          }
        }
        ASSERT_EQ(it.edgeUp, edge) << "stretch from " << it.left;
        std::vector<int> parents;
        for (std::size_t u = 0; u < parent.size(); ++u)
          parents.push_back(Parent(it, static_cast<int>(u)));
        ASSERT_EQ(parents, parent) << "stretch from " << it.left;
        // The child lists hold exactly the children.
        for (std::size_t u = 0; u < parent.size(); ++u) {
          std::vector<int> children;
          for (int c = FirstChild(it, static_cast<int>(u)); c >= 0; c = NextSibling(it, c)) {
            children.push_back(c);
          }
          for (int c : children) EXPECT_EQ(parent[c], static_cast<int>(u));
          EXPECT_EQ(children.size(), static_cast<std::size_t>(std::count(
                                         parent.begin(), parent.end(), static_cast<int>(u))));
        }
      }
      std::vector<int> expected(ends.begin(), ends.end());
      expected.pop_back();
      EXPECT_EQ(starts, expected);
    }
  }
}

// The materials of the nodes of the genealogy below `root`.
std::vector<std::pair<Node *, Material>> MaterialsBelow(Node *root) {
  std::vector<std::pair<Node *, Material>> kept;
  std::set<Node *> seen;
  std::vector<Node *> stack{root};
  while (!stack.empty()) {
    Node *node = stack.back();
    stack.pop_back();
    if (node == nullptr || !seen.insert(node).second) continue;
    kept.push_back({node, node->ancestral});
    stack.push_back(node->desc1);
    stack.push_back(node->desc2);
  }
  return kept;
}

// The trees of the record are those of the walk from the tips, stretch for stretch. The walk
// empties the material of each node it hands back to the pool; the walk from the tips reads
// the genealogy as it was drawn.
TEST(TreeIterator, TreesAgreeWithTheWalkFromTheTips) {
  for (const Drawn &d : kDrawn) {
    for (std::uint32_t seed : {4u, 5u, 6u, 7u}) {
      SCOPED_TRACE(std::string(d.what) + ", seed " + std::to_string(seed));
      Record record;
      const std::vector<std::pair<Node *, Material>> drawn = MaterialsBelow(DrawGenealogy(d, seed));
      Node *root = WalkDrawnGenealogy(record);
      for (const auto &[node, material] : drawn) node->ancestral = material;
      const std::vector<int> tips = TreeTips(record);
      std::vector<Node *> tipNodes;
      for (int tip : tips) tipNodes.push_back(record.source[static_cast<std::size_t>(tip)]);
      const std::vector<MarginalTree> trees = MarginalTrees(record, tips);
      const std::vector<MarginalTree> expected = reference::MarginalTrees(root, tipNodes);
      ASSERT_EQ(trees.size(), expected.size());
      for (std::size_t k = 0; k < trees.size(); ++k) {
        EXPECT_EQ(trees[k].sites, expected[k].sites) << "stretch " << k;
        EXPECT_EQ(trees[k].newick, expected[k].newick) << "stretch " << k;
      }
      if (d.rho > 10) {
        EXPECT_GT(trees.size(), 2u);
      }
    }
  }
}

// The record with its nodes numbered in another order and its edges shuffled: the same
// genealogy, whose trees must be the same text.
Record Renumbered(const Record &record, std::uint32_t seed, std::vector<int> &newId) {
  const std::size_t n = record.nodes.size();
  newId.resize(n);
  for (std::size_t i = 0; i < n; ++i) newId[i] = static_cast<int>(i);
  std::mt19937 random(seed);
  std::shuffle(newId.begin(), newId.end(), random);
  auto to = [&](int id) { return id < 0 ? id : newId[static_cast<std::size_t>(id)]; };
  Record out = record;
  for (std::size_t i = 0; i < n; ++i) {
    RecordNode row = record.nodes[i];
    row.child1 = to(row.child1);
    row.child2 = to(row.child2);
    row.partner = to(row.partner);
    out.nodes[static_cast<std::size_t>(newId[i])] = row;
  }
  for (RecordEdge &e : out.edges) {
    e.parent = to(e.parent);
    e.child = to(e.child);
  }
  std::shuffle(out.edges.begin(), out.edges.end(), random);
  return out;
}

// The trees are read the same way whatever order the walk numbered the nodes and added the
// edges in: children before parents, edges up from a node gathered and put in order.
TEST(TreeIterator, TreesDoNotDependOnTheNumberingOfTheRecord) {
  for (const Drawn &d : kDrawn) {
    for (std::uint32_t seed : {10u, 11u}) {
      SCOPED_TRACE(std::string(d.what) + ", seed " + std::to_string(seed));
      Record record;
      DrawAndWalk(d, seed, record);
      std::vector<int> newId;
      const Record renumbered = Renumbered(record, seed, newId);
      std::vector<int> tips = TreeTips(record), part;
      for (std::size_t i = 0; i < tips.size(); ++i) {
        if (i % 3 != 1) part.push_back(tips[i]);
      }
      for (const std::vector<int> *chosen : {&tips, &part}) {
        std::vector<int> moved;
        for (int tip : *chosen) moved.push_back(newId[static_cast<std::size_t>(tip)]);
        const std::vector<MarginalTree> expected = MarginalTrees(record, *chosen);
        const std::vector<MarginalTree> trees = MarginalTrees(renumbered, moved);
        ASSERT_EQ(trees.size(), expected.size());
        for (std::size_t k = 0; k < trees.size(); ++k) {
          EXPECT_EQ(trees[k].sites, expected[k].sites) << "stretch " << k;
          EXPECT_EQ(trees[k].newick, expected[k].newick) << "stretch " << k;
        }
      }
    }
  }
}

// The tree of the tips at `site` built afresh from the edges that cover it: the Newick text of
// MarginalTrees (nodes with one lineage of tips below passed over, children in the genealogy's
// order, lengths as age differences).
std::string FreshTree(const Record &record, const std::vector<int> &tips, int site) {
  const std::size_t n = record.nodes.size();
  std::vector<int> parent(n, -1);
  std::vector<std::vector<int>> children(n);
  for (const RecordEdge &e : record.edges) {
    if (e.left <= site && site < e.right) parent[e.child] = e.parent;
  }
  for (std::size_t u = 0; u < n; ++u) {
    if (parent[u] >= 0) children[parent[u]].push_back(static_cast<int>(u));
  }
  std::vector<int> below(n, 0);
  std::vector<char> tip(n, 0);
  for (int t : tips) {
    tip[t] = 1;
    for (int u = t; u >= 0; u = parent[u]) ++below[u];
  }
  int top = tips[0];
  while (parent[top] >= 0) top = parent[top];
  std::function<std::string(int, double)> text = [&](int u, double above) {
    std::vector<int> kids;
    while (true) {
      kids.clear();
      if (tip[u]) break;
      for (int c : children[u]) {
        if (below[c] > 0) kids.push_back(c);
      }
      if (kids.size() != 1) break;
      u = kids[0];
    }
    const RecordNode &row = record.nodes[u];
    std::string out;
    if (kids.empty()) {
      out = LabelOf(record, row);
    } else {
      if (kids[0] == row.child2) std::swap(kids[0], kids[1]);
      out = "(" + text(kids[0], row.time) + "," + text(kids[1], row.time) + ")";
    }
    if (above >= 0) {
      std::string length;
      AppendFixed(length, above - row.time);
      out += above - row.time == 0.0 ? ":0" : ":" + length;
    }
    return out;
  };
  return text(top, -1.0);
}

// A part of the samples as tips: the others and the branches that lead only to them are left
// out. The trees kept up to date from stretch to stretch are the trees built afresh at each.
TEST(TreeIterator, APartOfTheSamplesAsTips) {
  for (const Drawn &d : kDrawn) {
    for (std::uint32_t seed : {8u, 9u}) {
      SCOPED_TRACE(std::string(d.what) + ", seed " + std::to_string(seed));
      Record record;
      DrawAndWalk(d, seed, record);
      std::vector<int> tips;
      for (int tip : TreeTips(record)) {
        if (tip % 3 != 0) tips.push_back(tip);
      }
      ASSERT_GE(tips.size(), 2u);
      int site = 0;
      for (const MarginalTree &tree : MarginalTrees(record, tips)) {
        for (int s = site; s < site + tree.sites; ++s) {
          ASSERT_EQ(tree.newick, FreshTree(record, tips, s)) << "site " << s;
        }
        site += tree.sites;
      }
      EXPECT_EQ(site, record.length);
    }
  }
}

// The tops of the smaller genealogy (nodes whose material was all found, joined below the root)
// have no edge up; the full network has none: every node but the root carries a site to its
// parent.
TEST(TreeIterator, TopsAreTheNodesWithoutAnEdgeUp) {
  for (const Drawn &d : kDrawn) {
    SCOPED_TRACE(d.what);
    std::size_t tops = 0;
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
      Record record;
      DrawAndWalk(d, seed, record);
      std::vector<char> up(record.nodes.size(), 0);
      for (const RecordEdge &e : record.edges) up[static_cast<std::size_t>(e.child)] = 1;
      const std::vector<int> found = RecordTops(record);
      for (int top : found) {
        EXPECT_NE(top, 0);
        EXPECT_FALSE(up[static_cast<std::size_t>(top)]);
        EXPECT_EQ(record.nodes[static_cast<std::size_t>(top)].kind, NodeKind::Coalescence);
      }
      for (std::size_t u = 1; u < record.nodes.size(); ++u) {
        if (!up[u]) {
          EXPECT_NE(std::find(found.begin(), found.end(), static_cast<int>(u)), found.end());
        }
      }
      tops += found.size();
    }
    if (d.full) {
      EXPECT_EQ(tops, 0u);
    } else if (d.rho > 10) {
      EXPECT_GT(tops, 0u) << "sites find their common ancestors below the root";
    }
  }
}

// A genealogy of age 0 (a population of size 0) has one tree whose branches are all 0; a
// tiny population that grows fast gives a tiny but positive age.
TEST(TreeIterator, GenealogiesOfAgeZero) {
  const testutil::RunResult zero =
      testutil::RunCoalweave("BCBLOCK\nS2 L1 *P 1 N0 *\n", "--seed 1 --trees t.txt");
  ASSERT_EQ(zero.status, 0) << zero.err;
  EXPECT_EQ(testutil::ReadFile(zero.dir + "/t.txt"), "//\n[1](001.1:0,001.2:0);\n");
  const testutil::RunResult tiny =
      testutil::RunCoalweave("BCBLOCK\nS3 L4 *P 1 N1e300 E1e9 *\n", "--seed 1 --trees t.txt");
  ASSERT_EQ(tiny.status, 0) << tiny.err;
  const std::vector<std::string> lines = testutil::Lines(testutil::ReadFile(tiny.dir + "/t.txt"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("[4](", 0), 0u) << lines[1];
  for (const char *tip : {"001.1:", "001.2:", "001.3:"}) {
    EXPECT_EQ(testutil::Count(lines[1], tip), 1) << lines[1];
  }
}

}  // namespace
}  // namespace coalweave
