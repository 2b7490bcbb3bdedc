// Statistical checks of whole runs (genealogy, then sequences) against coalescent theory, with
// fixed seeds and a tolerance of 4 standard errors of the replicates themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.hpp"

namespace {

using testutil::Moments;
using testutil::Summarise;
// Root ages of a constant population of N = 1000, read from the coalescent-times file. The
// mean time to the most recent common ancestor of n genes is 4N(1 - 1/n) generations in a
// diploid population and 2N(1 - 1/n) in a haploid one (2N and N for two genes).
TEST(PipelineStats, MeanRootAgeMatchesTheCoalescent) {
  struct Case {
    const char *options;
    double expected;
  };
  const Case cases[] = {
      {"S2", 4 * 1000 * (1 - 1.0 / 2)},
      {"S2 H", 2 * 1000 * (1 - 1.0 / 2)},
      {"S6", 4 * 1000 * (1 - 1.0 / 6)},
  };
  for (const Case &c : cases) {
    const testutil::RunResult r = testutil::RunCoalweave(
        std::string("BCBLOCK\n") + c.options + " L1 N4000 O *P 1 N1000 *\n", "--seed 41");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> ages;
    std::istringstream in(testutil::ReadFile(r.dir + "/coalescent.times"));
    for (double age; in >> age;) ages.push_back(age);
    ASSERT_EQ(ages.size(), 4000u) << c.options;
    const Moments m = Summarise(ages);
    EXPECT_NEAR(m.mean, c.expected, 4 * m.standardError) << c.options;
  }
}

// Proportion of sites at which the two sequences of each replicate differ.
std::vector<double> PairwiseDifferences(const std::string &out, int sites) {
  std::vector<double> proportions;
  std::istringstream in(out);
  std::vector<std::string> sequences;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ' ') continue;
    sequences.push_back(line.substr(9));
    if (sequences.size() == 2) {
      int differing = 0;
      for (int i = 0; i < sites; ++i) differing += sequences[0][i] != sequences[1][i];
      proportions.push_back(static_cast<double>(differing) / sites);
      sequences.clear();
    }
  }
  return proportions;
}

// Two diploid genes in a population of N: their total branch length is 2T, T exponential with
// mean 2N. Under the one-parameter model (F84 with equal frequencies and Ts/Tv 0.5) a site with
// relative rate r differs with probability 3/4 (1 - exp(-8 r u T / 3)), whose mean over T is
// 3/4 (1 - 1 / (1 + 16 N r u / 3)). With rate classes the expectation is the mean over the
// classes of the sites: codon rates 1, 2, 3 are rescaled to 0.5, 1, 1.5 and repeat every three
// sites (99 sites: each position equally often).
TEST(PipelineStats, PairwiseDifferencesMatchTheOneParameterModel) {
  const double N = 1000, u = 1e-4;
  auto differ = [&](double rate) { return 0.75 * (1 - 1 / (1 + 16 * N * rate * u / 3)); };
  struct Case {
    const char *options;
    std::vector<double> rates;
  };
  const Case cases[] = {
      {"", {1.0}},
      {"C1,2,3", {0.5, 1.0, 1.5}},
  };
  for (const Case &c : cases) {
    double expected = 0.0;
    for (double rate : c.rates) expected += differ(rate) / c.rates.size();
    const testutil::RunResult r = testutil::RunCoalweave(
        std::string("BCBLOCK\nS2 L99 U1e-4 T0.5 N3000 ") + c.options + " *P 1 N1000 *\n",
        "--seed 43");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> proportions = PairwiseDifferences(r.out, 99);
    ASSERT_EQ(proportions.size(), 3000u) << c.options;
    const Moments m = Summarise(proportions);
    EXPECT_NEAR(m.mean, expected, 4 * m.standardError) << c.options;
  }
}

}  // namespace
