#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "coalescent/const.hpp"
#include "coalescent/constsub.hpp"
#include "coalescent/epi.hpp"
#include "coalescent/episub.hpp"
#include "coalescent/events.hpp"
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

enum Regime { kConst, kConstSub, kEpi, kEpiSub };

RegimeEnd RunRegime(Regime regime, const Period &period) {
  switch (regime) {
    case kConst:
      return ConstRoutine(genealogy, period);
    case kConstSub:
      return ConstSubRoutine(genealogy, period);
    case kEpi:
      return EpiRoutine(genealogy, period);
    case kEpiSub:
      break;
  }
  return EpiSubRoutine(genealogy, period);
}

Period MakePeriod(double length, double N, double lambda, double recRate, double migrationRate,
                  int numDemes) {
  Period p;
  p.length = length;
  p.N = N;
  p.lambda = lambda;
  p.recRate = recRate;
  p.migrationRate = migrationRate;
  p.numDemes = numDemes;
  return p;
}

class RegimesTest : public testing_engine::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    blockParams.numBases = 20;
  }

  // A new replicate of n samples, reusing the nodes of the previous one.
  void NewSample(int n) {
    RestackAllNodes();
    MakeSample(n);
    genealogy.globTime = 0.0;
    genealogy.noCA = genealogy.noRE = genealogy.noMI = 0;
  }
};

// Ages never decrease from a node to its ancestor: checked from the root down.
bool AgesGrowTowardsTheRoot(const Node *root) {
  // A network: the split lineage of a recombination is reached through both nodes of the pair.
  std::set<const Node *> seen;
  std::vector<const Node *> stack = {root};
  while (!stack.empty()) {
    const Node *node = stack.back();
    stack.pop_back();
    if (node->type == NodeKind::Sample || !seen.insert(node).second) continue;
    for (const Node *child :
         {node->desc1, node->type == NodeKind::Coalescence ? node->desc2 : nullptr}) {
      if (child == nullptr) continue;
      if (child->time > node->time) return false;
      stack.push_back(child);
    }
  }
  return true;
}

struct RegimeCase {
  const char *name;
  Regime regime;
  Period period;
};

// Periods without an end, with and without recombination and migration.
const RegimeCase kOpenPeriods[] = {
    {"const", kConst, MakePeriod(-1, 1000, 0, 0, 0, 1)},
    {"const rec", kConst, MakePeriod(-1, 1000, 0, 2e-4, 0, 1)},
    {"constsub", kConstSub, MakePeriod(0, 1000, 0, 0, 1e-3, 4)},
    {"constsub rec", kConstSub, MakePeriod(-1, 1000, 0, 2e-4, 1e-3, 3)},
    {"epi grows", kEpi, MakePeriod(-1, 1000, 1e-3, 0, 0, 1)},
    {"epi rec", kEpi, MakePeriod(-1, 1000, 1e-3, 2e-4, 0, 1)},
    {"episub", kEpiSub, MakePeriod(-1, 1000, 1e-3, 0, 1e-3, 3)},
    {"episub rec", kEpiSub, MakePeriod(-1, 1000, 1e-3, 2e-4, 1e-3, 2)},
};

TEST_F(RegimesTest, OpenPeriodRunsToTheLastCoalescence) {
  for (const RegimeCase &c : kOpenPeriods) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message() << c.name << " seed " << seed);
      SetSeed(seed);
      NewSample(12);
      ::testing::internal::CaptureStderr();
      const RegimeEnd result = RunRegime(c.regime, c.period);
      ::testing::internal::GetCapturedStderr();
      ASSERT_EQ(result, RegimeEnd::AllCoalesced);
      EXPECT_EQ(genealogy.K, 1);
      EXPECT_TRUE(LiveListHolds(c.period.numDemes));
      EXPECT_EQ(genealogy.noCA - genealogy.noRE, 11);
      if (c.period.recRate == 0) {
        EXPECT_EQ(genealogy.noRE, 0);
      }
      if (c.period.numDemes == 1) {
        EXPECT_EQ(genealogy.noMI, 0);
      }
      EXPECT_EQ(genealogy.first->type, NodeKind::Coalescence);
      EXPECT_EQ(genealogy.globTime, genealogy.first->time)
          << "globTime is the age of the final coalescence";
      EXPECT_EQ(Material(*genealogy.first), std::string(20, '1'));
      EXPECT_TRUE(AgesGrowTowardsTheRoot(genealogy.first));
    }
  }
}

