// The bases of the written sequences read off a record: on a drawn fixture with a recombination,
// changes back to the root's base and mutations off the node's edges; in any numbering of its
// nodes and order of its edges; with fill edges; and on genealogies drawn by the engine, against
// the base found by climbing each site's tree from every written node.
#include "record/rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "coalescent/nodepool.hpp"
#include "driver.hpp"
#include "evolution/marginal.hpp"
#include "evolution/mutation.hpp"
#include "evolution/siterates.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "params/reader.hpp"
#include "state.hpp"
#include "walkrecord.hpp"

namespace coalweave {
namespace {

using Visits = std::vector<std::pair<int, std::vector<char>>>;

Visits VisitsReadOff(const Record &record) {
  Visits visits;
  ForEachChangedSite(record, [&](int site, const std::vector<char> &bases) {
    visits.push_back({site, bases});
  });
  return visits;
}

// The record with nodes outside every tree added: beside so many nodes its mutations are sparse,
// and the changes are taken down each site's tree from the mutations rather than handed on as
// lists over every node. Both ways must give the same visits.
Visits VisitsOf(const Record &record) {
  Record padded = record;
  padded.nodes.resize(record.nodes.size() + 64 * record.mutations.size() + 1);
  const Visits visits = VisitsReadOff(record);
  EXPECT_EQ(VisitsReadOff(padded), visits) << "with mutations sparse beside the nodes";
  return visits;
}

// Eight sites, every root base A (0). Node 5 (sample c) recombines between sites 3 and 4:
//
//          0            edges: 1->0 [0,8)  4->0 [4,8)  6->0 [0,8)
//        / |  \                2->1 [0,8)  3->1 [0,4)  7->1 [2,6)
//       1  |   6 b             5->3 [0,4)  5->4 [4,8)
//     / | \ 4
//    2  3  7 d (not written)
//    a   \ /
//         5 c
//
// Mutations in walk order (site, node, base): (1,1,G) reaches a and c; (5,1,C) reaches a and d, c
// carries site 5 through 4; (5,4,T); (1,5,A) takes c back to A; (6,3,G) is off the edge of 3;
// (3,7,C) reaches only d; (2,2,C) then (2,2,T): the later wins; (7,6,G); (4,4,C) then (4,5,A):
// site 4 changes and comes back on c's path.
void BuildFixture(Record &record, const std::vector<int> &id, bool reverseEdges) {
  StartRecord(record, 8, false);
  record.root.assign(8, 0);
  const NodeKind kinds[] = {NodeKind::Coalescence,   NodeKind::Coalescence,   NodeKind::Sample,
                            NodeKind::Recombination, NodeKind::Recombination, NodeKind::Sample,
                            NodeKind::Sample,        NodeKind::Sample};
  record.nodes.resize(8);
  for (int u = 0; u < 8; ++u) record.nodes[static_cast<std::size_t>(id[u])].kind = kinds[u];
  const RecordEdge edges[] = {{0, 8, 0, 1}, {4, 8, 0, 4}, {0, 8, 0, 6}, {0, 8, 1, 2},
                              {0, 4, 1, 3}, {2, 6, 1, 7}, {0, 4, 3, 5}, {4, 8, 4, 5}};
  for (const RecordEdge &e : edges)
    record.edges.push_back({e.left, e.right, id[e.parent], id[e.child]});
  // In walk order the table lists the edges by child, as a walk adds them: it is read in place.
  std::stable_sort(record.edges.begin(), record.edges.end(),
                   [](const RecordEdge &a, const RecordEdge &b) { return a.child < b.child; });
  if (reverseEdges) std::reverse(record.edges.begin(), record.edges.end());
  const RecordMutation mutations[] = {{1, 1, 2}, {5, 1, 1}, {5, 4, 3}, {1, 5, 0},
                                      {6, 3, 2}, {3, 7, 1}, {2, 2, 1}, {2, 2, 3},
                                      {7, 6, 2}, {4, 4, 1}, {4, 5, 0}};
  for (const RecordMutation &m : mutations)
    record.mutations.push_back({m.site, id[m.node], m.base});
  // Written b, a, c.
  record.written = {id[6], id[2], id[5]};
  for (int w : record.written) record.nodes[static_cast<std::size_t>(w)].written = true;
}

TEST(Rows, FixtureGivesTheBasesOfEachPath) {
  // Ids in walk order (parents first, edges by child), then renumbered with parents after their
  // children and the edges in reverse: the same bases.
  const std::vector<int> walked{0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<int> renumbered{7, 3, 0, 5, 6, 1, 4, 2};
  for (const auto &[id, reverse] :
       {std::make_pair(walked, false), std::make_pair(renumbered, true)}) {
    SCOPED_TRACE(reverse ? "renumbered" : "walk order");
    Record record;
    BuildFixture(record, id, reverse);
    // Sites 0, 3 and 6 hold no mutation on a written path; site 4 changes and comes back.
    const Visits expected{
        {1, {0, 2, 0}}, {2, {0, 3, 0}}, {4, {0, 0, 0}}, {5, {0, 1, 3}}, {7, {2, 0, 0}}};
    EXPECT_EQ(VisitsOf(record), expected);
    const Rows rows = BuildRows(record);
    using Row = std::vector<std::pair<int, char>>;
    ASSERT_EQ(rows.changes.size(), 3u);
    EXPECT_EQ(rows.changes[0], (Row{{7, 2}}));
    EXPECT_EQ(rows.changes[1], (Row{{1, 2}, {2, 3}, {5, 1}}));
    EXPECT_EQ(rows.changes[2], (Row{{5, 3}}));
    std::vector<char> codes(8);
    BuildRow(record, rows, 2, codes.data());
    EXPECT_EQ(codes, (std::vector<char>{0, 0, 0, 0, 0, 3, 0, 0}));
  }
}

TEST(Rows, NothingToVisitWithoutMutationsOrWrittenNodes) {
  Record record;
  BuildFixture(record, {0, 1, 2, 3, 4, 5, 6, 7}, false);
  Record none = record;
  none.mutations.clear();
  EXPECT_TRUE(VisitsOf(none).empty());
  EXPECT_EQ(BuildRows(none).changes.size(), 3u);
  Record unwritten = record;
  unwritten.written.clear();
  EXPECT_TRUE(VisitsOf(unwritten).empty());
  // Only d written: its own change and the one of node 1 at a site d carries.
  Record onlyD = record;
  onlyD.written = {7};
  EXPECT_EQ(VisitsOf(onlyD), (Visits{{3, {1}}, {5, {1}}}));
}

// A node whose stretches come from its two parents in turn: it may not take over the list of
// the parent of its first stretch, which it reads again further on.
//
//      0          edges 1->0 [0,6), 2->0 [0,6), 3->1 [0,2), 3->2 [2,4), 3->1 [4,6)
//     / \         mutations (1,1,C), (3,1,G), (5,1,T), (3,2,C), (1,2,G); 3 written
//    1   2
//     \ /
//      3
TEST(Rows, StretchesFromParentsInTurn) {
  Record record;
  StartRecord(record, 6, false);
  record.root.assign(6, 0);
  record.nodes.resize(4);
  record.edges = {{0, 6, 0, 1}, {0, 6, 0, 2}, {0, 2, 1, 3}, {2, 4, 2, 3}, {4, 6, 1, 3}};
  record.mutations = {{1, 1, 1}, {3, 1, 2}, {5, 1, 3}, {3, 2, 1}, {1, 2, 2}};
  record.written = {3};
  EXPECT_EQ(VisitsOf(record), (Visits{{1, {1}}, {3, {1}}, {5, {3}}}));
}

// A recombination child whose first edge goes to the right node of its pair: it takes that
// node's list over (it is its only reader) and the left node's changes, at lower sites, come
// after them in the table; they must still be read in site order. Node 4, written beside 3,
// has no mutation above it at a site it carries and so no list of its own.
//
//      0          edges 1->0 [0,3), 2->0 [3,6), 4->0 [0,6), 3->2 [3,6), 3->1 [0,3)
//     /|\         mutations (4,2,C), (1,1,G), (5,0,T) (the root's own: no edge above it)
//    1 2 4
//     \|
//      3
TEST(Rows, ChangesOfAPairComeInSiteOrderWhicheverNodeComesFirst) {
  Record record;
  StartRecord(record, 6, false);
  record.root.assign(6, 0);
  record.nodes.resize(5);
  record.edges = {{0, 3, 0, 1}, {3, 6, 0, 2}, {3, 6, 2, 3}, {0, 3, 1, 3}, {0, 6, 0, 4}};
  record.mutations = {{4, 2, 1}, {1, 1, 2}, {5, 0, 3}};
  record.written = {3, 4};
  EXPECT_EQ(VisitsOf(record), (Visits{{1, {2, 0}}, {4, {1, 0}}}));
  const Rows rows = BuildRows(record);
  using Row = std::vector<std::pair<int, char>>;
  EXPECT_EQ(rows.changes[0], (Row{{1, 2}, {4, 1}}));
  EXPECT_EQ(rows.changes[1], Row{});
}

// An ancestral node written whole: node 1 carries sites [0, 2) and gets sites [2, 4) through a
// fill edge, with a change at site 3 that it does not carry. Without fill edges read, that change
// is off the node's edges.
//
//      0          edges 1->0 [0,2), 2->0 [0,4); fill edge 1->0 [2,4)
//     / \         mutations (0,2,C), (3,1,G not carried)
//    1   2
TEST(Rows, FillEdgesHandBasesToTheSitesANodeDoesNotCarry) {
  for (bool fill : {true, false}) {
    SCOPED_TRACE(fill ? "fill edges" : "no fill edges");
    Record record;
    StartRecord(record, 4, fill);
    record.root.assign(4, 0);
    record.nodes.resize(3);
    record.nodes[0].kind = record.nodes[1].kind = NodeKind::Coalescence;
    record.edges = {{0, 2, 0, 1}, {0, 4, 0, 2}};
    record.fillEdges = {{2, 4, 0, 1}};
    record.mutations = {{0, 2, 1, true}, {3, 1, 2, false}};
    record.written = {1, 2};
    const Visits expected = fill ? Visits{{0, {0, 1}}, {3, {2, 0}}} : Visits{{0, {0, 1}}};
    EXPECT_EQ(VisitsOf(record), expected);
  }
}

// Most nodes of a recombining record have one child at a site: a mutation on such a node
// reaches the written nodes below the chain, and a younger one down the chain overrides it.
// Six sites, every root base A (0); node 2 has two children only over [2, 6):
//
//        0              edges 1->0 [0,6)  6->0 [0,6)  2->1 [0,6)  3->2 [0,6)
//       / \                   4->2 [2,6)  5->3 [0,6)  7->4 [2,6)
//      1   6 b
//      |                mutations (0,1,G) on the chain above a only (c is in no tree at site
//      2                0); (3,2,C) where 2 has both children; (3,3,T) on the chain to a;
//     / \               (4,5,C) on a; (5,4,G) on the chain to c; (1,6,T) on b; (2,0,C) on the
//    3   4              root, which has no edge above it
//    |   |
//    5 a 7 c            written a, c, b and a again
struct ChainCase {
  const char *what;
  std::vector<int> id;  // the number of each drawn node
  bool reverseEdges;
  bool interleaveEdges;  // the table lists the edges by parent instead
};

void BuildChain(Record &record, const ChainCase &c) {
  StartRecord(record, 6, false);
  record.root.assign(6, 0);
  record.nodes.resize(8);
  const RecordEdge edges[] = {{0, 6, 0, 1}, {0, 6, 0, 6}, {0, 6, 1, 2}, {0, 6, 2, 3},
                              {2, 6, 2, 4}, {0, 6, 3, 5}, {2, 6, 4, 7}};
  for (const RecordEdge &e : edges) {
    record.edges.push_back({e.left, e.right, c.id[e.parent], c.id[e.child]});
  }
  if (!c.interleaveEdges) {
    std::stable_sort(record.edges.begin(), record.edges.end(),
                     [](const RecordEdge &a, const RecordEdge &b) { return a.child < b.child; });
  }
  if (c.reverseEdges) std::reverse(record.edges.begin(), record.edges.end());
  const RecordMutation mutations[] = {{0, 1, 2}, {3, 2, 1}, {3, 3, 3}, {4, 5, 1},
                                      {5, 4, 2}, {1, 6, 3}, {2, 0, 1}};
  for (const RecordMutation &m : mutations) {
    record.mutations.push_back({m.site, c.id[m.node], m.base});
  }
  record.written = {c.id[5], c.id[7], c.id[6], c.id[5]};
}

TEST(Rows, MutationsOnChainsOfSingleChildrenReachTheNodesBelowTheChain) {
  const ChainCase cases[] = {
      {"walk order", {0, 1, 2, 3, 4, 5, 6, 7}, false, false},
      {"edges in reverse", {0, 1, 2, 3, 4, 5, 6, 7}, true, false},
      {"edges by parent", {0, 1, 2, 3, 4, 5, 6, 7}, false, true},
      {"parents after children", {7, 6, 5, 4, 3, 1, 2, 0}, true, false},
      {"mixed numbering", {3, 0, 6, 1, 7, 2, 5, 4}, false, true},
  };
  // Sites 0 to 5 for a, c, b, a; site 2 holds only the root's mutation.
  const Visits expected{{0, {2, 0, 0, 2}},
                        {1, {0, 0, 3, 0}},
                        {3, {3, 1, 0, 3}},
                        {4, {1, 0, 0, 1}},
                        {5, {0, 2, 0, 0}}};
  using Row = std::vector<std::pair<int, char>>;
  for (const ChainCase &c : cases) {
    SCOPED_TRACE(c.what);
    Record record;
    BuildChain(record, c);
    EXPECT_EQ(VisitsOf(record), expected);
    const Rows rows = BuildRows(record);
    ASSERT_EQ(rows.changes.size(), 4u);
    EXPECT_EQ(rows.changes[0], (Row{{0, 2}, {3, 3}, {4, 1}}));
    EXPECT_EQ(rows.changes[1], (Row{{3, 1}, {5, 2}}));
    EXPECT_EQ(rows.changes[2], (Row{{1, 3}}));
    EXPECT_EQ(rows.changes[3], rows.changes[0]);
    for (std::size_t i = 0; i < record.written.size(); ++i) {
      std::vector<char> codes(6);
      BuildRow(record, rows, i, codes.data());
      for (int site = 0; site < 6; ++site) {
        EXPECT_EQ(codes[static_cast<std::size_t>(site)],
                  ClimbedBase(record, record.written[i], site))
            << "written " << i << ", site " << site;
      }
    }
  }
}

// Nodes of the chain that are written as well (ancestral sequences of a serial run): each has
// the changes of the chain above it and its own (a mutation acts on the edge above its node),
// and the nodes below take them; a mutation below a written node does not reach it.
TEST(Rows, AWrittenNodeInAChainTakesTheChangesAboveIt) {
  Record record;
  BuildChain(record, {"walk order", {0, 1, 2, 3, 4, 5, 6, 7}, false, false});
  record.mutations.push_back({0, 3, 1});  // (0,3,C): 3 and a have C, 1 keeps G
  record.written = {3, 5, 1};
  EXPECT_EQ(VisitsOf(record), (Visits{{0, {1, 1, 2}}, {3, {3, 3, 0}}, {4, {0, 1, 0}}}));
}

TEST(Rows, ASiteIsVariableWhenAnyTwoBasesDiffer) {
  std::vector<char> late(300, 2);
  late.back() = 1;
  std::vector<char> early = late;
  std::reverse(early.begin(), early.end());
  const std::pair<std::vector<char>, bool> cases[] = {
      {{}, false},       {{3}, false},      {{1, 1, 1}, false},
      {{1, 1, 2}, true}, {{2, 1, 1}, true}, {{0, 3}, true},
      {late, true},      {early, true},     {std::vector<char>(300, 2), false},
  };
  for (const auto &[bases, variable] : cases) {
    EXPECT_EQ(IsVariable(bases), variable) << bases.size() << " bases";
  }
}

using Drawn = DrawnGenealogy;

// Draws each genealogy of `drawn` with seeds 1 and 2, walks it at a mutation rate that gives
// many mutations, and hands each record to `check`.
template <std::size_t N, typename Check>
void ForEachDrawnRecord(const Drawn (&drawn)[N], const Check &check) {
  for (const Drawn &d : drawn) {
    for (std::uint32_t seed : {1u, 2u}) {
      SCOPED_TRACE(std::string(d.what) + ", seed " + std::to_string(seed));
      Record record;
      DrawAndWalk(d, seed, record, 2e-4);
      ASSERT_FALSE(record.mutations.empty());
      check(record);
    }
  }
  ResetParams();
  ReleaseNodePool();
}

TEST(Rows, DrawnGenealogiesMatchTheClimbFromEveryWrittenNode) {
  const Drawn drawn[] = {
      {"smaller genealogy", false, 8, 120, 20.0},
      {"smaller genealogy, many trees", false, 12, 200, 80.0},
      {"full network", true, 6, 80, 8.0},
  };
  ForEachDrawnRecord(drawn, [](const Record &record) {
    Visits expected;
    for (int site = 0; site < record.length; ++site) {
      std::vector<char> bases;
      for (int w : record.written) bases.push_back(ClimbedBase(record, w, site));
      if (IsVariable(bases)) expected.push_back({site, bases});
    }
    Visits variable;
    for (const auto &visit : VisitsOf(record)) {
      if (IsVariable(visit.second)) variable.push_back(visit);
    }
    EXPECT_EQ(variable, expected);
  });
}

// The row of written node `u`: the sites where the climbed base differs from the root's.
std::vector<std::pair<int, char>> ClimbedRow(const Record &record, int u) {
  std::vector<std::pair<int, char>> row;
  for (int site = 0; site < record.length; ++site) {
    const char base = ClimbedBase(record, u, site);
    if (base != record.root[static_cast<std::size_t>(site)]) row.push_back({site, base});
  }
  return row;
}

// The walk over marginal trees keeps each sample's changes as it reaches it, and the rows come
// from them; they must be the rows read off the edges, also once the written list is ordered
// anew (as a Demes run orders its samples) and when a written node has no kept row.
TEST(Rows, RowsKeptByTheWalkAreTheRowsOfTheEdges) {
  const Drawn drawn[] = {
      {"one tree", false, 10, 150, 0.0},
      {"many trees", false, 12, 200, 80.0},
      {"island model", false, 9, 150, 30.0, 3},
  };
  ForEachDrawnRecord(drawn, [](const Record &record) {
    ASSERT_EQ(record.keptRows.size(), record.written.size());
    std::map<int, std::vector<std::pair<int, char>>> climbed;
    for (int w : record.written) climbed[w] = ClimbedRow(record, w);
    Record reordered = record;
    std::reverse(reordered.written.begin(), reordered.written.end());
    Record partly = record;
    partly.keptChanges.resize(partly.keptRows.back().second);
    partly.keptRows.pop_back();
    const Record *const records[] = {&record, &reordered, &partly};
    for (const Record *r : records) {
      const Rows rows = BuildRows(*r);
      ASSERT_EQ(rows.changes.size(), r->written.size());
      for (std::size_t i = 0; i < r->written.size(); ++i) {
        EXPECT_EQ(rows.changes[i], climbed[r->written[i]]) << "written " << i;
      }
    }
  });
}

// A walk whose samples' changes outgrow the bound of kept rows (many samples, most sites
// variable) stops keeping them midway, and its rows read off the edges are the climbed ones all
// the same.
TEST(Rows, AWalkPastTheBoundKeepsNoRowsAndTheEdgesGiveThem) {
  Record record;
  DrawAndWalk({"many variable sites", false, 60, 1500, 20.0}, 3, record, 2e-3);
  EXPECT_TRUE(record.keptDropped);
  EXPECT_TRUE(record.keptRows.empty());
  const Rows rows = BuildRows(record);
  ASSERT_EQ(rows.changes.size(), record.written.size());
  for (std::size_t i = 0; i < record.written.size(); i += 19) {
    EXPECT_EQ(rows.changes[i], ClimbedRow(record, record.written[i])) << "written " << i;
  }
  ResetParams();
  ReleaseNodePool();
}

TEST(Rows, KeptChangesPastTheBoundAreDropped) {
  Record record;
  BuildFixture(record, {0, 1, 2, 3, 4, 5, 6, 7}, false);
  struct Entry {
    int site;
    char base;
  };
  // A kept row that is not the fixture's: while kept, it is what BuildRows gives for node 6.
  KeepRow(record, 6, std::vector<Entry>{{3, 1}});
  KeepRow(record, 2, std::vector<Entry>{});
  KeepRow(record, 5, std::vector<Entry>{{0, 2}, {4, 3}});
  using Row = std::vector<std::pair<int, char>>;
  const Rows kept = BuildRows(record);
  EXPECT_EQ(kept.changes, (std::vector<Row>{{{3, 1}}, {}, {{0, 2}, {4, 3}}}));
  KeepRow(record, 7, std::vector<Entry>(std::size_t{1} << 16, Entry{1, 1}));
  EXPECT_TRUE(record.keptDropped);
  EXPECT_TRUE(record.keptRows.empty());
  EXPECT_TRUE(record.keptChanges.empty());
  // Read off the edges again.
  EXPECT_EQ(BuildRows(record).changes,
            (std::vector<Row>{{{7, 2}}, {{1, 2}, {2, 3}, {5, 1}}, {{5, 3}}}));
  StartRecord(record, 8, false);
  EXPECT_FALSE(record.keptDropped);
}

}  // namespace
}  // namespace coalweave
