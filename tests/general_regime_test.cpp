// The general regime against theory and against the block's regimes: mean ages over thousands
// of replicates, within 4 standard errors of the replicates themselves; and the shape of the
// genealogies it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "coalescent/const.hpp"
#include "coalescent/constsub.hpp"
#include "coalescent/demography.hpp"
#include "coalescent/epi.hpp"
#include "coalescent/general.hpp"
#include "coalescent/nodepool.hpp"
#include "demes_fixture.hpp"
#include "driver.hpp"
#include "livelist.hpp"
#include "mathfuncs/random.hpp"
#include "params/reader.hpp"
#include "state.hpp"
#include "testutil.hpp"

namespace coalweave {
namespace {

using namespace testing_demes;

using testutil::Moments;
using testutil::Summarise;

// Within 4 standard errors of a value known exactly.
void ExpectNear(const Moments &s, double expected, const char *what) {
  EXPECT_NEAR(s.mean, expected, 4.0 * s.standardError)
      << what << ": mean " << s.mean << ", se " << s.standardError;
}

// Two estimates of one mean within 4 standard errors of their difference.
void ExpectSameMean(const Moments &a, const Moments &b, const char *what) {
  EXPECT_NEAR(a.mean, b.mean, 4.0 * std::hypot(a.standardError, b.standardError))
      << what << ": " << a.mean << " (se " << a.standardError << ") against " << b.mean << " (se "
      << b.standardError << ")";
}

class GeneralRegimeTest : public testing_engine::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    blockParams.numBases = 1;
    fullNetwork = false;
  }

  // `replicates` replicates of the general regime; `measure` reads each finished genealogy.
  std::vector<double> RunGeneral(const Demography &demography, int replicates, std::uint32_t seed,
                                 double recRate = 0.0,
                                 const std::function<double()> &measure = RootAge) {
    SetSeed(seed);
    std::vector<double> values;
    for (int r = 0; r < replicates; ++r) {
      RestackAllNodes();
      GeneralRoutine(genealogy, demography, recRate);
      values.push_back(measure());
    }
    return values;
  }

  // The same with the block's periods, run as the driver runs them.
  std::vector<double> RunBlock(const std::vector<Period> &periods, int n, int replicates,
                               std::uint32_t seed,
                               const std::function<double()> &measure = RootAge) {
    SetSeed(seed);
    blockParams.sampleSize = n;
    std::vector<double> values;
    ::testing::internal::CaptureStderr();
    for (int r = 0; r < replicates; ++r) {
      RestackAllNodes();
      CreateSample();
      RegimeEnd result = RegimeEnd::LengthElapsed;
      for (std::size_t j = 0; j < periods.size() && result == RegimeEnd::LengthElapsed; ++j) {
        result = ImplementRegime(periods[j]);
      }
      values.push_back(measure());
    }
    ::testing::internal::GetCapturedStderr();
    return values;
  }

  static double RootAge() { return genealogy.globTime; }
};

Period BlockPeriod(double N, double length = -1.0) {
  Period period;
  period.N = N;
  period.length = length;
  return period;
}

// Mean time to the root of n genes in one deme of constant size N: 4N(1 - 1/n) generations
// (pairs meet at rate 1/(2N)); the block's *P 1 N<N> * diploid period has the same law.
TEST_F(GeneralRegimeTest, OneConstantDemeMatchesTheoryAndTheBlock) {
  const double N = 1000.0;
  const int n = 5;
  const Demography demography =
      BuildDemography(Graph({Deme("A", {Constant(0, N)})}), {Entry("A", n, 0)});
  const Moments general = Summarise(RunGeneral(demography, 10000, 11));
  ExpectNear(general, 4.0 * N * (1.0 - 1.0 / n), "general regime");
  const Moments block = Summarise(RunBlock({BlockPeriod(N)}, n, 10000, 12));
  ExpectSameMean(general, block, "general regime against the block");
}

