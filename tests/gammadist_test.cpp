#include "mathfuncs/gammadist.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace coalweave {
namespace {

TEST(LnGamma, KnownValues) {
  struct {
    double x, expected, tolerance;
  } cases[] = {
      {1.0, 0.0, 1e-10},
      {2.0, 0.0, 1e-10},
      {0.5, std::log(std::sqrt(M_PI)), 1e-10},
      {3.5, std::log(3.32335097044784), 1e-10},  // 2.5 * 1.5 * 0.5 * sqrt(pi)
      {10.0, std::log(362880.0), 1e-10},         // no shift above 7
      {0.01, std::lgamma(0.01), 1e-9},
      {1e-9, std::lgamma(1e-9), 1e-9},    // shifts from x - 1 would lose part of x
      {1e-20, std::lgamma(1e-20), 1e-9},  // ... or all of it
      {1e-300, std::lgamma(1e-300), 1e-9},
  };
  for (const auto &c : cases) EXPECT_NEAR(LnGamma(c.x), c.expected, c.tolerance) << c.x;
}

// Below about 2^-54 the shift to 7 used to start from 0 instead of x, which gave +infinity; the
// chi-square quantiles of a discrete gamma of such a shape then never converged.
TEST(LnGamma, ArgumentsTooSmallForTheShift) {
  // ln Gamma(x) = -ln x - 0.5772 x + O(x^2) near 0.
  for (double x : {5e-17, 1e-20, 1e-100, 1e-300, 4e-320}) {
    ASSERT_TRUE(std::isfinite(LnGamma(x))) << x;
    EXPECT_NEAR(LnGamma(x), -std::log(x), 1e-9) << x;
  }
  double freqs[4], rates[4];
  DiscreteGamma(freqs, rates, 1e-20, 1e-20, 4, 0);
  // All the mass of so narrow a gamma lies in its last quarter.
  const double expected[4] = {0.0, 0.0, 0.0, 4.0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rates[i], expected[i]) << i;
}

// The series takes each term as (term x) / r: the last bits of the discrete gamma rates, and so
// the sequences of a seed, depend on that order. In these cases term (x / r) gives other bits.
TEST(IncompleteGamma, SeriesTermOrder) {
  const double cases[][2] = {{0.65, 0.2}, {0.9, 0.6}, {0.55, 1.8}};
  for (const auto &c : cases) {
    const double x = c[0], alpha = c[1], lnGammaAlpha = LnGamma(alpha);
    double sum = 1.0, term = 1.0, r = alpha;
    do {
      r += 1.0;
      term = term * x / r;
      sum += term;
    } while (term > 1e-8);
    const double factor = std::exp(alpha * std::log(x) - x - lnGammaAlpha);
    EXPECT_EQ(IncompleteGamma(x, alpha, lnGammaAlpha), sum * factor / alpha) << x << " " << alpha;
  }
}

TEST(IncompleteGamma, SeriesAndContinuedFraction) {
  struct {
    double x, alpha, expected;
  } cases[] = {
      {0.5, 1.0, 1.0 - std::exp(-0.5)},  // series: P(1, x) = 1 - exp(-x)
      {3.0, 1.0, 1.0 - std::exp(-3.0)},  // continued fraction
      {0.7, 0.5, std::erf(std::sqrt(0.7))},
      {12.0, 0.5, std::erf(std::sqrt(12.0))},
      {2.0, 3.0, 1.0 - std::exp(-2.0) * (1.0 + 2.0 + 2.0)},  // x > 1 but below alpha: series
  };
  for (const auto &c : cases) {
    EXPECT_NEAR(IncompleteGamma(c.x, c.alpha, LnGamma(c.alpha)), c.expected, 1e-8)
        << c.x << " " << c.alpha;
  }
}

TEST(IncompleteGamma, BadArguments) {
  EXPECT_EQ(IncompleteGamma(0.0, 2.0, LnGamma(2.0)), 0.0);
  EXPECT_EQ(IncompleteGamma(0.0, -1.0, 0.0), 0.0);
  EXPECT_EQ(IncompleteGamma(-0.5, 2.0, LnGamma(2.0)), -1.0);
  EXPECT_EQ(IncompleteGamma(0.5, 0.0, 0.0), -1.0);
}

TEST(PointNormal, QuantilesAndSymmetry) {
  EXPECT_NEAR(PointNormal(0.5), 0.0, 1e-7);
  EXPECT_NEAR(PointNormal(0.975), 1.95996, 5e-6);
  for (double p : {0.001, 0.1, 0.3, 0.45}) EXPECT_EQ(PointNormal(p), -PointNormal(1.0 - p)) << p;
  EXPECT_EQ(PointNormal(1e-21), -9999.0);
  EXPECT_EQ(PointNormal(1.0), -9999.0);
}

TEST(PointChi2, KnownQuantiles) {
  EXPECT_NEAR(PointChi2(0.95, 1.0), 3.84146, 5e-6);
  EXPECT_NEAR(PointChi2(0.5, 2.0), 2.0 * std::log(2.0), 5e-6);
  for (double v : {1.0, 4.0}) {
    EXPECT_EQ(PointChi2(0.000001, v), -1.0);
    EXPECT_EQ(PointChi2(0.9999999, v), -1.0);
  }
  EXPECT_EQ(PointChi2(0.5, 0.0), -1.0);
}

// The quantile inverts the distribution function P(v/2, X/2); the cases cover the three
// starting values (small p, small v, and the normal approximation).
TEST(PointChi2, InvertsTheDistributionFunction) {
  struct {
    double p, v;
  } cases[] = {{0.01, 1.0},  {0.001, 3.0}, {0.9, 0.3},  {0.99, 0.1},
               {0.95, 10.0}, {0.2, 64.0},  {0.999, 2.0}};
  for (const auto &c : cases) {
    const double x = PointChi2(c.p, c.v);
    ASSERT_GT(x, 0.0) << c.p << " " << c.v;
    EXPECT_NEAR(IncompleteGamma(x / 2.0, c.v / 2.0, LnGamma(c.v / 2.0)), c.p, 2e-6)
        << c.p << " " << c.v;
  }
}

TEST(DiscreteGamma, FourCategoriesOfShapeOneHalf) {
  double freqs[4], rates[4];
  EXPECT_EQ(DiscreteGamma(freqs, rates, 0.5, 0.5, 4, 0), 0);
  const double expected[4] = {0.0334, 0.2519, 0.8203, 2.8944};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(rates[i], expected[i], 5e-5);
    EXPECT_EQ(freqs[i], 0.25);
  }
}

