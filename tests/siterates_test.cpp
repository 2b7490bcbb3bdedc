#include "evolution/siterates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "mathfuncs/gamma.hpp"
#include "mathfuncs/random.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

class SiteRates : public testing::Test {
 protected:
  void SetUp() override {
    ResetParams();
    ResetSiteRates();
    ResetGammaState();
    SetSeed(777);
  }
  // The first uniform of the test's seed.
  static double FirstUniform() {
    SetSeed(777);
    return rndu();
  }
};

TEST_F(SiteRates, StorageOfEachMode) {
  blockParams.numBases = 37;
  struct {
    int mode;
    std::size_t rates, cats;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 37, 0}, {3, 0, 37}};
  for (const auto &c : cases) {
    ResetSiteRates();
    blockParams.rateHetero = c.mode;
    RateHetMem();
    EXPECT_EQ(siteRates.size(), c.rates) << c.mode;
    EXPECT_EQ(categories.size(), c.cats) << c.mode;
    for (double r : siteRates) EXPECT_EQ(r, 0.0);
    for (short k : categories) EXPECT_EQ(k, 0);
  }
}

// Codon-position rates are rescaled to sum 3 once; no random draw is taken.
TEST_F(SiteRates, CodonRatesAreRescaledToMeanOne) {
  struct {
    double given[3], expected[3];
  } cases[] = {
      {{1, 2, 3}, {0.5, 1.0, 1.5}}, {{0.5, 1, 1.5}, {0.5, 1.0, 1.5}}, {{2, 2, 2}, {1, 1, 1}}};
  for (const auto &c : cases) {
    blockParams.rateHetero = 1;
    blockParams.numCats = 3;
    for (int i = 0; i < 3; ++i) blockParams.catRate[i] = c.given[i];
    SetSeed(777);
    SetCategories();
    SetCategories();  // a second replicate finds the sum 3
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(blockParams.catRate[i], c.expected[i]);
    const double next = rndu();
    EXPECT_EQ(next, FirstUniform());
  }
}

// Mode 2 draws one gamma variate per site, in site order, divided by the shape (mean 1).
TEST_F(SiteRates, GammaRatePerSiteInSiteOrder) {
  blockParams.numBases = 50;
  blockParams.rateHetero = 2;
  blockParams.gammaShape = 0.4;
  RateHetMem();
  SetCategories();
  const double next = rndu();
  SetSeed(777);
  ResetGammaState();
  for (int i = 0; i < blockParams.numBases; ++i) EXPECT_EQ(siteRates[i], rndgamma(0.4) / 0.4) << i;
  EXPECT_EQ(rndu(), next);
}

// Rates of mean 1 and variance 1/alpha (a gamma of shape alpha divided by alpha); 4 standard
// errors of the mean.
TEST_F(SiteRates, GammaRatesHaveMeanOne) {
  blockParams.numBases = 100000;
  blockParams.rateHetero = 2;
  blockParams.gammaShape = 2.0;
  RateHetMem();
  SetCategories();
  double sum = 0.0;
  for (double r : siteRates) sum += r;
  EXPECT_NEAR(sum / blockParams.numBases, 1.0, 4.0 * std::sqrt(0.5 / blockParams.numBases));
}

// Mode 3: the same category rates every replicate, categories drawn afresh with one uniform
// per site.
TEST_F(SiteRates, DiscreteGammaCategories) {
  blockParams.numBases = 400;
  blockParams.rateHetero = 3;
  blockParams.numCats = 4;
  blockParams.gammaShape = 0.5;
  RateHetMem();
  SetCategories();
  const std::vector<short> first = categories;
  const double expected[4] = {0.0334, 0.2519, 0.8203, 2.8944};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(blockParams.catRate[i], expected[i], 5e-5);
    EXPECT_EQ(blockParams.freqRate[i], 0.25);
  }
  std::set<short> seen(first.begin(), first.end());
  EXPECT_EQ(seen, (std::set<short>{0, 1, 2, 3}));
  SetSeed(777);
  for (int i = 0; i < blockParams.numBases; ++i)
    EXPECT_EQ(first[i], static_cast<short>(4 * rndu())) << i;

  const double before[4] = {blockParams.catRate[0], blockParams.catRate[1], blockParams.catRate[2],
                            blockParams.catRate[3]};
  SetCategories();
  EXPECT_NE(categories, first);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(blockParams.catRate[i], before[i]);
}

TEST_F(SiteRates, HomogeneousSitesDrawNothing) {
  blockParams.rateHetero = 0;
  RateHetMem();
  SetCategories();
  EXPECT_EQ(blockParams.catRate[0], 1.0);
  const double next = rndu();
  EXPECT_EQ(next, FirstUniform());
}

}  // namespace
}  // namespace coalweave
