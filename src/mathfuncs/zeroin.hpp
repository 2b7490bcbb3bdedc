// Brent's zero finder with an absolute tolerance of 1e-10, on any callable, so that a caller
// passes the state its function needs with it.
#pragma once

#include <cmath>

namespace coalweave {

// A zero of f in [ax, bx], given f(ax) and f(bx) of opposite signs (or one of them 0), to an
// absolute tolerance of 1e-10.
template <class F>
double Zeroin(F f, double ax, double bx) {
  const double tol = 1e-10;
  double a = ax;
  double b = bx;
  double fa = f(a);
  double fb = f(b);
  double c = a;
  double fc = fa;
  while (true) {
    const double oldStep = b - a;
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    double step = (c - b) / 2;
    // Beyond 2^20 the doubles are spaced wider than the tolerance: once b and c are adjacent
    // no step can land between them, so that ends the search too. So does a bracket with an
    // end that is infinite or not a number: its half-width can never shrink.
    const bool finite = std::isfinite(step);
    if (!(std::fabs(step) > tol && finite) || fb == 0.0 || std::nextafter(b, c) == c) return b;
    if (std::fabs(oldStep) >= tol && std::fabs(fa) > std::fabs(fb)) {
      const double cb = c - b;
      double p;
      double q;
      if (a == c) {
        const double t1 = fb / fa;
        p = cb * t1;
        q = 1.0 - t1;
      } else {
        q = fa / fc;
        const double t1 = fb / fc;
        const double t2 = fb / fa;
        p = t2 * (cb * q * (q - t1) - (b - a) * (t1 - 1.0));
        q = (q - 1.0) * (t1 - 1.0) * (t2 - 1.0);
      }
      if (p > 0) {
        q = -q;
      } else {
        p = -p;
      }
      if (p < 0.75 * cb * q - std::fabs(tol * q) / 2 && p < std::fabs(oldStep * q / 2)) {
        step = p / q;
      }
    }
    if (std::fabs(step) < tol) step = step > 0 ? tol : -tol;
    a = b;
    fa = fb;
    b += step;
    fb = f(b);
    if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
      c = a;
      fc = fa;
    }
  }
}

// One widening step of an upper bracket end: b + 0.1 b, or the next double above b where that
// sum rounds back to b (b is 0 or a subnormal), so that widening always moves.
double WidenBracket(double b);

}  // namespace coalweave
