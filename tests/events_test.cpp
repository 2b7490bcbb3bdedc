#include "coalescent/events.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "coalescent/nodepool.hpp"
#include "livelist.hpp"
#include "mathfuncs/random.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

using testing_engine::LiveListHolds;
using testing_engine::LiveNodes;
using testing_engine::MakeSample;
using testing_engine::Material;
using testing_engine::SetMaterial;

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetParams();
    ReleaseNodePool();
    ClassicBC = 1;
  }
  void TearDown() override { ReleaseNodePool(); }
};

// The c-th lineage of `deme` in list order, found without the engine's helper.
Node *NthOfDeme(const std::vector<Node *> &live, int deme, int c) {
  for (Node *node : live) {
    if (node->deme == deme && c-- == 0) return node;
  }
  return nullptr;
}

// Random material with at least two ancestral sites.
std::string RandomMaterial(std::mt19937 &gen) {
  std::string sites(static_cast<std::size_t>(blockParams.numBases), '0');
  const int lo = static_cast<int>(gen() % static_cast<unsigned>(blockParams.numBases - 1));
  const int hi =
      lo + 1 + static_cast<int>(gen() % static_cast<unsigned>(blockParams.numBases - lo - 1));
  sites[static_cast<std::size_t>(lo)] = sites[static_cast<std::size_t>(hi)] = '1';
  const unsigned density = gen() % 4;  // all, about half, about a tenth or none in between
  for (int s = lo + 1; s < hi; ++s) {
    const bool on =
        density == 0 || (density == 1 && gen() % 2 == 0) || (density == 2 && gen() % 10 == 0);
    if (on) sites[static_cast<std::size_t>(s)] = '1';
  }
  return sites;
}

TEST_F(EventsTest, CalcGiCountsLinksBetweenFirstAndLastSiteOfTheDemeOnly) {
  blockParams.numBases = 30;
  std::vector<Node *> nodes = MakeSample(4);
  SetMaterial(nodes[0], std::string(10, '0') + std::string(11, '1'));  // 10 to 20: 10
  SetMaterial(nodes[1], std::string(5, '0') + "1");                    // one site: 0
  SetMaterial(nodes[2], "1" + std::string(28, '0') + "1");             // 0 and 29: 29
  SetMaterial(nodes[3], std::string(30, '1'));                         // other deme
  nodes[3]->deme = 1;
  EXPECT_EQ(CalcGi(genealogy, 0), 39);
  EXPECT_EQ(CalcGi(genealogy, 1), 29);
  EXPECT_EQ(CalcGi(genealogy, 2), 0);
}

TEST_F(EventsTest, RecombinationAtTheOnlyLinkSplitsTwoSites) {
  blockParams.numBases = 2;
  std::vector<Node *> nodes = MakeSample(2);
  Node *lineage = nodes[1];  // first
  SetSeed(3);
  // With two sites the only breakpoint is 1; which lineage splits is the first draw.
  const int c = DrawIndex(2);
  SetSeed(3);
  Recombine(genealogy, 2.5, 0);
  Node *split = c == 0 ? lineage : nodes[0];
  Node *right = genealogy.first;
  Node *left = right->next;
  EXPECT_EQ(Material(*left), "10");
  EXPECT_EQ(Material(*right), "01");
  EXPECT_EQ(left->breakpoint, 1);
  EXPECT_EQ(right->breakpoint, -1);
  for (Node *node : {left, right}) {
    EXPECT_EQ(node->desc1, split);
    EXPECT_EQ(node->type, NodeKind::Recombination);
    EXPECT_EQ(node->time, 2.5);
  }
  EXPECT_EQ(left->desc2, right);
  EXPECT_EQ(right->desc2, left);
  genealogy.K = 3;
  genealogy.ki[0] = 3;
  EXPECT_TRUE(LiveListHolds(1));
  const std::vector<Node *> live = LiveNodes();
  EXPECT_EQ(std::count(live.begin(), live.end(), split), 0);
}

