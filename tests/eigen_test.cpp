#include "models/eigen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "models/eigenrev.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

using cplx = std::complex<double>;

struct EigenResult {
  int status;
  std::vector<double> rr, ri, vr, vi;
};

EigenResult Solve(std::vector<double> a) {
  const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(a.size()))));
  EigenResult r;
  r.rr.assign(n, 0.0);
  r.ri.assign(n, 0.0);
  r.vr.assign(n * n, 0.0);
  r.vi.assign(n * n, 0.0);
  std::vector<double> scale(n);
  std::vector<int> perm(n);
  r.status = eigen(1, a.data(), n, r.rr.data(), r.ri.data(), r.vr.data(), r.vi.data(), scale.data(),
                   perm.data());
  return r;
}

// Every returned pair satisfies A v = lambda v (relative to the sizes of A and v), v is not
// zero, and the real parts come in decreasing order.
void ExpectEigenPairs(const std::vector<double> &a, const EigenResult &r) {
  const int n = static_cast<int>(r.rr.size());
  double normA = 0.0;
  for (double x : a) normA = std::fmax(normA, std::fabs(x));
  for (int j = 0; j < n; ++j) {
    if (j > 0) {
      EXPECT_GE(r.rr[j - 1], r.rr[j]) << "order at " << j;
    }
    const cplx lambda(r.rr[j], r.ri[j]);
    double normV = 0.0, residual = 0.0;
    for (int i = 0; i < n; ++i)
      normV = std::fmax(normV, std::abs(cplx(r.vr[i * n + j], r.vi[i * n + j])));
    ASSERT_GT(normV, 0.0) << "zero eigenvector " << j;
    for (int i = 0; i < n; ++i) {
      cplx av = 0.0;
      for (int k = 0; k < n; ++k) av += a[i * n + k] * cplx(r.vr[k * n + j], r.vi[k * n + j]);
      residual =
          std::fmax(residual, std::abs(av - lambda * cplx(r.vr[i * n + j], r.vi[i * n + j])));
    }
    EXPECT_LT(residual, 1e-12 * (normA + std::abs(lambda) + 1.0) * normV) << "pair " << j;
  }
}

struct SolverCase {
  const char *name;
  std::vector<double> a;
  int status;
};

// Each case takes a different road through balancing, reduction and iteration.
const SolverCase kCases[] = {
    {"upper triangular", {4, 1, 2, 0, -1, 3, 0, 0, 2.5}, 0},
    {"lower triangular", {1, 0, 0, 2, 3, 0, 4, 5, 6}, 0},
    {"isolated rows and a full block", {2, 0, 0, 0, 1, 3, 1, 0, 4, 1, 5, 0, 7, 8, 9, 10}, 0},
    {"symmetric", {4, 1, 2, 0.5, 1, 3, 0, 1, 2, 0, 5, 2, 0.5, 1, 2, 1}, 0},
    {"badly scaled", {1, 1e6, 0, 1e-6, 2, 1e6, 0, 1e-6, 3}, 0},
    {"rotation", {0, -1, 1, 0}, 1},
    {"companion of (x^2 + 1)(x - 2)", {0, 1, 0, 0, 0, 1, 2, -1, 2}, 1},
    {"two complex pairs and a real root",
     {1, 2, 0, 0.5, 3, -2, 1, 0, 0.2, 4, 0.7, -1, 1, 3, 0.1, 0, 1, 2, 0.6, -2, 0.4, 1, -3, 2, 1},
     1},
    {"general 6 x 6",
     {0.1, 2, -1, 0.5, 3, 0, 1, 1, 0.3, 2, -2, 1,  4, 0, 2, 1, 1, 0.6,
      0.2, 3, 1,  -1,  0, 2, 5, 1, 0,   2, 1,  -3, 0, 2, 1, 1, 4, 1},
     1},
    // Francis shifts stall on a cyclic permutation; the exceptional shifts get it moving.
    {"cyclic permutation 4 x 4", {0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1},
    {"cyclic permutation 3 x 3", {0, 0, 1, 1, 0, 0, 0, 1, 0}, 1},
};

TEST(Eigen, EveryPairSolvesTheEigenproblem) {
  for (const SolverCase &c : kCases) {
    SCOPED_TRACE(c.name);
    const EigenResult r = Solve(c.a);
    EXPECT_EQ(r.status, c.status);
    ExpectEigenPairs(c.a, r);
  }
}

// The sort exchanges slots: of the two equal eigenvalues of diag(2, 2, 3) the first moves last.
TEST(Eigen, DiagonalMatrixNeedsNoIterationAndSortsByExchange) {
  const EigenResult r = Solve({2, 0, 0, 0, 2, 0, 0, 0, 3});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.rr, (std::vector<double>{3, 2, 2}));
  const int expectedRow[3] = {2, 1, 0};  // columns e3, e2, e1
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(std::fabs(r.vr[i * 3 + j]), i == expectedRow[j] ? 1.0 : 0.0);
    }
  }
}