// Recombination acts as the block's R: per link and generation. The number of recombinations
// and the age of the oldest common ancestor of any site (the smaller genealogy's root) agree with
// the block's constant regime at 4 N R (L - 1) = 3.96.
TEST_F(GeneralRegimeTest, RecombinationActsAsTheBlocksRate) {
  blockParams.numBases = 100;
  const double N = 1000.0, R = 1e-5;
  const Demography demography =
      BuildDemography(Graph({Deme("A", {Constant(0, N)})}), {Entry("A", 4, 0)});
  const auto events = [] { return static_cast<double>(genealogy.noRE); };
  Period period = BlockPeriod(N);
  period.recRate = R;
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full network" : "smaller genealogy");
    fullNetwork = full;
    ExpectSameMean(Summarise(RunGeneral(demography, 3000, 21, R, events)),
                   Summarise(RunBlock({period}, 4, 3000, 22, events)), "recombinations");
    ExpectSameMean(Summarise(RunGeneral(demography, 3000, 23, R)),
                   Summarise(RunBlock({period}, 4, 3000, 24)), "root age");
  }
}

// Island model of D demes of size N, each ordered pair at rate m: the block's island regime with
// the deme size N and the migration rate (D - 1) m (a lineage leaves its deme at that rate, to a
// deme drawn among the others). Two genes of one deme meet after 2 N D generations on average,
// two of different demes after 2 N D + (D - 1) / (2 (D - 1) m) (the time until they share a
// deme comes first). The block scatters its samples over the demes at random: so does the test,
// per replicate, for the comparison of four samples.
TEST_F(GeneralRegimeTest, IslandModelMatchesTheoryAndTheBlocksIslands) {
  const int D = 3;
  const double N = 1000.0, m = 2.5e-4;
  const demes::Graph islands = Islands(D, N, m);
  const Moments same =
      Summarise(RunGeneral(BuildDemography(islands, {Entry("D0", 2, 0)}), 10000, 31));
  ExpectNear(same, 2.0 * N * D, "two genes of one deme");
  const Moments apart = Summarise(
      RunGeneral(BuildDemography(islands, {Entry("D0", 1, 0), Entry("D2", 1, 0)}), 10000, 32));
  ExpectNear(apart, 2.0 * N * D + (D - 1) / (2.0 * (D - 1) * m), "two genes of two demes");

  std::mt19937 placement(33);
  SetSeed(34);
  std::vector<double> general;
  for (int r = 0; r < 10000; ++r) {
    int counts[D] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) ++counts[placement() % D];
    std::vector<demes::SampleEntry> samples;
    for (int d = 0; d < D; ++d) {
      if (counts[d] > 0) samples.push_back(Entry("D" + std::to_string(d), counts[d], 0));
    }
    RestackAllNodes();
    GeneralRoutine(genealogy, BuildDemography(islands, samples), 0.0);
    general.push_back(genealogy.globTime);
  }
  Period period = BlockPeriod(N);
  period.numDemes = D;
  period.migrationRate = (D - 1) * m;
  ExpectSameMean(Summarise(general), Summarise(RunBlock({period}, 4, 10000, 35)),
                 "four genes scattered at random");
}

// Migration runs backwards from the destination to the source: with B receiving migrants from
// A at rate m, B's gene moves to A after 1/m generations on average and then meets A's gene in A:
// mean age 1/m + 2 N_A. (Moving A's gene to B instead would give 1/m + 2 N_B.)
TEST_F(GeneralRegimeTest, MigrationMovesLineagesFromDestinationToSource) {
  const double m = 1e-3, NA = 1000.0, NB = 5000.0;
  const demes::Graph model =
      Graph({Deme("A", {Constant(0, NA)}), Deme("B", {Constant(0, NB)})}, {Migration("A", "B", m)});
  const Moments s = Summarise(
      RunGeneral(BuildDemography(model, {Entry("A", 1, 0), Entry("B", 1, 0)}), 10000, 37));
  ExpectNear(s, 1.0 / m + 2.0 * NA, "mean age");
  EXPECT_EQ(genealogy.noMI, 1) << "the last replicate: one move, from B to A";
}

// Demes A and B split from X at T without migration: one gene of each meets only in X, after
// T + 2 N_X generations on average.
TEST_F(GeneralRegimeTest, SplitWithoutMigration) {
  const double T = 500.0, NX = 2000.0;
  const demes::Graph split =
      Graph({Deme("X", {Constant(T, NX)}), Deme("A", {Constant(0, 300)}, T, {"X"}),
             Deme("B", {Constant(0, 700)}, T, {"X"})});
  const std::vector<double> ages =
      RunGeneral(BuildDemography(split, {Entry("A", 1, 0), Entry("B", 1, 0)}), 10000, 41);
  ExpectNear(Summarise(ages), T + 2.0 * NX, "mean age");
  for (double age : ages) ASSERT_GT(age, T) << "the genes met before the split";
}