// Every recombination on random material and random demes gives exactly the per-site split at
// the link that the draws select, with lineage and link redrawn until material lies on both
// sides; the stream is left just after those draws.
TEST_F(EventsTest, RecombinationMatchesThePerSiteRule) {
  blockParams.numBases = 150;  // three words, the last one partial
  std::mt19937 gen(11);
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    ReleaseNodePool();
    std::vector<Node *> nodes = MakeSample(5);
    for (int i = 0; i < 5; ++i) {
      SetMaterial(nodes[static_cast<std::size_t>(i)], RandomMaterial(gen));
      nodes[static_cast<std::size_t>(i)]->deme = i % 2;
    }
    genealogy.ki[0] = 3;
    genealogy.ki[1] = 2;
    const int deme = static_cast<int>(seed % 2);
    const std::vector<Node *> before = LiveNodes();

    SetSeed(seed);
    Node *lineage;
    int bp;
    std::string sites;
    while (true) {
      lineage = NthOfDeme(before, deme, DrawIndex(genealogy.ki[deme]));
      do {
        bp = DrawIndex(blockParams.numBases);
      } while (bp == 0);
      sites = Material(*lineage);
      if (sites.substr(0, bp).find('1') != std::string::npos &&
          sites.substr(bp).find('1') != std::string::npos) {
        break;
      }
    }
    const double nextDraw = rndu();

    SetSeed(seed);
    Recombine(genealogy, 7.0, deme);
    EXPECT_EQ(rndu(), nextDraw);
    Node *right = genealogy.first;
    Node *left = right->next;
    ASSERT_EQ(right->desc1, lineage);
    ASSERT_EQ(left->desc1, lineage);
    EXPECT_EQ(left->breakpoint, bp);
    EXPECT_EQ(Material(*left), sites.substr(0, bp) + std::string(blockParams.numBases - bp, '0'));
    EXPECT_EQ(Material(*right), std::string(bp, '0') + sites.substr(bp));
    EXPECT_EQ(left->deme, deme);
    EXPECT_EQ(right->deme, deme);
    genealogy.K = 6;
    ++genealogy.ki[deme];
    EXPECT_TRUE(LiveListHolds(2));
  }
}

TEST_F(EventsTest, CoalescenceJoinsMaterialSiteBySite) {
  blockParams.numBases = 10;
  std::vector<Node *> nodes = MakeSample(2);
  SetMaterial(nodes[0], "1111100000");
  SetMaterial(nodes[1], "0001111111");
  Coalesce(genealogy, 4.0, 0);
  EXPECT_EQ(Material(*genealogy.first), "1111111111");
  genealogy.K = 1;
  genealogy.ki[0] = 1;
  EXPECT_TRUE(LiveListHolds(1));
  EXPECT_EQ(genealogy.first->type, NodeKind::Coalescence);
  EXPECT_EQ(genealogy.first->time, 4.0);
  EXPECT_EQ(genealogy.first->next, genealogy.first);
}

TEST_F(EventsTest, CoalescenceMatchesThePerSiteRule) {
  blockParams.numBases = 130;
  std::mt19937 gen(5);
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    ReleaseNodePool();
    std::vector<Node *> nodes = MakeSample(6);
    for (int i = 0; i < 6; ++i) {
      SetMaterial(nodes[static_cast<std::size_t>(i)], RandomMaterial(gen));
      nodes[static_cast<std::size_t>(i)]->deme = i < 2 ? 1 : 0;
    }
    genealogy.ki[0] = 4;
    genealogy.ki[1] = 2;
    const int deme = static_cast<int>(seed % 2);
    const std::vector<Node *> before = LiveNodes();

    SetSeed(seed);
    const int c1 = DrawIndex(genealogy.ki[deme]);
    int c2;
    do {
      c2 = DrawIndex(genealogy.ki[deme]);
    } while (c2 == c1);
    Node *a = NthOfDeme(before, deme, c1);
    Node *b = NthOfDeme(before, deme, c2);
    std::string joined = Material(*a);
    const std::string other = Material(*b);
    for (int s = 0; s < blockParams.numBases; ++s) {
      if (other[static_cast<std::size_t>(s)] == '1') joined[static_cast<std::size_t>(s)] = '1';
    }
    const double nextDraw = rndu();

    SetSeed(seed);
    Coalesce(genealogy, 9.0, deme);
    EXPECT_EQ(rndu(), nextDraw);
    EXPECT_EQ(genealogy.first->desc1, a);
    EXPECT_EQ(genealogy.first->desc2, b);
    EXPECT_EQ(genealogy.first->deme, deme);
    EXPECT_EQ(Material(*genealogy.first), joined);
    genealogy.K = 5;
    --genealogy.ki[deme];
    EXPECT_TRUE(LiveListHolds(2));
    const std::vector<Node *> live = LiveNodes();
    EXPECT_EQ(std::count(live.begin(), live.end(), a) + std::count(live.begin(), live.end(), b), 0);
  }
}