// A period of positive length ends with globTime advanced by exactly its length; the events
// inside it carry absolute ages after the period's start.
TEST_F(RegimesTest, LengthEndsThePeriodWithGlobTimeAdvancedByIt) {
  const double start = 100.0;
  const double length = 150.0;
  for (const RegimeCase &c : kOpenPeriods) {
    SCOPED_TRACE(c.name);
    Period period = c.period;
    period.length = length;
    SetSeed(5);
    NewSample(20);
    genealogy.globTime = start;
    ::testing::internal::CaptureStderr();
    const RegimeEnd result = RunRegime(c.regime, period);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, RegimeEnd::LengthElapsed);
    EXPECT_EQ(genealogy.globTime, start + length);
    EXPECT_EQ(genealogy.K, 20 - genealogy.noCA + genealogy.noRE);
    EXPECT_GT(genealogy.noCA, 0);
    EXPECT_TRUE(LiveListHolds(period.numDemes));
    for (const Node *node : LiveNodes()) {
      if (node->type == NodeKind::Sample) continue;
      EXPECT_GT(node->time, start);
      EXPECT_LE(node->time, start + length);
    }
  }
}

// Subdivided periods scatter the lineages with one draw per lineage in list order, afresh at
// every entry; panmictic ones gather them in deme 0.
TEST_F(RegimesTest, DemesAreScatteredOnEveryEntry) {
  const Period constSub = MakePeriod(1e-9, 1e6, 0, 0, 1e-3, 5);
  const Period epiSub = MakePeriod(1e-9, 1e6, 1e-4, 0, 1e-3, 7);
  SetSeed(9);
  NewSample(30);
  const std::vector<Node *> order = LiveNodes();
  std::vector<int> first5, then7;
  for (std::size_t i = 0; i < order.size(); ++i) {
    first5.push_back(DrawIndex(5));
    order[i]->deme = first5.back();
    ++genealogy.ki[first5.back()];
  }
  GenTimeEndSub(genealogy, constSub);  // the draws of the waiting time that ends the period
  for (std::size_t i = 0; i < order.size(); ++i) then7.push_back(DrawIndex(7));

  SetSeed(9);
  ASSERT_EQ(ConstSubRoutine(genealogy, constSub), RegimeEnd::LengthElapsed);
  EXPECT_TRUE(LiveListHolds(5));
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i]->deme, first5[i]);
  ASSERT_EQ(EpiSubRoutine(genealogy, epiSub), RegimeEnd::LengthElapsed);
  EXPECT_TRUE(LiveListHolds(7));
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i]->deme, then7[i]);

  ::testing::internal::CaptureStderr();
  ASSERT_EQ(EpiRoutine(genealogy, MakePeriod(1e-9, 1e6, 1e-4, 0, 0, 1)), RegimeEnd::LengthElapsed);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(LiveListHolds(1));
  EXPECT_EQ(genealogy.ki[0], 30);
}

// The panmictic growth regime reports the size at the end of the period, not at its last
// event: with no event in a short period of a large population that is N exp(-lambda length).
TEST_F(RegimesTest, EpiReportsTheSizeAtThePeriodEnd) {
  SetSeed(4);
  NewSample(2);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(EpiRoutine(genealogy, MakePeriod(2.0, 1e6, 0.01, 0, 0, 1)), RegimeEnd::LengthElapsed);
  const std::string err = ::testing::internal::GetCapturedStderr();
  char expected[128];
  std::snprintf(expected, sizeof expected, "In EpiRoutine\nPopulation size at t = %1f is %f\n", 2.0,
                1e6 * std::exp(-0.02));
  EXPECT_EQ(err, expected);
  EXPECT_EQ(genealogy.noCA, 0);
}

// A seed after which the first draws put the n lineages in demes that are all different
// (distinct = true) or all the same.
std::uint32_t SeedScattering(int n, int demes, bool distinct) {
  for (std::uint32_t seed = 1;; ++seed) {
    SetSeed(seed);
    std::vector<int> drawn;
    for (int i = 0; i < n; ++i) drawn.push_back(DrawIndex(demes));
    bool allDifferent = true;
    bool allSame = true;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < i; ++j) {
        if (drawn[i] == drawn[j]) allDifferent = false;
      }
      if (drawn[i] != drawn[0]) allSame = false;
    }
    if (distinct ? allDifferent : allSame) return seed;
  }
}