// A pulse of proportion p from A into B at t: backwards, B's gene moves to A with probability p
// and may then meet A's gene in A (size N, rate 1/(2N)) before both reach X at T; otherwise they
// meet in X (size NX). With w = T - t and l = 1/(2N):
//   P(age < T) = p (1 - exp(-l w)),
//   mean age = p (t + (1 - exp(-l w)) / l + exp(-l w) 2 NX) + (1 - p) (T + 2 NX).
TEST_F(GeneralRegimeTest, PulseMovesItsProportion) {
  const double t = 100.0, T = 2000.0, N = 1000.0, NX = 3000.0, p = 0.3;
  const demes::Graph model =
      Graph({Deme("X", {Constant(T, NX)}), Deme("A", {Constant(0, N)}, T, {"X"}),
             Deme("B", {Constant(0, N)}, T, {"X"})},
            {}, {Pulse({"A"}, "B", t, {p})});
  const std::vector<double> ages =
      RunGeneral(BuildDemography(model, {Entry("A", 1, 0), Entry("B", 1, 0)}), 10000, 51);
  const double l = 1.0 / (2.0 * N), w = T - t, stay = std::exp(-l * w);
  // Moved: t + E[min(S, w)] + P(S > w) 2 NX, with S exponential of rate l. Not moved: T + 2 NX.
  const double moved = t + (1.0 - stay) / l + stay * 2.0 * NX;
  ExpectNear(Summarise(ages), p * moved + (1.0 - p) * (T + 2.0 * NX), "mean age");
  std::vector<double> early;
  for (double age : ages) early.push_back(age < T ? 1.0 : 0.0);
  ExpectNear(Summarise(early), p * (1.0 - stay), "share meeting before T");
}

// Mean age of two genes in a deme whose size changes until L and is N1 before: the integral of
// exp(-Lambda(t)) over [0, L] (Simpson's rule), plus exp(-Lambda(L)) 2 N1 for the constant
// ancestral size. Lambda(t) is the integrated rate of coalescence from 0 to t.
template <class F>
double MeanAgeOfTwo(F Lambda, double L, double N1) {
  double integral = 0.0;
  const int steps = 20000;
  for (int i = 0; i <= steps; ++i) {
    const double s = L * i / steps;
    const double weight = (i == 0 || i == steps) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
    integral += weight * std::exp(-Lambda(s));
  }
  integral *= L / steps / 3.0;
  return integral + std::exp(-Lambda(L)) * 2.0 * N1;
}

// Exponential growth: a deme of 10000 today that grew at 1e-3 per generation over the last 1000
// generations from a constant ancestral size, against the block's growth period followed by a
// constant one. Two genes: mean age = integral of exp(-Lambda(t)), with
// Lambda(t) = (exp(r t) - 1) / (2 N0 r) up to 1000 and then growing at 1/(2 N1).
TEST_F(GeneralRegimeTest, GrowthMatchesTheoryAndTheGrowthRegime) {
  const double N0 = 10000.0, r = 1e-3, L = 1000.0;
  const double N1 = N0 * std::exp(-r * L);
  const demes::Graph model = Graph({Deme("A", {Constant(L, N1), Exponential(0, N1, N0)})});
  Period growth = BlockPeriod(N0, L);
  growth.lambda = r;
  const Period after = BlockPeriod(N1);

  const auto Lambda = [&](double s) { return std::expm1(r * s) / (2.0 * N0 * r); };
  const double expected = MeanAgeOfTwo(Lambda, L, N1);
  ExpectNear(Summarise(RunGeneral(BuildDemography(model, {Entry("A", 2, 0)}), 10000, 61)), expected,
             "two genes against theory");
  ExpectSameMean(Summarise(RunGeneral(BuildDemography(model, {Entry("A", 6, 0)}), 10000, 62)),
                 Summarise(RunBlock({growth, after}, 6, 10000, 63)), "six genes against the block");
}