TEST_F(EventsTest, MigrationMovesTheDrawnLineageToAnotherDeme) {
  blockParams.numBases = 4;
  for (std::uint32_t seed = 1; seed <= 50; ++seed) {
    SCOPED_TRACE(seed);
    ReleaseNodePool();
    std::vector<Node *> nodes = MakeSample(5);
    for (int i = 0; i < 5; ++i) nodes[static_cast<std::size_t>(i)]->deme = i % 3;
    genealogy.ki[0] = 2;
    genealogy.ki[1] = 2;
    genealogy.ki[2] = 1;
    const std::vector<Node *> before = LiveNodes();
    SetSeed(seed);
    Node *moved = NthOfDeme(before, 1, DrawIndex(2));
    int destination;
    do {
      destination = DrawIndex(3);
    } while (destination == 1);
    SetSeed(seed);
    Migration(genealogy, 1, 3);
    EXPECT_EQ(moved->deme, destination);
    EXPECT_EQ(genealogy.ki[1], 1);
    EXPECT_TRUE(LiveListHolds(3));
  }
}

// Sample times outside the sampled-node table: classic runs move a sample's time to u times
// its first event only with NoClock; serial runs that do not file nodes never move it.
TEST_F(EventsTest, SampleTimesWithoutTheTable) {
  struct Case {
    int classic;
    int noClock;
    bool moved;
  };
  const Case cases[] = {{1, 0, false}, {1, 1, true}, {0, 1, false}, {0, 0, false}};
  blockParams.numBases = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "classic " << c.classic << " NoClock " << c.noClock);
    ReleaseNodePool();
    ClassicBC = c.classic;
    blockParams.NoClock = c.noClock;
    tableInUse = false;
    std::vector<Node *> nodes = MakeSample(2);
    SetSeed(21);
    Coalesce(genealogy, 8.0, 0);
    Node *a = genealogy.first->desc1;
    Node *b = genealogy.first->desc2;
    if (c.moved) {
      // The two draws after the lineage choice, a's first.
      SetSeed(21);
      const int c1 = DrawIndex(2);
      int c2;
      do {
        c2 = DrawIndex(2);
      } while (c2 == c1);
      const double ua = rndu();
      const double ub = rndu();
      EXPECT_EQ(a->time, ua * 8.0);
      EXPECT_EQ(b->time, ub * 8.0);
    } else {
      EXPECT_EQ(a->time, 0.0);
      EXPECT_EQ(b->time, 0.0);
    }
  }
}