// Periods in which no event can ever happen: without an end the regime says so (-1) instead of
// waiting forever; with an end the period simply elapses.
TEST_F(RegimesTest, NoPossibleEventNeverHangs) {
  struct Case {
    const char *name;
    Regime regime;
    Period period;
    int lineages;
    bool distinctDemes;
  };
  const Case cases[] = {
      // One lineage without recombination.
      {"const single", kConst, MakePeriod(-1, 1000, 0, 0, 0, 1), 1, true},
      {"constsub single", kConstSub, MakePeriod(-1, 1000, 0, 0, 0, 3), 1, true},
      // Lone lineages in their demes, no migration.
      {"constsub lone", kConstSub, MakePeriod(-1, 1000, 0, 0, 0, 3), 3, true},
      {"episub lone shrinking", kEpiSub, MakePeriod(-1, 1000, -0.01, 0, 0, 3), 3, true},
      // A population growing towards the past: the coalescence hazard converges to about 5e-7,
      // so the survival function stays above almost every deviate.
      {"epi limit", kEpi, MakePeriod(-1, 1000, -1000, 0, 0, 1), 2, true},
      {"episub limit", kEpiSub, MakePeriod(-1, 1000, -1000, 0, 0, 2), 2, false},
  };
  for (const Case &c : cases) {
    for (double length : {-1.0, 25.0}) {
      SCOPED_TRACE(::testing::Message() << c.name << " length " << length);
      Period period = c.period;
      period.length = length;
      if (period.numDemes > 1) {
        SetSeed(SeedScattering(c.lineages, period.numDemes, c.distinctDemes));
      } else {
        SetSeed(1);
      }
      NewSample(c.lineages);
      genealogy.globTime = 3.0;
      ::testing::internal::CaptureStderr();
      const RegimeEnd result = RunRegime(c.regime, period);
      ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(result, length > 0 ? RegimeEnd::LengthElapsed : RegimeEnd::NoFurtherEvent);
      EXPECT_EQ(genealogy.noCA + genealogy.noRE + genealogy.noMI, 0);
      EXPECT_EQ(genealogy.K, c.lineages);
      if (length > 0) {
        EXPECT_EQ(genealogy.globTime, 3.0 + length);
      }
    }
  }
}

// Lineages in a deme of size 0 meet at once, while migration and recombination keep their rates
// per time unit: a subdivided period of size 0 runs as one of a vanishing size does (the same
// draws, the same events, ages equal to far below a millionth), ending by its length or with the
// last coalescence, never with "no further event".
TEST_F(RegimesTest, ASubdividedPeriodOfSizeZeroIsTheLimitOfVanishingSizes) {
  const RegimeCase cases[] = {
      {"migration, no end", kConstSub, MakePeriod(-1, 0, 0, 0, 1e-2, 4)},
      {"migration and recombination, no end", kConstSub, MakePeriod(-1, 0, 0, 1e-3, 1e-2, 4)},
      {"migration, an end", kConstSub, MakePeriod(150, 0, 0, 0, 1e-2, 4)},
      {"no migration, an end", kConstSub, MakePeriod(150, 0, 0, 0, 0, 4)},
  };
  struct Outcome {
    RegimeEnd result;
    int K;
    std::int64_t noCA, noRE, noMI;
    double globTime;
  };
  for (const RegimeCase &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome[2];
    for (int vanishing = 0; vanishing < 2; ++vanishing) {
      Period period = c.period;
      period.N = vanishing ? 1e-20 : 0.0;
      SetSeed(5);
      NewSample(12);
      genealogy.globTime = 3.0;
      ::testing::internal::CaptureStderr();
      const RegimeEnd result = RunRegime(c.regime, period);
      ::testing::internal::GetCapturedStderr();
      outcome[vanishing] = {result,         genealogy.K,    genealogy.noCA,
                            genealogy.noRE, genealogy.noMI, genealogy.globTime};
      EXPECT_TRUE(LiveListHolds(period.numDemes));
      if (result == RegimeEnd::AllCoalesced) {
        EXPECT_TRUE(AgesGrowTowardsTheRoot(genealogy.first));
      }
    }
    const Outcome &zero = outcome[0], &small = outcome[1];
    EXPECT_EQ(zero.result, small.result);
    EXPECT_EQ(zero.result, c.period.length > 0 && zero.K > 1 ? RegimeEnd::LengthElapsed
                                                             : RegimeEnd::AllCoalesced);
    EXPECT_EQ(zero.K, small.K);
    EXPECT_EQ(zero.noCA, small.noCA);
    EXPECT_EQ(zero.noRE, small.noRE);
    EXPECT_EQ(zero.noMI, small.noMI);
    EXPECT_NEAR(zero.globTime, small.globTime, 1e-9);
    if (c.period.length > 0 && zero.K > 1) {
      EXPECT_EQ(zero.globTime, 3.0 + c.period.length);
    }
  }
}

