#include "mathfuncs/zeroin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace coalweave {
namespace {

int evaluations = 0;
double root = 0.0;

// Decreasing functions, positive at the lower end of the bracket as the callers pass them.
double Linear(double x) {
  ++evaluations;
  return root - x;
}
double Survival(double x) {
  ++evaluations;
  return std::exp(-x / 3.0) - std::exp(-root / 3.0);
}
double Cubic(double x) {
  ++evaluations;
  return root * root * root - x * x * x;
}
// Survival function whose scale is the root itself, so that it stays smooth at any size.
double ScaledSurvival(double x) {
  ++evaluations;
  return std::exp(-x / root) - std::exp(-1.0);
}
// Changes sign between two adjacent doubles: no tolerance of 1e-10 can be met near 1e7.
double Step(double x) {
  ++evaluations;
  return x < root ? 1.0 : -1.0;
}

TEST(Zeroin, FindsTheZeroWithinTheTolerance) {
  struct Case {
    double (*f)(double);
    double root;
    double upper;
  };
  const Case cases[] = {
      {Linear, 0.3, 1.0},   {Survival, 2.0, 50.0},    {Cubic, 0.75, 2.0},
      {Linear, 1e-12, 1.0}, {Survival, 123.456, 1e4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.root);
    root = c.root;
    evaluations = 0;
    const double x = zeroin(0.0, c.upper, c.f);
    EXPECT_NEAR(x, c.root, 2e-10);
    EXPECT_LT(evaluations, 100);
  }
}

TEST(Zeroin, EndsOfTheBracket) {
  root = 0.6;
  evaluations = 0;
  EXPECT_EQ(zeroin(0.0, 0.6, Linear), 0.6);  // f(bx) = 0
  EXPECT_EQ(evaluations, 2);
  root = 0.0;
  evaluations = 0;
  EXPECT_EQ(zeroin(0.0, 5.0, Linear), 0.0);  // f(ax) = 0: a waiting time of 0
  EXPECT_EQ(evaluations, 2);
  root = 1.0;
  EXPECT_EQ(zeroin(2.0, 2.0, Linear), 2.0);
}

TEST(Zeroin, NarrowBracketIsAnsweredWithTheBetterEnd) {
  const double lo = 0.4 - 0.8e-10;
  const double hi = 0.4 + 0.8e-10;
  root = 0.4 + 0.5e-10;  // nearer the upper end
  evaluations = 0;
  EXPECT_EQ(zeroin(lo, hi, Linear), hi);
  EXPECT_EQ(evaluations, 2);
  root = 0.4 - 0.5e-10;
  EXPECT_EQ(zeroin(lo, hi, Linear), lo);
}

// Beyond 2^20 the doubles are spaced wider than the tolerance; the search must still end, on
// one of the two doubles around the sign change.
TEST(Zeroin, TerminatesWhereDoublesAreSparse) {
  for (double r : {1e7 + 0.3, 3.3e6, 4e9 + 0.77}) {
    SCOPED_TRACE(r);
    root = r;
    evaluations = 0;
    const double x = zeroin(0.0, 4.0 * r, Step);
    EXPECT_LE(std::fabs(x - r), std::nextafter(r, 2 * r) - r);
    EXPECT_LT(evaluations, 400);
    evaluations = 0;
    const double y = zeroin(0.0, 4.0 * r, ScaledSurvival);
    EXPECT_LE(std::fabs(y - r), 4 * (std::nextafter(r, 2 * r) - r));
  }
}

// A function that is not a number at an end of the bracket gives no usable step: the search
// must still end instead of stepping by NaN forever.
double NotANumber(double) {
  ++evaluations;
  return std::nan("");
}

TEST(Zeroin, EndsWhenTheBracketIsNotANumber) {
  struct Case {
    double (*f)(double);
    double upper;
  };
  const Case cases[] = {
      {Linear, std::nan("")},
      {Linear, HUGE_VAL},  // f(inf) = -inf: the first bisection step gives inf - inf
      {NotANumber, 1.0},
      {NotANumber, std::nan("")},
  };
  root = 0.5;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.upper);
    evaluations = 0;
    zeroin(0.0, c.upper, c.f);
    EXPECT_LT(evaluations, 200);
  }
}

// Widening adds a tenth; where that rounds back to the same double (0 and the smallest
// subnormals) it moves to the next double, so a widening loop always makes progress.
TEST(Zeroin, WideningAlwaysMoves) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    double b;
    double widened;
  };
  const Case cases[] = {
      {1.0, 1.1}, {2e6, 2.2e6}, {0.0, tiny}, {tiny, 2 * tiny}, {4 * tiny, 5 * tiny},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.b);
    EXPECT_EQ(WidenBracket(c.b), c.widened);
  }
  // From 0 the steps reach ordinary sizes in a few hundred steps.
  double b = 0.0;
  int steps = 0;
  while (b < 1e-300 && steps < 100000) {
    b = WidenBracket(b);
    ++steps;
  }
  EXPECT_LT(steps, 1000);
}

}  // namespace
}  // namespace coalweave