// A linear change of size: a deme of 1000 today that was 9000 at 2000 generations and constant
// before. Two genes: mean age = integral of exp(-Lambda(t)) over [0, 2000] plus
// exp(-Lambda(2000)) 2 N1, with N(t) = N0 + b t and Lambda(t) = ln(1 + b t / N0) / (2 b).
TEST_F(GeneralRegimeTest, LinearSizeChangeMatchesTheory) {
  const double N0 = 1000.0, N1 = 9000.0, L = 2000.0, b = (N1 - N0) / L;
  demes::Epoch linear = Exponential(0, N1, N0);
  linear.sizeFunction = demes::SizeFunction::Linear;
  const demes::Graph model = Graph({Deme("A", {Constant(L, N1), linear})});
  const auto Lambda = [&](double s) { return std::log1p(b * s / N0) / (2.0 * b); };
  const double expected = MeanAgeOfTwo(Lambda, L, N1);
  ExpectNear(Summarise(RunGeneral(BuildDemography(model, {Entry("A", 2, 0)}), 10000, 65)), expected,
             "two genes against theory");
}

// A modern gene and a gene sampled T generations ago in one deme of size N: the modern lineage
// is alone until T, so they meet at T + 2N on average. With the model in years and a generation
// time of 25, T years are T / 25 generations.
TEST_F(GeneralRegimeTest, AncientSampleMeetsAfterItsAge) {
  const double N = 1000.0;
  struct Case {
    const char *name;
    double generationTime;
    double sampleTime;  // in the model's units
    double generations;
  };
  const Case cases[] = {{"generations", 1.0, 500.0, 500.0}, {"years", 25.0, 12500.0, 500.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    demes::Graph model = Graph({Deme("A", {Constant(0, N)})});
    model.generationTime = c.generationTime;
    const std::vector<double> ages = RunGeneral(
        BuildDemography(model, {Entry("A", 1, 0), Entry("A", 1, c.sampleTime)}), 10000, 71);
    ExpectNear(Summarise(ages), c.generations + 2.0 * N, "mean age");
    for (double age : ages) ASSERT_GE(age, c.generations);
  }
}

// At one time the samples dated then enter first, then the pulses act from the last of the
// model to the first. X (1000) splits at T = 1000 into A, B and C; A and C are tiny (10), so that
// two lineages in one of them meet at once. Share of replicates whose two genes meet before T,
// with e = 1 - exp(-(T - t) / (2 * 10)) the chance of meeting in a tiny deme from t on:
// - a gene of B sampled at t = 100, when a pulse of proportion 1 from A enters B, and a gene
//   of A of today: the pulse moves the sample into A, share e;
// - genes of B and C of today, pulses at t = 100 from A (0.5) and then from C (0.5) into B:
//   backwards the later pulse acts first, so B's gene reaches C with probability 0.5 (not 0.25):
//   share 0.5 e.
TEST_F(GeneralRegimeTest, EventsAtOneTimeActInOrder) {
  const double t = 100.0, T = 1000.0;
  const auto model = [&](std::vector<demes::Pulse> pulses) {
    return Graph({Deme("X", {Constant(T, 1000)}), Deme("A", {Constant(0, 10)}, T, {"X"}),
                  Deme("B", {Constant(0, 1000)}, T, {"X"}), Deme("C", {Constant(0, 10)}, T, {"X"})},
                 {}, pulses);
  };
  const double e = 1.0 - std::exp(-(T - t) / 20.0);
  struct Case {
    const char *name;
    demes::Graph graph;
    std::vector<demes::SampleEntry> samples;
    double share;
  };
  const Case cases[] = {
      {"sample enters before the pulse",
       model({Pulse({"A"}, "B", t, {1.0})}),
       {Entry("A", 1, 0), Entry("B", 1, t)},
       e},
      {"pulses in reverse order",
       model({Pulse({"A"}, "B", t, {0.5}), Pulse({"C"}, "B", t, {0.5})}),
       {Entry("B", 1, 0), Entry("C", 1, 0)},
       0.5 * e},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto early = [&] { return genealogy.globTime < T ? 1.0 : 0.0; };
    const Moments s =
        Summarise(RunGeneral(BuildDemography(c.graph, c.samples), 4000, 91, 0.0, early));
    // A share of 1 has no spread: it must then hold in every replicate.
    EXPECT_NEAR(s.mean, c.share, std::max(4.0 * s.standardError, 1e-3));
  }
}

// More demes than the block's periods allow: 150 demes that start at 100 from one ancestor X,
// one gene in each. No pair meets before 100; then 150 genes in X: mean age 100 + 4 N_X (1 -
// 1/150).
TEST_F(GeneralRegimeTest, ManyDemesBeyondTheBlocksLimit) {
  const int count = 150;
  const double NX = 500.0, t = 100.0;
  std::vector<demes::Deme> list = {Deme("X", {Constant(t, NX)})};
  std::vector<demes::SampleEntry> samples;
  for (int d = 0; d < count; ++d) {
    list.push_back(Deme("D" + std::to_string(d), {Constant(0, 1000)}, t, {"X"}));
    samples.push_back(Entry("D" + std::to_string(d), 1, 0));
  }
  const std::vector<double> ages = RunGeneral(BuildDemography(Graph(list), samples), 2000, 101);
  ExpectNear(Summarise(ages), t + 4.0 * NX * (1.0 - 1.0 / count), "mean age");
  EXPECT_EQ(genealogy.noCA, count - 1);
}

// Walks the finished genealogy from the root: every sample lies at its own age and ages grow
// towards the root. `samples` gets the label index of every sample reached; a network reaches a
// recombination's lineage through both nodes of the pair, so each node is read once.
void CheckBelowTheRoot(const Demography &demography, std::set<int> *samples) {
  std::vector<const Node *> stack = {genealogy.first};
  std::set<const Node *> seen;
  while (!stack.empty()) {
    const Node *node = stack.back();
    stack.pop_back();
    if (!seen.insert(node).second) continue;
    if (node->type == NodeKind::Sample) {
      const int index = sampleOfNode.at(node);
      samples->insert(index);
      ASSERT_EQ(node->time, demography.sampleTimes[static_cast<std::size_t>(index)]);
      continue;
    }
    for (const Node *child :
         {node->desc1, node->type == NodeKind::Coalescence ? node->desc2 : nullptr}) {
      if (child == nullptr) continue;
      ASSERT_LE(child->time, node->time);
      stack.push_back(child);
    }
  }
}

// Every sample, modern or ancient, lies below the root, with its own age and label index, and
// ages grow towards the root; in the smaller genealogy no site finds its common ancestor before
// the last sample has entered, so each site's tree holds every sample.
TEST_F(GeneralRegimeTest, AncientSamplesJoinTheGenealogyWithRecombination) {
  blockParams.numBases = 50;
  const demes::Graph model =
      Graph({Deme("X", {Constant(300, 500)}), Deme("A", {Constant(0, 200)}, 300, {"X"})});
  const Demography demography =
      BuildDemography(model, {Entry("A", 3, 0), Entry("A", 2, 150), Entry("X", 2, 400)});
  for (bool full : {false, true}) {
    fullNetwork = full;
    SetSeed(81);
    for (int r = 0; r < 50; ++r) {
      RestackAllNodes();
      GeneralRoutine(genealogy, demography, 2e-4);
      std::set<int> samples;
      ASSERT_NO_FATAL_FAILURE(CheckBelowTheRoot(demography, &samples));
      EXPECT_EQ(samples.size(), 7u) << "replicate " << r;
      EXPECT_GT(genealogy.first->time, 400.0);
      EXPECT_EQ(genealogy.globTime, genealogy.first->time);
    }
  }
}

// Random small models (splits with one or two ancestors, constant, exponential and linear
// epochs, migrations that start and end, pulses, ancient samples), with recombination, in both
// genealogies: every replicate ends, with every sample below the root at its own age and ages
// growing towards the root.
TEST_F(GeneralRegimeTest, RandomModelsFinishWithEverySampleBelowTheRoot) {
  blockParams.numBases = 30;
  std::mt19937 draw(2024);
  const auto uniform = [&](double a, double b) {
    return a + (b - a) * std::uniform_real_distribution<double>(0.0, 1.0)(draw);
  };
  for (int model = 0; model < 60; ++model) {
    SCOPED_TRACE(::testing::Message() << "model " << model);
    std::vector<demes::Deme> list = {Deme("X", {Constant(0, uniform(100, 3000))})};
    std::vector<double> starts = {demes::kInfinity};
    const int count = 1 + static_cast<int>(draw() % 4);
    for (int d = 1; d <= count; ++d) {
      const double start = uniform(20, 2000);
      std::vector<std::string> ancestors;
      for (std::size_t a = 0; a < starts.size() && ancestors.size() < 2; ++a) {
        if (starts[a] > start && (a == 0 || draw() % 2 == 0)) ancestors.push_back(list[a].name);
      }
      std::vector<double> proportions = {1.0};
      if (ancestors.size() == 2) proportions = {0.3, 0.7};
      const double middle = uniform(1, start - 1);
      demes::Epoch recent = Exponential(0, uniform(50, 5000), uniform(50, 5000));
      if (draw() % 2 == 0) recent.sizeFunction = demes::SizeFunction::Linear;
      list.push_back(Deme("D" + std::to_string(d), {Constant(middle, uniform(50, 5000)), recent},
                          start, ancestors, proportions));
      starts.push_back(start);
    }
    std::vector<demes::Migration> migrations;
    std::vector<demes::Pulse> pulses;
    for (int d = 1; d < count; ++d) {
      const double both =
          std::min(starts[static_cast<std::size_t>(d)], starts[static_cast<std::size_t>(d) + 1]);
      migrations.push_back(Migration(list[static_cast<std::size_t>(d)].name,
                                     list[static_cast<std::size_t>(d) + 1].name,
                                     uniform(1e-4, 1e-2), both, uniform(0, both / 2)));
      pulses.push_back(Pulse({list[static_cast<std::size_t>(d) + 1].name},
                             list[static_cast<std::size_t>(d)].name, uniform(1, both - 1),
                             {uniform(0, 0.5)}));
    }
    std::sort(pulses.begin(), pulses.end(),
              [](const demes::Pulse &a, const demes::Pulse &b) { return a.time > b.time; });
    std::vector<demes::SampleEntry> samples;
    for (int d = 0; d <= count; ++d) {
      const double start = starts[static_cast<std::size_t>(d)];
      const double time = draw() % 3 == 0 ? uniform(0, std::min(start, 3000.0) - 1) : 0.0;
      samples.push_back(
          Entry(list[static_cast<std::size_t>(d)].name, 1 + static_cast<int>(draw() % 3), time));
    }
    const Demography demography = BuildDemography(Graph(list, migrations, pulses), samples);
    for (bool full : {false, true}) {
      fullNetwork = full;
      SetSeed(static_cast<std::uint32_t>(model) + 1);
      for (int r = 0; r < 5; ++r) {
        RestackAllNodes();
        GeneralRoutine(genealogy, demography, 1e-4);
        std::set<int> below;
        ASSERT_NO_FATAL_FAILURE(CheckBelowTheRoot(demography, &below));
        ASSERT_EQ(below.size(), demography.sampleLabels.size());
      }
    }
  }
}

// The waiting time solves the integrated hazard exactly, for exponential and linear changes of
// size together; a hazard that stays below the deviate within the span gives none.
TEST(GeneralWaitingTime, SolvesTheIntegratedHazard) {
  const double u = 0.3;
  ChangingRate growing, linear, shrinking;
  growing.coal = 0.002;
  growing.growth = 0.01;
  linear.coal = 0.001;
  linear.slope = 0.02;
  shrinking.coal = 0.002;
  shrinking.growth = -0.01;
  const double w = GeneralWaitingTime(u, 0.001, {growing, linear}, 1e6);
  EXPECT_NEAR(0.001 * w + 0.002 * std::expm1(0.01 * w) / 0.01 + 0.001 * std::log1p(0.02 * w) / 0.02,
              -std::log(u), 1e-9);
  EXPECT_DOUBLE_EQ(RateAfter(linear, 50.0), 0.001 / 2.0);
  EXPECT_DOUBLE_EQ(RateAfter(growing, 100.0), 0.002 * std::exp(1.0));
  EXPECT_DOUBLE_EQ(GeneralWaitingTime(u, 0.004, {}, 1e6), -std::log(u) / 0.004);
  EXPECT_TRUE(std::isinf(GeneralWaitingTime(u, 0.0, {shrinking}, demes::kInfinity)));
  EXPECT_TRUE(std::isinf(GeneralWaitingTime(u, 0.0, {growing}, 1.0)));
  EXPECT_TRUE(std::isinf(GeneralWaitingTime(u, 0.0, {}, 1.0)));
}

}  // namespace
}  // namespace coalweave