// Filing into the sampled-node table, driven by hand with two samples per sampling period:
//
//   row 3: z (recombination of y)
//   row 2: y = (x, s5)          | s2          <- sampling period 2
//   row 1: x = (s3, s1)         | s5 s0       <- sampling period 1
//   row 0:                      | s3 s1       <- sampling period 0
//
// Samples join sampling periods in the order they are filed; all samples of a period share
// the time drawn for its first one, which lies between the previous period's time and the
// event (or below the next row's first node when ancestral nodes may be sampled).
TEST_F(EventsTest, TableFilesNodesByLevelAndGivesSamplingTimes) {
  blockParams.numBases = 4;
  ClassicBC = 0;
  tableInUse = true;
  blockParams.SSizeperP = 2;
  blockParams.PeriodsWanted = 3;
  blockParams.iNodeProb = 0.5;
  std::vector<Node *> s = MakeSample(6);
  Node x, y, z;
  x.type = NodeKind::Coalescence;
  x.desc1 = s[3];
  x.desc2 = s[1];
  x.time = 15.0;
  y.type = NodeKind::Coalescence;
  y.desc1 = &x;
  y.desc2 = s[5];
  y.time = 35.0;
  z.type = NodeKind::Recombination;
  z.desc1 = &y;
  z.time = 45.0;

  SetSeed(8);
  const double u1 = rndu(), u2 = rndu(), u3 = rndu();
  SetSeed(8);
  SaveNodeinPeriodsArray(genealogy, s[3], 10.0);
  SaveNodeinPeriodsArray(genealogy, s[1], 12.0);
  SaveNodeinPeriodsArray(genealogy, s[5], 20.0);
  SaveNodeinPeriodsArray(genealogy, &x, 15.0);
  SaveNodeinPeriodsArray(genealogy, s[0], 30.0);
  SaveNodeinPeriodsArray(genealogy, &y, 35.0);
  SaveNodeinPeriodsArray(genealogy, &z, 45.0);
  SaveNodeinPeriodsArray(genealogy, s[2], 40.0);

  ASSERT_EQ(genealogy.NodesPerPeriod.size(), 4u);
  EXPECT_EQ(genealogy.NodesPerPeriod[0], (std::vector<Node *>{s[3], s[1]}));
  EXPECT_EQ(genealogy.NodesPerPeriod[1], (std::vector<Node *>{&x, s[5], s[0]}));
  EXPECT_EQ(genealogy.NodesPerPeriod[2], (std::vector<Node *>{&y, s[2]}));
  EXPECT_EQ(genealogy.NodesPerPeriod[3], (std::vector<Node *>{&z}));
  EXPECT_EQ(x.period, 1);
  EXPECT_EQ(y.period, 2);
  EXPECT_EQ(z.period, 3);
  EXPECT_EQ(s[2]->period, 2);
  EXPECT_EQ(s[3]->desc1, nullptr);

  const double t0 = u1 * 10.0;
  const double t1 = t0 + u2 * (20.0 - t0);
  const double t2 = t1 + u3 * ((45.0 - 1.0) - t1);
  EXPECT_EQ(s[3]->time, t0);
  EXPECT_EQ(s[1]->time, t0);
  EXPECT_EQ(s[5]->time, t1);
  EXPECT_EQ(s[0]->time, t1);
  EXPECT_EQ(s[2]->time, t2);
  EXPECT_EQ(genealogy.currPeriod2, 2);
  EXPECT_EQ(genealogy.pCounter, 1);
}