// Lone lineages that cannot migrate in demes shrinking towards the past: the size reaches 1e-15
// before any event, and all lineages coalesce at that instant, also when the period would end
// only after it; a period ending before it simply ends.
TEST_F(RegimesTest, VanishingDemesCoalesceCollectively) {
  const double N = 1000.0;
  const double lambda = 0.5;
  const double instant = std::log(N / 1e-15) / lambda;  // about 82.9
  for (double length : {-1.0, 200.0, 50.0}) {
    SCOPED_TRACE(length);
    SetSeed(SeedScattering(3, 3, true));
    NewSample(3);
    ::testing::internal::CaptureStderr();
    const RegimeEnd result = EpiSubRoutine(genealogy, MakePeriod(length, N, lambda, 0, 0, 3));
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (length > 0 && length < instant) {
      EXPECT_EQ(result, RegimeEnd::LengthElapsed);
      EXPECT_EQ(genealogy.globTime, length);
      EXPECT_EQ(genealogy.noCA, 0);
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_EQ(result, RegimeEnd::AllCoalesced);
    EXPECT_EQ(genealogy.noCA, 2);
    EXPECT_EQ(genealogy.K, 1);
    EXPECT_EQ(genealogy.globTime, instant);
    EXPECT_EQ(genealogy.first->time, instant);
    EXPECT_EQ(genealogy.first->desc1->time == instant || genealogy.first->desc2->time == instant,
              true);
    EXPECT_EQ(err,
              "Each subpopulation has reached 1.0 before final coalescence,\n"
              "with the number of genes at 3.\n"
              "All genes are therefore instantly coalescing\n");
    EXPECT_TRUE(LiveListHolds(3));
  }
}

// Sizes so small that the first guess of the waiting time underflows to 0 while the survival
// function is still above the deviate: adding a tenth of 0 (or of a subnormal) leaves the guess
// where it is, so the bracket must still widen, and the genealogy completes at an age of about 0.
TEST_F(RegimesTest, FirstGuessBelowTheSmallestDoubleStillWidens) {
  const RegimeCase cases[] = {
      {"epi", kEpi, MakePeriod(-1, 1e-310, 0.1, 0, 0, 1)},
      {"epi rec", kEpi, MakePeriod(-1, 1e-310, 0.1, 1e-6, 0, 1)},
      {"episub", kEpiSub, MakePeriod(-1, 1e-310, 0.1, 0, 1.0, 2)},
  };
  for (const RegimeCase &c : cases) {
    SCOPED_TRACE(c.name);
    SetSeed(5);
    NewSample(6);
    ::testing::internal::CaptureStderr();
    const RegimeEnd result = RunRegime(c.regime, c.period);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, RegimeEnd::AllCoalesced);
    EXPECT_EQ(genealogy.K, 1);
    EXPECT_LT(genealogy.globTime, 1e-9);
    EXPECT_TRUE(AgesGrowTowardsTheRoot(genealogy.first));
  }
}

// A deme size given at or below the floor of 1e-15 has reached it already: the collective
// coalescence happens at the current point, never before it (nor at an infinite time for 0).
TEST_F(RegimesTest, DemesGivenBelowTheFloorCoalesceAtOnce) {
  for (double N : {1e-20, 0.0}) {
    for (double lambda : {0.1, -0.1}) {
      SCOPED_TRACE(::testing::Message() << "N " << N << " lambda " << lambda);
      SetSeed(8);
      NewSample(5);
      genealogy.globTime = 3.0;
      ::testing::internal::CaptureStderr();
      const RegimeEnd result = EpiSubRoutine(genealogy, MakePeriod(-1, N, lambda, 0, 1.0, 2));
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(result, RegimeEnd::AllCoalesced);
      EXPECT_EQ(genealogy.K, 1);
      EXPECT_EQ(genealogy.noCA, 4);
      EXPECT_EQ(genealogy.globTime, 3.0);
      EXPECT_EQ(genealogy.first->time, 3.0);
      EXPECT_TRUE(AgesGrowTowardsTheRoot(genealogy.first));
      EXPECT_NE(err.find("All genes are therefore instantly coalescing\n"), std::string::npos);
    }
  }
}

