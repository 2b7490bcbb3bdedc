#include "gammadist.hpp"

#include <cmath>

namespace coalweave {

namespace {

// Below this argument the shift of LnGamma loses more than 1e-8 of x.
constexpr double kTinyShift = 1e-8;

// Above this shape the slices of the discrete gamma are too narrow for the incomplete gamma
// ratio: its exponent cancels terms of the order of alpha * ln(alpha), so the category rates go
// astray (even below 0), and from about 1e16 its loops no longer advance. The normal limit of the
// gamma distribution is then closer than 1e-7.
constexpr double kNormalShape = 1e7;

}  // namespace

// ln Gamma(x) for x > 0 by Stirling's series, after shifting x up to at least 7.
double LnGamma(double x) {
  // The shift starts from x - 1, which drops a tiny x altogether (below about 1e-16 the product
  // becomes 0 and the result infinite): there ln Gamma(x) = ln Gamma(1 + x) - ln x instead.
  if (x > 0.0 && x < kTinyShift) return LnGamma(1.0 + x) - std::log(x);
  double f = 0.0;
  if (x < 7.0) {
    double prod = 1.0;
    double z = x - 1.0;
    for (;;) {
      z += 1.0;
      if (z >= 7.0) break;
      prod *= z;
    }
    x = z;
    f = -std::log(prod);
  }
  const double z = 1.0 / (x * x);
  return f + (x - 0.5) * std::log(x) - x + 0.918938533204673 +
         (((-0.000595238095238 * z + 0.000793650793651) * z - 0.002777777777778) * z +
          0.083333333333333) /
             x;
}

// Regularised lower incomplete gamma ratio P(alpha, x), given ln Gamma(alpha); -1 on bad
// arguments. Series for small x, continued fraction otherwise, both to 1e-8.
double IncompleteGamma(double x, double alpha, double lnGammaAlpha) {
  constexpr double kAccuracy = 1e-8;
  constexpr double kOverflow = 1e30;
  if (x == 0.0) return 0.0;
  if (x < 0.0 || alpha <= 0.0) return -1.0;
  const double factor = std::exp(alpha * std::log(x) - x - lnGammaAlpha);

  if (!(x > 1.0 && x >= alpha)) {
    double sum = 1.0, term = 1.0, r = alpha;
    do {
      r += 1.0;
      term = term * x / r;
      sum += term;
    } while (term > kAccuracy);
    return sum * factor / alpha;
  }

  double a = 1.0 - alpha, b = a + x + 1.0, n = 0.0;
  double pn[6] = {1.0, x, x + 1.0, x * b, 0.0, 0.0};
  double g = pn[2] / pn[3];
  for (;;) {
    a += 1.0;
    b += 2.0;
    n += 1.0;
    const double an = a * n;
    pn[4] = b * pn[2] - an * pn[0];
    pn[5] = b * pn[3] - an * pn[1];
    if (pn[5] != 0.0) {
      const double r = pn[4] / pn[5];
      const double diff = std::fabs(g - r);
      if (diff <= kAccuracy && diff <= kAccuracy * r) return 1.0 - factor * g;
      g = r;
    }
    for (int i = 0; i < 4; ++i) pn[i] = pn[i + 2];
    if (std::fabs(pn[4]) >= kOverflow) {
      for (int i = 0; i < 4; ++i) pn[i] /= kOverflow;
    }
  }
}

// z with Phi(z) = p for the standard normal; -9999 when the tail probability is below 1e-20.
double PointNormal(double p) {
  const double a0 = -0.322232431088, a1 = -1.0, a2 = -0.342242088547, a3 = -0.0204231210245;
  const double a4 = -0.0000453642210148;
  const double b0 = 0.099348462606, b1 = 0.588581570495, b2 = 0.531103462366;
  const double b3 = 0.10353775285, b4 = 0.0038560700634;
  const double q = (p < 0.5) ? p : 1.0 - p;
  if (q < 1e-20) return -9999.0;
  const double y = std::sqrt(std::log(1.0 / (q * q)));
  const double z = y + ((((y * a4 + a3) * y + a2) * y + a1) * y + a0) /
                           ((((y * b4 + b3) * y + b2) * y + b1) * y + b0);
  return (p < 0.5) ? -z : z;
}

// The p-quantile of the chi-square distribution with v degrees of freedom; -1 for p outside
// 0.000002 .. 0.999998, v <= 0 or a failed incomplete gamma.
double PointChi2(double p, double v) {
  constexpr double kLn2 = 0.6931471805;
  constexpr double kTolerance = 5e-7;
  if (p < 0.000002 || p > 0.999998 || v <= 0.0) return -1.0;
  const double g = LnGamma(v / 2.0);
  const double h = v / 2.0;
  const double u = h - 1.0;
  double X, Q, p1, p2, t, A, B;

  if (v < -1.24 * std::log(p)) {
    X = std::pow(p * h * std::exp(g + h * kLn2), 1.0 / h);
    if (X - kTolerance < 0.0) return X;
  } else if (v <= 0.32) {
    X = 0.4;
    A = std::log(1.0 - p);
    do {
      Q = X;
      p1 = 1.0 + X * (4.67 + X);
      p2 = X * (6.73 + X * (6.66 + X));
      t = -0.5 + (4.67 + 2.0 * X) / p1 - (6.73 + X * (13.32 + 3.0 * X)) / p2;
      X -= (1.0 - std::exp(A + g + 0.5 * X + u * kLn2) * p2 / p1) / t;
    } while (std::fabs(Q / X - 1.0) - 0.01 > 0.0);
  } else {
    const double z = PointNormal(p);
    p1 = 0.222222 / v;
    X = v * std::pow(z * std::sqrt(p1) + 1.0 - p1, 3.0);
    if (X > 2.2 * v + 6.0) X = -2.0 * (std::log(1.0 - p) - u * std::log(0.5 * X) + g);
  }

  do {
    Q = X;
    p1 = 0.5 * X;
    t = IncompleteGamma(p1, h, g);
    if (t < 0.0) return -1.0;
    p2 = p - t;
    t = p2 * std::exp(h * kLn2 + g + p1 - u * std::log(X));
    B = t / X;
    A = 0.5 * t - B * u;
    const double s1 =
        (210.0 + A * (140.0 + A * (105.0 + A * (84.0 + A * (70.0 + 60.0 * A))))) / 420.0;
    const double s2 = (420.0 + A * (735.0 + A * (966.0 + A * (1141.0 + 1278.0 * A)))) / 2520.0;
    const double s3 = (210.0 + A * (462.0 + A * (707.0 + 932.0 * A))) / 2520.0;
    const double s4 =
        (252.0 + A * (672.0 + 1182.0 * A) + u * (294.0 + A * (889.0 + 1740.0 * A))) / 5040.0;
    const double s5 = (84.0 + 264.0 * A + u * (175.0 + 606.0 * A)) / 2520.0;
    const double s6 = (120.0 + u * (346.0 + 127.0 * u)) / 5040.0;
    X += t *
         (1.0 + 0.5 * t * s1 - B * u * (s1 - B * (s2 - B * (s3 - B * (s4 - B * (s5 - B * s6))))));
  } while (std::fabs(Q / X - 1.0) > kTolerance);
  return X;
}

// Cuts the gamma distribution (shape alpha, rate beta) into K categories of probability 1/K and
// gives each the mean rate of its slice; freqs receives 1/K each. Only means are implemented:
// `median` is accepted and ignored.
int DiscreteGamma(double freqs[], double rates[], double alpha, double beta, int K,
                  int /*median*/) {
  const double factor = alpha / beta * K;
  if (K < 2) {
    rates[0] = factor;
    freqs[0] = 1.0;
    return 0;
  }
  if (alpha > kNormalShape) {
    // Normal limit, mean alpha / beta and standard deviation sqrt(alpha) / beta: the mean of a
    // slice is the mean plus the standard deviation times K times the normal density at its
    // lower boundary less the density at its upper one.
    const double spread = K / std::sqrt(alpha);
    double below = 0.0;
    for (int i = 0; i < K; ++i) {
      double above = 0.0;
      if (i < K - 1) {
        const double z = PointNormal((i + 1.0) / K);
        above = std::exp(-0.5 * z * z) / std::sqrt(2.0 * M_PI);
      }
      rates[i] = alpha / beta * (1.0 + spread * (below - above));
      below = above;
    }
    for (int i = 0; i < K; ++i) freqs[i] = 1.0 / K;
    return 0;
  }
  const double lnG = LnGamma(alpha + 1.0);
  for (int i = 0; i < K - 1; ++i) freqs[i] = PointChi2((i + 1.0) / K, 2.0 * alpha) / (2.0 * beta);
  for (int i = 0; i < K - 1; ++i) freqs[i] = IncompleteGamma(freqs[i] * beta, alpha + 1.0, lnG);
  rates[0] = freqs[0] * factor;
  rates[K - 1] = (1.0 - freqs[K - 2]) * factor;
  for (int i = 1; i < K - 1; ++i) rates[i] = (freqs[i] - freqs[i - 1]) * factor;
  for (int i = 0; i < K; ++i) freqs[i] = 1.0 / K;
  return 0;
}

}  // namespace coalweave
