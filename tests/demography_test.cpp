// The demography built from small hand-written models: the intervals with their sizes, growth
// rates and migration matrices, the order of the events, the sample labels, and what the
// simulation refuses.
#include "coalescent/demography.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "demes_fixture.hpp"
#include "testutil.hpp"

namespace coalweave {
namespace {

using namespace testing_demes;

// X (2000) splits at 1000 into A and B. A is 5000 until 200, then grows to 20000 today; B stays
// at 1000. B receives migrants from A at 1e-4 between 800 and 100. Two pulses at 300 into B.
//
//   time    X      A                 B
//   1000+  2000
//   1000   ----split----
//    800          5000              1000   <- A to B migration starts (forwards)
//    300          pulses into B
//    200          5000, starts growing
//    100                                   <- migration ends
//      0          20000             1000
demes::Graph SplitModel() {
  return Graph({Deme("X", {Constant(1000, 2000)}),
                Deme("A", {Constant(200, 5000), Exponential(0, 5000, 20000)}, 1000, {"X"}),
                Deme("B", {Constant(0, 1000)}, 1000, {"X"})},
               {Migration("A", "B", 1e-4, 800, 100)},
               {Pulse({"A"}, "B", 300, {0.2}), Pulse({"X", "A"}, "B", 300, {0.1, 0.3})});
}

TEST(DemographyTest, IntervalsHoldSizesGrowthAndMigrations) {
  const Demography d = BuildDemography(SplitModel(), {Entry("A", 2, 0)});
  ASSERT_EQ(d.demes, (std::vector<std::string>{"X", "A", "B"}));
  struct Row {
    double start, end, sizeX, sizeA, sizeB, growthA, fromA;  // fromA: migration[B][A]
  };
  const double g = std::log(4.0) / 200.0;
  const Row rows[] = {
      {0, 100, 0, 20000, 1000, g, 0},
      {100, 200, 0, 10000, 1000, g, 1e-4},
      {200, 800, 0, 5000, 1000, 0, 1e-4},
      {800, 1000, 0, 5000, 1000, 0, 0},
      {1000, demes::kInfinity, 2000, 0, 0, 0, 0},
  };
  ASSERT_EQ(d.intervals.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const DemographyInterval &in = d.intervals[i];
    EXPECT_EQ(in.start, rows[i].start);
    EXPECT_EQ(in.end, rows[i].end);
    EXPECT_DOUBLE_EQ(in.size[0], rows[i].sizeX);
    EXPECT_NEAR(in.size[1], rows[i].sizeA, 1e-9 * rows[i].sizeA);
    EXPECT_DOUBLE_EQ(in.size[2], rows[i].sizeB);
    EXPECT_DOUBLE_EQ(in.growth[1], rows[i].growthA);
    EXPECT_EQ(in.growth[0], 0.0);
    // Backwards a lineage of B moves to A: the rate sits in B's row.
    EXPECT_EQ(in.migration[2][1], rows[i].fromA);
    EXPECT_EQ(in.migration[1][2], 0.0);
    EXPECT_EQ(in.leaving[2], rows[i].fromA);
    EXPECT_EQ(in.leaving[1], 0.0);
  }
  EXPECT_EQ(IntervalAt(d, 0.0), 0);
  EXPECT_EQ(IntervalAt(d, 100.0), 1);
  EXPECT_EQ(IntervalAt(d, 999.0), 3);
  EXPECT_EQ(IntervalAt(d, 5000.0), 4);
}

// At one time the samples enter first, then the pulses in the reverse of the model's order,
// then the deme starts; samples keep the order of their entries and their labels count within
// their deme.
TEST(DemographyTest, EventsAreSortedAndSamplesLabelled) {
  const Demography d =
      BuildDemography(SplitModel(), {Entry("A", 2, 0), Entry("B", 1, 300), Entry("A", 1, 0),
                                     Entry("X", 2, 1500), Entry("B", 1, 0)});
  struct Expected {
    DemographyEventKind kind;
    double time;
    int deme;
    std::vector<int> targets;
  };
  using K = DemographyEventKind;
  const Expected expected[] = {
      {K::Sampling, 0, 1, {}},      {K::Sampling, 0, 1, {}},      {K::Sampling, 0, 2, {}},
      {K::Sampling, 300, 2, {}},    {K::Pulse, 300, 2, {0, 1}},   {K::Pulse, 300, 2, {1}},
      {K::DemeStart, 1000, 1, {0}}, {K::DemeStart, 1000, 2, {0}}, {K::Sampling, 1500, 0, {}},
  };
  ASSERT_EQ(d.events.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.events[i].kind, expected[i].kind);
    EXPECT_EQ(d.events[i].time, expected[i].time);
    EXPECT_EQ(d.events[i].deme, expected[i].deme);
    EXPECT_EQ(d.events[i].targets, expected[i].targets);
  }
  EXPECT_EQ(d.events[4].proportions, (std::vector<double>{0.1, 0.3}));
  EXPECT_EQ(d.events[6].proportions, (std::vector<double>{1.0}));
  // The samples of 0 in entry order: A (2), A (1), B (1); their first indices follow the labels.
  EXPECT_EQ(d.events[0].firstSample, 0);
  EXPECT_EQ(d.events[0].count, 2);
  EXPECT_EQ(d.events[1].firstSample, 3);
  EXPECT_EQ(d.events[2].firstSample, 6);
  EXPECT_EQ(d.events[3].firstSample, 2);
  EXPECT_EQ(d.sampleLabels,
            (std::vector<std::string>{"A_1", "A_2", "B_1", "A_3", "X_1", "X_2", "B_2"}));
  EXPECT_EQ(d.sampleTimes, (std::vector<double>{0, 0, 300, 0, 1500, 1500, 0}));
  EXPECT_EQ(d.sampleDemes, (std::vector<int>{1, 1, 2, 1, 0, 0, 2}));
}

// A linear epoch: the size at each interval's start on the line between its two sizes, and the
// slope backwards in time; a linear epoch of one size is constant.
TEST(DemographyTest, LinearEpochHoldsItsSlope) {
  demes::Epoch linear = Exponential(0, 5000, 1000);
  linear.sizeFunction = demes::SizeFunction::Linear;
  demes::Epoch flat = Constant(0, 700);
  flat.sizeFunction = demes::SizeFunction::Linear;
  const demes::Graph model =
      Graph({Deme("X", {Constant(1000, 2000)}), Deme("A", {linear}, 1000, {"X"}),
             Deme("B", {flat}, 1000, {"X"})},
            {Migration("A", "B", 1e-4, 1000, 200)});
  const Demography d = BuildDemography(model, {Entry("A", 2, 0)});
  ASSERT_EQ(d.intervals.size(), 3u);
  EXPECT_DOUBLE_EQ(d.intervals[0].size[1], 1000.0);
  EXPECT_DOUBLE_EQ(d.intervals[1].size[1], 1800.0);
  EXPECT_DOUBLE_EQ(d.intervals[1].slope[1], 4.0);
  EXPECT_EQ(d.intervals[1].growth[1], 0.0);
  EXPECT_EQ(d.intervals[1].slope[2], 0.0);
  EXPECT_EQ(d.intervals[1].size[2], 700.0);
}

// Every time of the model and of the samples is divided by the generation time.
TEST(DemographyTest, TimesAreInGenerations) {
  demes::Graph model = SplitModel();
  model.timeUnits = "years";
  model.generationTime = 25.0;
  const Demography d = BuildDemography(model, {Entry("B", 1, 500)});
  std::vector<double> starts;
  for (const DemographyInterval &in : d.intervals) starts.push_back(in.start);
  EXPECT_EQ(starts, (std::vector<double>{0, 4, 8, 32, 40}));
  EXPECT_DOUBLE_EQ(d.intervals[0].growth[1], std::log(4.0) / 8.0);
  EXPECT_EQ(d.events[0].time, 12.0) << "the pulses";
  EXPECT_EQ(d.events[2].kind, DemographyEventKind::Sampling);
  EXPECT_EQ(d.events[2].time, 20.0);
  EXPECT_EQ(d.sampleTimes, (std::vector<double>{20.0}));
  EXPECT_EQ(d.intervals[1].migration[2][1], 1e-4) << "rates per generation stay as they are";
}

demes::Graph TwoRoots(std::vector<demes::Migration> migrations) {
  return Graph({Deme("A", {Constant(0, 100)}), Deme("B", {Constant(0, 100)})}, migrations);
}

// X sends its lineages (backwards) to Y and to Z, which keep them: two lineages of X can settle
// apart.
demes::Graph TwoSinks() {
  return Graph(
      {Deme("X", {Constant(0, 100)}), Deme("Y", {Constant(0, 100)}), Deme("Z", {Constant(0, 100)})},
      {Migration("Y", "X", 1e-3), Migration("Z", "X", 1e-3)});
}

struct Refusal {
  const char *name;
  demes::Graph graph;
  std::vector<demes::SampleEntry> samples;
  const char *message;  // a part of the message; empty when the model is accepted
};

TEST(DemographyTest, RefusesWhatItCannotSimulate) {
  demes::Graph selfing = SplitModel();
  selfing.demes[1].epochs[1].selfingRate = 0.1;
  demes::Graph cloning = SplitModel();
  cloning.demes[2].epochs[0].cloningRate = 0.5;
  const Refusal cases[] = {
      {"selfing",
       selfing,
       {Entry("A", 2, 0)},
       "Deme A, epoch 2: a selfing_rate above 0 is not supported"},
      {"cloning",
       cloning,
       {Entry("A", 2, 0)},
       "Deme B, epoch 1: a cloning_rate above 0 is not supported"},
      {"unknown deme", SplitModel(), {Entry("Q", 2, 0)}, "Unknown deme in the samples: Q"},
      {"deme not yet there", SplitModel(), {Entry("X", 2, 10)}, "Deme X does not exist at time 10"},
      {"deme gone", SplitModel(), {Entry("A", 2, 1000)}, "Deme A does not exist at time 1000"},
      {"two roots apart",
       TwoRoots({}),
       {Entry("A", 1, 0), Entry("B", 1, 0)},
       "The sampled lineages cannot all meet: lineages that reach deme A and lineages that reach "
       "deme B"},
      {"two roots, one sampled", TwoRoots({}), {Entry("A", 2, 0)}, ""},
      {"one-way migration for ever",
       TwoRoots({Migration("A", "B", 1e-3)}),
       {Entry("A", 1, 0), Entry("B", 1, 0)},
       ""},
      {"migration that ends",
       TwoRoots({Migration("A", "B", 1e-3, 500, 0)}),
       {Entry("A", 1, 0), Entry("B", 1, 0)},
       "cannot all meet"},
      {"migration at rate 0",
       TwoRoots({Migration("A", "B", 0.0)}),
       {Entry("A", 1, 0), Entry("B", 1, 0)},
       "cannot all meet"},
      {"two sinks", TwoSinks(), {Entry("X", 2, 0)}, "deme Y and lineages that reach deme Z"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message[0] == '\0') {
      EXPECT_EQ(BuildDemography(c.graph, c.samples).sampleLabels.size(),
                static_cast<std::size_t>(c.samples[0].count) +
                    (c.samples.size() > 1 ? static_cast<std::size_t>(c.samples[1].count) : 0));
    } else {
      const RunError error = testutil::CaughtError([&] { BuildDemography(c.graph, c.samples); });
      EXPECT_EQ(error.status, 1);
      EXPECT_FALSE(error.usage);
      EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
  }
}

}  // namespace
}  // namespace coalweave