// The growth regimes solve S(w) = Pn: with no recombination and a positive lambda the solution
// has the closed form w = ln(1 + lambda F N (-ln Pn) / (k(k-1))) / lambda.
TEST_F(RegimesTest, GrowthWaitingTimeSolvesTheSurvivalEquation) {
  SetSeed(12);
  NewSample(6);
  GrowthSearch search;
  search.N = 5000.0;
  search.lambda = 2e-4;
  search.recRate = 0.0;
  for (int i = 0; i < 50; ++i) {
    const PanmicticEvent next = GenerateTimeEpi(genealogy, search);
    const double expected =
        std::log(1 + search.lambda * 4.0 * search.N * -std::log(search.Pn) / 30.0) / search.lambda;
    EXPECT_NEAR(next.wait, expected, 1e-9 * (1 + expected));
    EXPECT_EQ(next.probRE, 0.0);
  }
  // With recombination the returned time is still a zero of epifunc, and the recombination
  // share lies strictly between 0 and 1 and is that of the returned time.
  search.recRate = 1e-5;
  for (int i = 0; i < 50; ++i) {
    const PanmicticEvent next = GenerateTimeEpi(genealogy, search);
    double share = -1.0;
    EXPECT_NEAR(epifunc(search, next.wait, &share), 0.0, 1e-9);
    EXPECT_GT(next.probRE, 0.0);
    EXPECT_LT(next.probRE, 1.0);
    EXPECT_NEAR(next.probRE, share, 1e-6);
  }
}

// Mean time to the most recent common ancestor of n genes in a constant diploid population:
// 4N(1 - 1/n) generations (sum over k of 4N / (k(k-1))). The growth regime with a negligible
// growth rate must agree. Tolerance: 4 standard errors of the replicates.
TEST_F(RegimesTest, MeanTimeToTheCommonAncestorOfASample) {
  const int n = 10;
  const double N = 1000.0;
  const int replicates = 3000;
  for (Regime regime : {kConst, kEpi}) {
    SCOPED_TRACE(regime);
    const Period period = MakePeriod(-1, N, regime == kEpi ? 1e-12 : 0.0, 0, 0, 1);
    SetSeed(2024);
    double sum = 0.0, sumSq = 0.0;
    ::testing::internal::CaptureStderr();
    for (int r = 0; r < replicates; ++r) {
      NewSample(n);
      ASSERT_EQ(RunRegime(regime, period), RegimeEnd::AllCoalesced);
      sum += genealogy.globTime;
      sumSq += genealogy.globTime * genealogy.globTime;
    }
    ::testing::internal::GetCapturedStderr();
    const double mean = sum / replicates;
    const double se = std::sqrt((sumSq / replicates - mean * mean) / replicates);
    EXPECT_NEAR(mean, 4 * N * (1 - 1.0 / n), 4 * se);
  }
}

// Two genes in an island model of D demes of size N with migration rate m per lineage, placed
// at random: a pair in one deme needs D T / 2 on average (T = 4N), a separated pair needs
// (D - 1) / (2m) more to meet, so the mean is D T / 2 + (1 - 1/D)(D - 1) / (2m). Both
// subdivided regimes (the growth one with a negligible rate) must agree.
TEST_F(RegimesTest, MeanTimeToTheCommonAncestorInTheIslandModel) {
  const double N = 1000.0, m = 1e-3;
  const int D = 4;
  const int replicates = 4000;
  const double expected = D * 4 * N / 2 + (1 - 1.0 / D) * (D - 1) / (2 * m);
  for (Regime regime : {kConstSub, kEpiSub}) {
    SCOPED_TRACE(regime);
    const Period period = MakePeriod(-1, N, regime == kEpiSub ? 1e-12 : 0.0, 0, m, D);
    SetSeed(77);
    double sum = 0.0, sumSq = 0.0;
    long migrations = 0;
    ::testing::internal::CaptureStderr();
    for (int r = 0; r < replicates; ++r) {
      NewSample(2);
      ASSERT_EQ(RunRegime(regime, period), RegimeEnd::AllCoalesced);
      sum += genealogy.globTime;
      sumSq += genealogy.globTime * genealogy.globTime;
      migrations += genealogy.noMI;
    }
    ::testing::internal::GetCapturedStderr();
    const double mean = sum / replicates;
    const double se = std::sqrt((sumSq / replicates - mean * mean) / replicates);
    EXPECT_NEAR(mean, expected, 4 * se);
    EXPECT_GT(migrations, 0);
  }
}

}  // namespace
}  // namespace coalweave