// Category means average alpha / beta and increase with the category.
TEST(DiscreteGamma, MeansAverageTheGammaMean) {
  struct {
    double alpha, beta;
    int K;
  } cases[] = {{0.5, 0.5, 2}, {1.0, 1.0, 5}, {2.0, 1.0, 8}, {0.2, 0.2, 32}, {5.0, 5.0, 3}};
  for (const auto &c : cases) {
    double freqs[32], rates[32];
    DiscreteGamma(freqs, rates, c.alpha, c.beta, c.K, 0);
    double mean = 0.0;
    for (int i = 0; i < c.K; ++i) {
      mean += rates[i] / c.K;
      EXPECT_DOUBLE_EQ(freqs[i], 1.0 / c.K);
      if (i > 0) {
        EXPECT_GT(rates[i], rates[i - 1]);
      }
    }
    EXPECT_NEAR(mean, c.alpha / c.beta, 1e-12) << c.alpha << " " << c.K;
  }
}

// Shapes at either extreme still give finite, ordered category rates of mean 1: a tiny shape puts
// every rate into the top category, a huge one gives rates within a few standard deviations
// 1 / sqrt(alpha) of 1, in the order and spacing of the normal limit.
TEST(DiscreteGamma, ExtremeShapes) {
  const double shapes[] = {1e-300, 1e-20, 1e-9, 1e7, 1e9, 1e12, 1e16, 1e20, 1e300};
  for (double alpha : shapes) {
    for (int K : {2, 4, 32}) {
      double freqs[32], rates[32];
      DiscreteGamma(freqs, rates, alpha, alpha, K, 0);
      double mean = 0.0;
      for (int i = 0; i < K; ++i) {
        ASSERT_TRUE(std::isfinite(rates[i])) << alpha << " " << K;
        EXPECT_GE(rates[i], 0.0) << alpha << " " << K;
        if (i > 0) {
          EXPECT_GE(rates[i], rates[i - 1]) << alpha << " " << K << " " << i;
        }
        if (alpha > 1.0) {
          EXPECT_LE(std::fabs(rates[i] - 1.0), 3.0 / std::sqrt(alpha)) << alpha;
        }
        mean += rates[i] / K;
      }
      EXPECT_NEAR(mean, 1.0, 1e-12) << alpha << " " << K;
      if (alpha < 1.0) {
        EXPECT_NEAR(rates[K - 1], K, 1e-12) << alpha << " " << K;
      }
    }
  }
  // Four categories of shape 1e12: the top slice of a normal distribution has its mean 1.27111
  // standard deviations above the mean.
  double freqs[4], rates[4];
  DiscreteGamma(freqs, rates, 1e12, 1e12, 4, 0);
  EXPECT_NEAR((rates[3] - 1.0) * 1e6, 1.27111, 1e-4);
  EXPECT_NEAR((rates[0] - 1.0) * 1e6, -1.27111, 1e-4);
}

}  // namespace
}  // namespace coalweave
