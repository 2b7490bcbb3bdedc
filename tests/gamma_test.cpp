#include "mathfuncs/gamma.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mathfuncs/random.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

struct Moments {
  double mean, variance, zeros;
};

Moments Sample(double shape, int n) {
  double sum = 0.0, sum2 = 0.0;
  int zeros = 0;
  for (int i = 0; i < n; ++i) {
    const double x = rndgamma(shape);
    sum += x;
    sum2 += x * x;
    zeros += (x == 0.0);
  }
  const double mean = sum / n;
  return {mean, (sum2 - n * mean * mean) / (n - 1), static_cast<double>(zeros) / n};
}

// A gamma(s, 1) variate has mean s and variance s; the sample variance has variance
// (mu4 - s^2) / n with the fourth central moment mu4 = 3 s^2 + 6 s. Tolerance: 4 standard errors.
TEST(Rndgamma, MeanAndVarianceAcrossTheMethods) {
  const int n = 200000;
  for (double shape : {0.05, 0.3, 0.99, 1.0, 1.01, 2.5, 40.0}) {
    SCOPED_TRACE(shape);
    SetSeed(20240611);
    ResetGammaState();
    const Moments m = Sample(shape, n);
    EXPECT_NEAR(m.mean, shape, 4.0 * std::sqrt(shape / n));
    EXPECT_NEAR(m.variance, shape, 4.0 * std::sqrt((2.0 * shape * shape + 6.0 * shape) / n));
  }
}

// Each method keeps its constants for the last shape; alternating shapes must recompute them.
TEST(Rndgamma, AlternatingShapesKeepTheirOwnDistributions) {
  SetSeed(99);
  ResetGammaState();
  const int n = 100000;
  const double shapes[2] = {0.3, 0.8};
  double sum[2] = {0.0, 0.0};
  for (int i = 0; i < 2 * n; ++i) sum[i % 2] += rndgamma(shapes[i % 2]);
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(sum[k] / n, shapes[k], 4.0 * std::sqrt(shapes[k] / n));
}

TEST(Rndgamma, ShapeOneIsOneExponentialDraw) {
  SetSeed(5);
  const double a = rndgamma(1.0), b = rndgamma(1.0);
  SetSeed(5);
  EXPECT_EQ(a, -std::log(rndu()));
  EXPECT_EQ(b, -std::log(rndu()));
}

// For s = 0.01 a first draw at or below p (1e-37 / a)^s, about 0.425, gives 0 at once.
TEST(Rndgamma, TinyShapeGivesZerosBelowTheUnderflowBound) {
  SetSeed(3);
  ResetGammaState();
  const int n = 20000;
  const Moments m = Sample(0.01, n);
  EXPECT_GT(m.zeros, 0.425 - 4.0 * std::sqrt(0.25 / n));
}

TEST(Rndgamma, ShapeOfZeroOrLessIsReportedAndGivesZero) {
  for (double shape : {0.0, -1.5}) {
    testing::internal::CaptureStdout();
    const double x = rndgamma(shape);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error gamma..\n");
    EXPECT_EQ(x, 0.0);
  }
}

}  // namespace
}  // namespace coalweave