TEST(Eigen, ComplexPairHoldsConjugateVectors) {
  const EigenResult r = Solve({0, -1, 1, 0});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.rr[0], 0.0);
  EXPECT_EQ(r.rr[1], 0.0);
  EXPECT_EQ(r.ri[0], 1.0);
  EXPECT_EQ(r.ri[1], -1.0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r.vr[i * 2 + 1], r.vr[i * 2]);
    EXPECT_EQ(r.vi[i * 2 + 1], -r.vi[i * 2]);
  }
}

// A rate matrix: rows sum to 0, so 0 is an eigenvalue with a constant eigenvector, and it is the
// largest.
TEST(Eigen, ReversibleRateMatrix) {
  const double pi[4] = {0.1, 0.2, 0.3, 0.4};
  const double s[6] = {0.5, 3.0, 0.8, 1.2, 4.0, 1.0};
  std::vector<double> q(16, 0.0);
  int pair = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j, ++pair) {
      q[i * 4 + j] = s[pair] * pi[j];
      q[j * 4 + i] = s[pair] * pi[i];
    }
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (j != i) q[i * 4 + i] -= q[i * 4 + j];
    }
  }
  const EigenResult r = Solve(q);
  EXPECT_EQ(r.status, 0);
  ExpectEigenPairs(q, r);
  EXPECT_NEAR(r.rr[0], 0.0, 1e-14);
  for (int k = 1; k < 4; ++k) EXPECT_LT(r.rr[k], 0.0);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(r.vr[i * 4], r.vr[0], 1e-12 * std::fabs(r.vr[0]));
}

TEST(Cdiv, SmithsDivision) {
  struct {
    Complex a, b, expected;
  } cases[] = {
      {{1, 0}, {0, 1}, {0, -1}},
      {{1, 1}, {1, 1}, {1, 0}},
      {{3, 4}, {1, -2}, {-1, 2}},     // |re b| <= |im b|
      {{7, 1}, {3, 1}, {2.2, -0.4}},  // |re b| > |im b|
  };
  for (const auto &c : cases) {
    const Complex q = cdiv(c.a, c.b);
    EXPECT_NEAR(q.re, c.expected.re, 1e-15);
    EXPECT_NEAR(q.im, c.expected.im, 1e-15);
  }
  const Complex z = Compl(2.5, -1.0);
  EXPECT_EQ(z.re, 2.5);
  EXPECT_EQ(z.im, -1.0);
}

TEST(Matinv, InvertsWithRowPivoting) {
  // A zero in the corner forces a row interchange, undone on the columns at the end.
  const double a[16] = {0, 2, 1, 3, 1, 1, 0, 2, 4, 0, 1, 1, 2, 5, 3, 0};
  double x[16];
  for (int i = 0; i < 16; ++i) x[i] = a[i];
  int rows[4];
  ASSERT_EQ(matinv(x, 4, 4, rows), 0);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * x[k * 4 + j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
    }
  }
  double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(matinv(id, 4, 4, rows), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(id[i], i % 5 == 0 ? 1.0 : 0.0);
}

// The column counted in the message is the first zero column, counted from 1.
TEST(Matinv, SingularMatrixReportsTheColumn) {
  for (int c = 0; c < 4; ++c) {
    double x[16] = {3, 1, 2, 1, 1, 4, 1, 2, 2, 1, 5, 1, 1, 2, 1, 6};
    for (int i = 0; i < 4; ++i) x[i * 4 + c] = 0.0;
    int rows[4];
    testing::internal::CaptureStdout();
    const int status = matinv(x, 4, 4, rows);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    char expected[64];
    std::snprintf(expected, sizeof expected, "\nDet becomes zero at %3d!\t\n", c + 1);
    EXPECT_EQ(out, expected);
  }
}

TEST(MatrixHelpers, ScaleAndCopy) {
  double x[3] = {1, -2, 4}, y[3] = {0, 0, 0};
  EXPECT_EQ(abyx(0.5, x, 3), 0);
  EXPECT_EQ(xtoy(x, y, 2), 0);
  EXPECT_EQ(x[2], 2.0);
  EXPECT_EQ(y[0], 0.5);
  EXPECT_EQ(y[1], -1.0);
  EXPECT_EQ(y[2], 0.0);
}

}  // namespace
}  // namespace coalweave
