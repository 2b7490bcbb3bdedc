// The smaller genealogy and the full network give the same law of the samples' sequences, with
// and without recombination (without it the two draw their lineages and their substitutions in
// different ways): two-sample Kolmogorov-Smirnov tests and the difference of the means of
// per-replicate statistics, driven in-process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "coalescent/nodepool.hpp"
#include "driver.hpp"
#include "evolution/classic.hpp"
#include "evolution/marginal.hpp"
#include "evolution/mutation.hpp"
#include "evolution/siterates.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "params/reader.hpp"
#include "state.hpp"
#include "testutil.hpp"
#include "walkrecord.hpp"

namespace coalweave {
namespace {

// The order matters: kCount sizes both the names and the table of results, and kBaseA to kBaseT
// must stay consecutive in the order A, C, G, T, because Simulate reaches them as kBaseA + b.
enum Statistic { kSegregating, kPairwise, kHaplotypes, kBaseA, kBaseC, kBaseG, kBaseT, kCount };
const char *const kNames[kCount] = {
    "segregating sites", "mean pairwise difference", "haplotypes",    "frequency of A",
    "frequency of C",    "frequency of G",           "frequency of T"};

// Simulate turns these into blockParams.rateHetero 1, 2 and 3 for Codon, Gamma and DiscreteGamma;
// None leaves the value that ResetParams set.
enum class Rates { None, Codon, Gamma, DiscreteGamma };

struct Setting {
  double rho;  // 4 N R (L - 1)
  Rates rates;
};

// Per-replicate statistics of `replicates` classic replicates of 5 diploid samples of 40
// sites under HKY with unequal frequencies, theta = 4 N U L = 8, and the given site rates
// (codon positions 0.3, 0.7, 2; gamma of shape 0.5, per site or in 4 categories).
std::vector<std::vector<double>> Simulate(const Setting &setting, bool full, int replicates,
                                          std::uint32_t seed) {
  // The parameters and the node pool are globals shared with the previous call, so each run starts
  // by resetting them.
  ResetParams();
  ReleaseNodePool();
  blockParams.numBases = 40;
  blockParams.sampleSize = 5;
  blockParams.mutRate = 5e-5;
  blockParams.freq[0] = 0.1;
  blockParams.freq[1] = 0.2;
  blockParams.freq[2] = 0.3;
  blockParams.freq[3] = 0.4;
  blockParams.tstv = 4.0;
  switch (setting.rates) {
    case Rates::None:
      break;
    case Rates::Codon:
      blockParams.rateHetero = 1;
      blockParams.numCats = 3;
      // The three rates average 1, (0.3 + 0.7 + 2) / 3, so they spread the substitutions over
      // codon positions without rescaling theta.
      blockParams.catRate[0] = 0.3;
      blockParams.catRate[1] = 0.7;
      blockParams.catRate[2] = 2.0;
      break;
    case Rates::Gamma:
      blockParams.rateHetero = 2;
      blockParams.gammaShape = 0.5;
      break;
    case Rates::DiscreteGamma:
      blockParams.rateHetero = 3;
      blockParams.gammaShape = 0.5;
      blockParams.numCats = 4;
      break;
  }
  ClassicBC = 1;
  factr = 4.0;
  blockParams.genTimeInvVar = 1.0;
  // Apart from the seed, this is the only input that differs between the two runs being compared.
  fullNetwork = full;
  Period period;
  period.N = 1000.0;
  // Inverts rho = 4 N R (L - 1): rho 5 gives 5 / (4 * 1000 * 39), about 3.2e-5 per generation
  // between adjacent sites, and rho 0 turns recombination off.
  period.recRate = setting.rho / (4.0 * period.N * (blockParams.numBases - 1));
  SetModel(1);
  RateHetMem();
  // Seeded once, outside the loop, so that successive replicates continue one random stream;
  // seeding inside it would repeat the same replicate.
  SetSeed(seed);
  std::FILE *capture = std::tmpfile();
  std::vector<std::vector<double>> stats(kCount);
  for (int r = 0; r < replicates; ++r) {
    RestackAllNodes();
    CreateSample();
    ImplementRegime(period);
    Node *root = genealogy.first;
    // One temporary file serves every replicate. Rewinding flushes it and returns to offset 0,
    // then truncation drops the old text, so nothing of an earlier replicate can be read back.
    std::rewind(capture);
    EXPECT_EQ(ftruncate(fileno(capture), 0), 0);
    SequencePop(root);
    RandomSequence(root->sequence.data());
    SetCategories();
    int counter = 0;
    WalkAndWrite(root, &counter, capture, WalkMarginalTrees());
    const std::string block = testutil::ReadAll(capture);
    std::vector<std::string> seqs;
    for (std::size_t at = 0; at < block.size();) {
      const std::size_t end = block.find('\n', at);
      // A line is nine leading characters and then the sequence: with 40 sites the first newline
      // is at 49, so substr(9, 40) takes the bases and the next line starts at 50.
      seqs.push_back(block.substr(at + 9, end - at - 9));
      at = end + 1;
    }
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(seqs.size(), 5u);
    int segregating = 0;
    double counts[4] = {0, 0, 0, 0};
    for (int s = 0; s < blockParams.numBases; ++s) {
      bool varies = false;
      for (const std::string &seq : seqs) {
        // Comparing with the first sequence is enough: a site is constant exactly when all the
        // others equal it.
        varies = varies || seq[static_cast<std::size_t>(s)] != seqs[0][static_cast<std::size_t>(s)];
        ++counts[std::string("ACGT").find(seq[static_cast<std::size_t>(s)])];
      }
      segregating += varies;
    }
    double pairwise = 0.0;
    for (std::size_t i = 0; i < seqs.size(); ++i) {
      for (std::size_t j = i + 1; j < seqs.size(); ++j) {
        for (int s = 0; s < blockParams.numBases; ++s) {
          pairwise += seqs[i][static_cast<std::size_t>(s)] != seqs[j][static_cast<std::size_t>(s)];
        }
      }
    }
    stats[kSegregating].push_back(segregating);
    // Five sequences form 4 + 3 + 2 + 1 = 10 pairs.
    stats[kPairwise].push_back(pairwise / 10.0);
    stats[kHaplotypes].push_back(
        static_cast<double>(std::set<std::string>(seqs.begin(), seqs.end()).size()));
    for (int b = 0; b < 4; ++b)
      stats[kBaseA + b].push_back(counts[b] / (5.0 * blockParams.numBases));
  }
  std::fclose(capture);
  ResetSiteRates();
  ReleaseNodePool();
  return stats;
}

// p-value of the two-sample Kolmogorov-Smirnov statistic, from its limiting distribution
// (Kolmogorov's series); conservative for statistics with ties.
double KolmogorovSmirnovP(std::vector<double> a, std::vector<double> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::size_t i = 0, j = 0;
  double d = 0.0;
  while (i < a.size() && j < b.size()) {
    // Both indices move past every copy of x before the gap is measured, so ties count on both
    // sides. For {1, 2} and {2, 3}, x = 1 gives |1/2 - 0| and x = 2 gives |1 - 1/2|, so d is 0.5.
    // Once one sample is used up the gap can only shrink, so the loop may stop.
    const double x = std::min(a[i], b[j]);
    while (i < a.size() && a[i] <= x) ++i;
    while (j < b.size() && b[j] <= x) ++j;
    d = std::max(d,
                 std::fabs(static_cast<double>(i) / a.size() - static_cast<double>(j) / b.size()));
  }
  // Effective sample size: two samples of 2000 give 1000. At that size p falls to 0.001 when d is
  // about 0.061.
  const double n = static_cast<double>(a.size()) * b.size() / (a.size() + b.size());
  const double lambda = (std::sqrt(n) + 0.12 + 0.11 / std::sqrt(n)) * d;
  double p = 0.0;
  for (int k = 1; k <= 100; ++k) {
    // Odd terms add and even ones subtract: lambda 1 gives 0.2707 - 0.0007 + ..., about 0.270.
    p += 2.0 * (k % 2 == 1 ? 1.0 : -1.0) * std::exp(-2.0 * k * k * lambda * lambda);
  }
  return std::min(1.0, std::max(0.0, p));
}

// These strings end up in test names, so they must hold only letters and digits.
const char *RatesName(Rates rates) {
  switch (rates) {
    case Rates::Codon:
      return "Codon";
    case Rates::Gamma:
      return "Gamma";
    case Rates::DiscreteGamma:
      return "DiscreteGamma";
    default:
      return "NoRates";
  }
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Setting;
// failures then show the setting in words instead of raw bytes.
void PrintTo(const Setting &setting, std::ostream *out) {
  *out << "rho " << setting.rho << ", rates " << RatesName(setting.rates);
}

class LawTest : public ::testing::TestWithParam<Setting> {};

// 2000 replicates each way; every statistic at p above 0.001, and the two means within 4
// standard errors of their difference. The statistics must also vary, or the test would see
// nothing.
TEST_P(LawTest, SmallerGenealogyAndFullNetworkAgree) {
  const Setting setting = GetParam();
  const int replicates = 2000;
  // The seeds differ because the test and the standard error below assume independent samples;
  // being fixed, they make the outcome repeatable.
  const auto smaller = Simulate(setting, false, replicates, 101);
  const auto full = Simulate(setting, true, replicates, 202);
  for (int k = 0; k < kCount; ++k) {
    const std::vector<double> &a = smaller[static_cast<std::size_t>(k)];
    const std::vector<double> &b = full[static_cast<std::size_t>(k)];
    EXPECT_GT(KolmogorovSmirnovP(a, b), 0.001) << kNames[k] << " at rho " << setting.rho;
    const testutil::Moments ma = testutil::Summarise(a), mb = testutil::Summarise(b);
    // Standard errors of independent means combine as the root of the sum of squares: 0.03 and
    // 0.04 give 0.05, so the means may differ by less than 0.2.
    EXPECT_LT(std::fabs(ma.mean - mb.mean), 4.0 * std::hypot(ma.standardError, mb.standardError))
        << kNames[k] << ": mean " << ma.mean << " by default, " << mb.mean
        << " in the full network";
    const auto range = std::minmax_element(a.begin(), a.end());
    EXPECT_LT(*range.first, *range.second) << kNames[k];
  }
}

INSTANTIATE_TEST_SUITE_P(RhoAndRates, LawTest,
                         ::testing::Values(Setting{0.0, Rates::None}, Setting{0.0, Rates::Codon},
                                           Setting{0.0, Rates::Gamma},
                                           Setting{0.0, Rates::DiscreteGamma},
                                           Setting{5.0, Rates::None}, Setting{20.0, Rates::None},
                                           Setting{5.0, Rates::Codon}, Setting{20.0, Rates::Codon}),
                         [](const ::testing::TestParamInfo<Setting> &setting) {
                           // Gives names such as Rho5Codon. They must be unique, and rho is cut to
                           // an integer, so 5.0 and 5.5 with the same rates would clash.
                           return "Rho" + std::to_string(static_cast<int>(setting.param.rho)) +
                                  RatesName(setting.param.rates);
                         });

}  // namespace
}  // namespace coalweave