// The bound one time unit below the next row's first node can fall below the previous period's
// time (a young node in the next row): the period then takes the previous period's time instead
// of one below it, which could lie before the present. The uniform is drawn all the same.
//   row 2: v (recombination of w)
//   row 1: w = (s0, s1)         | s2 ...   <- sampling period 1
//   row 0:                      | s0 s1    <- sampling period 0
TEST_F(EventsTest, SamplingPeriodIsNeverYoungerThanThePreviousOne) {
  struct Case {
    double nextRowAbovePrevious;  // age of v minus the time of sampling period 0
    bool clamped;
  };
  const Case cases[] = {{0.5, true}, {-4.0, true}, {1.0, false}, {6.0, false}};
  for (const Case &c : cases) {
    ResetParams();
    ReleaseNodePool();
    genealogy.NodesPerPeriod.clear();
    blockParams.numBases = 4;
    ClassicBC = 0;
    tableInUse = true;
    blockParams.SSizeperP = 2;
    blockParams.PeriodsWanted = 2;
    blockParams.iNodeProb = 0.5;
    std::vector<Node *> s = MakeSample(4);
    Node w, v;
    w.type = NodeKind::Coalescence;
    w.desc1 = s[0];
    w.desc2 = s[1];
    w.time = 12.0;
    v.type = NodeKind::Recombination;
    v.desc1 = &w;

    SetSeed(21);
    const double u1 = rndu(), u2 = rndu(), after = rndu();
    SetSeed(21);
    SaveNodeinPeriodsArray(genealogy, s[0], 10.0);
    SaveNodeinPeriodsArray(genealogy, s[1], 12.0);
    SaveNodeinPeriodsArray(genealogy, &w, 12.0);
    const double t0 = u1 * 10.0;
    v.time = t0 + c.nextRowAbovePrevious;
    SaveNodeinPeriodsArray(genealogy, &v, 13.0);
    SaveNodeinPeriodsArray(genealogy, s[2], 20.0);

    ASSERT_EQ(genealogy.NodesPerPeriod[1], (std::vector<Node *>{&w, s[2]}));
    const double expected = c.clamped ? t0 : t0 + u2 * ((v.time - 1.0) - t0);
    EXPECT_EQ(s[2]->time, expected) << c.nextRowAbovePrevious;
    EXPECT_GE(s[2]->time, s[0]->time) << c.nextRowAbovePrevious;
    EXPECT_EQ(rndu(), after) << c.nextRowAbovePrevious;
    ReleaseNodePool();
  }
}

TEST_F(EventsTest, TableWithNoClockGivesEverySampleItsOwnTime) {
  blockParams.numBases = 4;
  ClassicBC = 0;
  tableInUse = true;
  blockParams.NoClock = 1;
  blockParams.SSizeperP = 2;
  blockParams.PeriodsWanted = 2;
  std::vector<Node *> s = MakeSample(4);
  SetSeed(2);
  double u[4];
  for (double &v : u) v = rndu();
  SetSeed(2);
  const double eventTimes[4] = {3.0, 5.0, 9.0, 11.0};
  for (int i = 0; i < 4; ++i)
    SaveNodeinPeriodsArray(genealogy, s[static_cast<std::size_t>(i)], eventTimes[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)]->time, u[i] * eventTimes[i]);
  EXPECT_EQ(genealogy.NodesPerPeriod[1], (std::vector<Node *>{s[2], s[3]}));
}

// The link totals that the events keep follow every recombination, coalescence and migration,
// in every deme, down to a single lineage.
TEST_F(EventsTest, KeptLinkTotalsFollowEveryEvent) {
  blockParams.numBases = 150;  // material spans three words
  std::vector<Node *> nodes = MakeSample(20);
  std::mt19937 gen(5);
  for (Node *node : nodes) {
    SetMaterial(node, RandomMaterial(gen));
    node->deme = static_cast<int>(gen() % 3);
  }
  for (int d = 0; d < 3; ++d) genealogy.ki[d] = 0;
  for (Node *node : nodes) ++genealogy.ki[node->deme];
  KeepLinkTotals(genealogy);
  ASSERT_TRUE(LiveListHolds(3));
  SetSeed(9);
  int events[3] = {0, 0, 0};
  double t = 0.0;
  while (genealogy.K > 1) {
    const int deme = DrawIndex(3);
    if (genealogy.ki[deme] == 0) continue;
    const double u = rndu();
    t += 1.0;
    if (u < 0.3 && DemeLinks(genealogy, deme) > 0 && genealogy.K < 60) {
      Recombine(genealogy, t, deme);
      ++genealogy.K;
      ++genealogy.ki[deme];
      ++events[0];
    } else if (u < 0.6) {
      Migration(genealogy, deme, 3);
      ++events[1];
    } else if (genealogy.ki[deme] >= 2) {
      Coalesce(genealogy, t, deme);
      --genealogy.K;
      --genealogy.ki[deme];
      ++events[2];
    } else {
      continue;
    }
    ASSERT_TRUE(LiveListHolds(3)) << "after event " << events[0] + events[1] + events[2];
  }
  DropLinkTotals(genealogy);
  EXPECT_GT(events[0], 10);
  EXPECT_GT(events[1], 10);
}

