#include "gamma.hpp"

#include <cmath>
#include <cstdio>

#include "../state.hpp"
#include "random.hpp"

namespace coalweave {

namespace {

// Constants of each method, kept for the shape they were computed for. 10 is never a shape of
// the first method, so its first call computes them.
struct LowShape {
  double ss = 10.0, a = 0.0, p = 0.0, uf = 0.0, d = 0.0;
} low;
struct HighShape {
  double ss = 0.0, b = 0.0, h = 0.0;
} high;

}  // namespace

void ResetGammaState() {
  low = LowShape{};
  high = HighShape{};
}

// Shape s of 0 or less (which the block reader refuses) is reported on standard output and gives 0;
// shape 1 is an exponential deviate from a single draw (a draw of exactly 0 gives +infinity).
double rndgamma(double s) {
  if (s <= 0.0) {
    std::fprintf(stdout, "Error gamma..\n");
    return 0.0;
  }
  if (s < 1.0) return rndgamma1(s);
  if (s > 1.0) return rndgamma2(s);
  return -std::log(rndu());
}

// Shape 0 < s < 1: rejection with a power-function proposal below a = 1 - s and an exponential
// tail above it. Deviates below 1e-37 are returned as 0.
double rndgamma1(double s) {
  if (s != low.ss) {
    low.a = 1.0 - s;
    low.p = low.a / (low.a + s * std::exp(-low.a));
    low.uf = low.p * std::pow(1e-37 / low.a, s);
    low.d = low.a * std::log(low.a);
    low.ss = s;
  }
  for (;;) {
    double r = rndu();
    double x, w;
    if (r > low.p) {
      x = low.a - std::log((1.0 - r) / (1.0 - low.p));
      w = low.a * std::log(x) - low.d;
    } else if (r > low.uf) {
      x = low.a * std::pow(r / low.p, 1.0 / s);
      w = x;
    } else {
      return 0.0;
    }
    r = rndu();
    if (1.0 - r <= w && r > 0.0 && (r * (w + 1.0) >= 1.0 || -std::log(r) <= w)) continue;
    return x;
  }
}

// Shape s > 1: Best's rejection method XG, from the t distribution with two degrees of freedom.
// A draw of 0 or 1 makes g = 0 and is rejected through x or d.
double rndgamma2(double s) {
  if (s != high.ss) {
    high.b = s - 1.0;
    high.h = std::sqrt(3.0 * s - 0.75);
    high.ss = s;
  }
  for (;;) {
    double r = rndu();
    const double g = r - r * r;
    const double f = (r - 0.5) * high.h / std::sqrt(g);
    const double x = high.b + f;
    if (x <= 0.0) continue;
    r = rndu();
    const double d = 64.0 * r * r * g * g * g;
    if (d * x < x - 2.0 * f * f) return x;
    if (std::log(d) < 2.0 * (high.b * std::log(x / high.b) - f)) return x;
  }
}

}  // namespace coalweave
