#include "mathfuncs/zeroin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace coalweave {
namespace {

// Decreasing functions, positive at the lower end of the bracket as the callers pass them, each
// with its zero and its count of evaluations in the callable itself.
enum class Shape { Linear, Survival, Cubic, ScaledSurvival, Step, NotANumber };

struct Probe {
  Shape shape;
  double root;
  int evaluations = 0;
  double operator()(double x) {
    ++evaluations;
    switch (shape) {
      case Shape::Linear:
        return root - x;
      case Shape::Survival:
        return std::exp(-x / 3.0) - std::exp(-root / 3.0);
      case Shape::Cubic:
        return root * root * root - x * x * x;
      case Shape::ScaledSurvival:
        // The scale is the root itself, so that it stays smooth at any size.
        return std::exp(-x / root) - std::exp(-1.0);
      case Shape::Step:
        // Changes sign between two adjacent doubles: no tolerance of 1e-10 can be met near 1e7.
        return x < root ? 1.0 : -1.0;
      case Shape::NotANumber:
        return std::nan("");
    }
    return 0.0;
  }
};

// The zero of `probe` in [lo, hi]; the probe counts the evaluations.
double Find(Probe &probe, double lo, double hi) {
  return Zeroin([&probe](double x) { return probe(x); }, lo, hi);
}

TEST(Zeroin, FindsTheZeroWithinTheTolerance) {
  struct Case {
    Shape shape;
    double root;
    double upper;
  };
  const Case cases[] = {
      {Shape::Linear, 0.3, 1.0},   {Shape::Survival, 2.0, 50.0},    {Shape::Cubic, 0.75, 2.0},
      {Shape::Linear, 1e-12, 1.0}, {Shape::Survival, 123.456, 1e4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.root);
    Probe probe{c.shape, c.root};
    const double x = Find(probe, 0.0, c.upper);
    EXPECT_NEAR(x, c.root, 2e-10);
    EXPECT_LT(probe.evaluations, 100);
  }
}

TEST(Zeroin, EndsOfTheBracket) {
  Probe atUpper{Shape::Linear, 0.6};
  EXPECT_EQ(Find(atUpper, 0.0, 0.6), 0.6);  // f(bx) = 0
  EXPECT_EQ(atUpper.evaluations, 2);
  Probe atLower{Shape::Linear, 0.0};
  EXPECT_EQ(Find(atLower, 0.0, 5.0), 0.0);  // f(ax) = 0: a waiting time of 0
  EXPECT_EQ(atLower.evaluations, 2);
  Probe empty{Shape::Linear, 1.0};
  EXPECT_EQ(Find(empty, 2.0, 2.0), 2.0);
}

TEST(Zeroin, NarrowBracketIsAnsweredWithTheBetterEnd) {
  const double lo = 0.4 - 0.8e-10;
  const double hi = 0.4 + 0.8e-10;
  Probe nearUpper{Shape::Linear, 0.4 + 0.5e-10};
  EXPECT_EQ(Find(nearUpper, lo, hi), hi);
  EXPECT_EQ(nearUpper.evaluations, 2);
  Probe nearLower{Shape::Linear, 0.4 - 0.5e-10};
  EXPECT_EQ(Find(nearLower, lo, hi), lo);
}

// Beyond 2^20 the doubles are spaced wider than the tolerance; the search must still end, on
// one of the two doubles around the sign change.
TEST(Zeroin, TerminatesWhereDoublesAreSparse) {
  for (double r : {1e7 + 0.3, 3.3e6, 4e9 + 0.77}) {
    SCOPED_TRACE(r);
    Probe step{Shape::Step, r};
    const double x = Find(step, 0.0, 4.0 * r);
    EXPECT_LE(std::fabs(x - r), std::nextafter(r, 2 * r) - r);
    EXPECT_LT(step.evaluations, 400);
    Probe smooth{Shape::ScaledSurvival, r};
    const double y = Find(smooth, 0.0, 4.0 * r);
    EXPECT_LE(std::fabs(y - r), 4 * (std::nextafter(r, 2 * r) - r));
  }
}

// A function that is not a number at an end of the bracket gives no usable step: the search
// must still end instead of stepping by NaN forever.
TEST(Zeroin, EndsWhenTheBracketIsNotANumber) {
  struct Case {
    Shape shape;
    double upper;
  };
  const Case cases[] = {
      {Shape::Linear, std::nan("")},
      {Shape::Linear, HUGE_VAL},  // f(inf) = -inf: the first bisection step gives inf - inf
      {Shape::NotANumber, 1.0},
      {Shape::NotANumber, std::nan("")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.upper);
    Probe probe{c.shape, 0.5};
    Find(probe, 0.0, c.upper);
    EXPECT_LT(probe.evaluations, 200);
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