// The live list after each event of a run, as (creation number, deme) pairs in list order, with
// the creation numbers of each new node's descendants: what the lineage lookups decide.
struct HistoryCase {
  int demes;
  int samples;
  double reShare;  // share of recombinations while the deme has links and K is below maxK
  int maxK;
};

std::vector<std::vector<long>> EventHistory(bool kept, const HistoryCase &c) {
  ReleaseNodePool();
  blockParams.numBases = 150;
  const int demes = c.demes;
  std::vector<Node *> samples = MakeSample(c.samples);
  std::map<const Node *, long> number;
  for (Node *node : samples) number.emplace(node, static_cast<long>(number.size()));
  std::mt19937 gen(11);
  for (int d = 0; d < demes; ++d) genealogy.ki[d] = 0;
  for (Node *node : samples) {
    SetMaterial(node, RandomMaterial(gen));
    node->deme = static_cast<int>(gen() % static_cast<unsigned>(demes));
    ++genealogy.ki[node->deme];
  }
  if (kept) KeepLinkTotals(genealogy);
  genealogy.noRE = genealogy.noMI = genealogy.noCA = 0;
  SetSeed(23);
  std::vector<std::vector<long>> history;
  double t = 0.0;
  while (genealogy.K > 1 && history.size() < 600) {
    const int deme = DrawIndex(demes);
    if (genealogy.ki[deme] == 0) continue;
    const double probRE = DemeLinks(genealogy, deme) > 0 && genealogy.K < c.maxK ? c.reShare : 0.0;
    t += 1.0;
    PerformEvent(genealogy, t, deme, demes, probRE, demes > 1 ? 0.3 : 0.0);
    std::vector<long> state;
    Node *node = genealogy.first;
    for (int i = 0; i < genealogy.K; ++i, node = node->next) {
      number.emplace(node, static_cast<long>(number.size()));  // new nodes only
      state.push_back(number.at(node));
      state.push_back(node->deme);
      if (number.at(node) >= c.samples && i < 2) {
        state.push_back(number.at(node->desc1));
        state.push_back(node->type == NodeKind::Coalescence ? number.at(node->desc2)
                                                            : node->breakpoint);
      }
    }
    history.push_back(state);
    if (kept) {
      EXPECT_TRUE(LiveListHolds(demes)) << "after event " << history.size();
    }
  }
  if (kept) DropLinkTotals(genealogy);
  return history;
}

// Every draw picks the same lineage while the link totals are kept (and the lineage index with
// them, once the lineages are many) as with the walk of the list.
TEST_F(EventsTest, IndexedLookupsPickWhatTheWalkPicks) {
  const HistoryCase cases[] = {
      {1, 30, 0.3, 60},    // few lineages: the walk all along
      {3, 30, 0.3, 60},    // the same in three demes
      {1, 100, 0.3, 200},  // many from the start
      {3, 100, 0.3, 200},
      {1, 40, 0.7, 120},  // recombination takes the lineages past the point where the index
      {4, 40, 0.7, 120},  // is built, and coalescence back below it
  };
  for (const HistoryCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.samples << " samples in " << c.demes << " demes");
    const std::vector<std::vector<long>> walked = EventHistory(false, c);
    const std::vector<std::vector<long>> indexed = EventHistory(true, c);
    ASSERT_GT(walked.size(), 40u);
    EXPECT_GT(genealogy.noRE, 10);
    if (c.demes > 1) {
      EXPECT_GT(genealogy.noMI, 10);
    }
    ASSERT_EQ(indexed.size(), walked.size());
    for (std::size_t e = 0; e < walked.size(); ++e) {
      ASSERT_EQ(indexed[e], walked[e]) << "after event " << e + 1;
    }
  }
}

// Material changed in place (as a coalescence that clears sites may change it): the kept totals
// and the lookups by link follow, with few lineages (the walk) and with many (the index).
TEST_F(EventsTest, LinksChangedInPlaceAreFollowed) {
  blockParams.numBases = 100;
  for (int n : {8, 120}) {
    SCOPED_TRACE(::testing::Message() << n << " lineages");
    ReleaseNodePool();
    std::vector<Node *> nodes = MakeSample(n);
    for (int i = 0; i < n; ++i) nodes[static_cast<std::size_t>(i)]->deme = i % 2;
    genealogy.ki[0] = (n + 1) / 2;
    genealogy.ki[1] = n / 2;
    KeepLinkTotals(genealogy);
    LineageOfDeme(genealogy, 0, 0);  // a lookup, which builds the index once the lineages are many
    const std::string shapes[] = {std::string(100, '0'), "1" + std::string(99, '0'),
                                  "0001" + std::string(90, '0') + "100000"};
    for (std::size_t i = 0; i < 3; ++i) {
      Node *node = nodes[i * 3];
      const std::int64_t old = node->firstSite >= 0 ? node->lastSite - node->firstSite : 0;
      SetMaterial(node, shapes[i]);
      LineageLinksChanged(genealogy, node, old);
      ASSERT_TRUE(LiveListHolds(2)) << "after material " << shapes[i];
    }
    // Deme 0 by hand: node 0 now carries nothing, node 6 holds sites 3 to 94 (91 links) and
    // every other lineage of the deme 99 links; the list runs newest first.
    EXPECT_EQ(DemeLinks(genealogy, 0), 91 + 99 * ((n + 1) / 2 - 2));
    EXPECT_EQ(LineageAtLink(genealogy, 0, DemeLinks(genealogy, 0) - 1), nodes[2]);
    DropLinkTotals(genealogy);
  }
}

// A whole run of events with the table: every sample is filed exactly once, in the row of its
// sampling period, and every internal node lies above the rows of its descendants.
TEST_F(EventsTest, TableHoldsEveryNodeOnceAboveItsDescendants) {
  blockParams.numBases = 40;
  ClassicBC = 0;
  tableInUse = true;
  blockParams.SSizeperP = 3;
  blockParams.PeriodsWanted = 4;
  std::vector<Node *> samples = MakeSample(12);
  SetSeed(17);
  double t = 0.0;
  int events = 0;
  while (genealogy.K > 1) {
    t += 1.0;
    if (rndu() < 0.3 && CalcGi(genealogy, 0) > 0) {
      Recombine(genealogy, t, 0);
      ++genealogy.K;
      ++genealogy.ki[0];
    } else {
      Coalesce(genealogy, t, 0);
      --genealogy.K;
      --genealogy.ki[0];
    }
    ASSERT_TRUE(LiveListHolds(1));
    ++events;
  }
  int filed = 0;
  for (std::size_t row = 0; row < genealogy.NodesPerPeriod.size(); ++row) {
    bool samplesStarted = false;
    for (Node *node : genealogy.NodesPerPeriod[row]) {
      ++filed;
      EXPECT_EQ(node->period, static_cast<int>(row));
      if (node->desc1 == nullptr) {
        samplesStarted = true;
        EXPECT_EQ(node->type, NodeKind::Sample);
        continue;
      }
      EXPECT_FALSE(samplesStarted) << "internal node after a sample in row " << row;
      EXPECT_GT(node->period, node->desc1->period);
      if (node->type == NodeKind::Coalescence) {
        EXPECT_GT(node->period, node->desc2->period);
      }
    }
  }
  const int internal = static_cast<int>(NodesAllocated()) - 12;
  EXPECT_EQ(filed, 12 + internal);
  for (int p = 0; p < 4; ++p) {
    int count = 0;
    for (Node *node : samples) count += node->period == p ? 1 : 0;
    EXPECT_EQ(count, 3) << "sampling period " << p;
  }
  EXPECT_GT(events, 11);
}

}  // namespace
}  // namespace coalweave
