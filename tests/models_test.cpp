#include "models/models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "evolution/mutation.hpp"
#include "params/reader.hpp"
#include "state.hpp"
#include "testutil.hpp"

namespace coalweave {
namespace {

struct Matrix {
  double m[16];
  double at(int i, int j) const { return m[i * 4 + j]; }
};

// Plain probabilities from cumulative rows.
Matrix Plain(double t) {
  Matrix c;
  SetMatrix(c.m, t);
  Matrix p;
  for (int i = 0; i < 4; ++i) {
    p.m[i * 4] = c.m[i * 4];
    for (int j = 1; j < 4; ++j) p.m[i * 4 + j] = c.m[i * 4 + j] - c.m[i * 4 + j - 1];
  }
  return p;
}

void UseModel(int theModel, const double f[4], double ratio) {
  ResetParams();
  for (int i = 0; i < 4; ++i) blockParams.freq[i] = f[i];
  blockParams.tstv = ratio;
  SetModel(theModel);
}

const double kEqual[4] = {0.25, 0.25, 0.25, 0.25};
const double kUnequal[4] = {0.1, 0.2, 0.3, 0.4};

bool IsTransition(int i, int j) { return i != j && (i % 2) == (j % 2); }

TEST(SetModel, NormalisesFrequenciesOnlyWhenTheyDoNotSumToOne) {
  const double ones[4] = {1, 1, 1, 1};
  UseModel(0, ones, 2.0);
  for (double f : blockParams.freq) EXPECT_EQ(f, 0.25);
  EXPECT_EQ(freqA, 0.25);
  EXPECT_EQ(freqT, 0.25);

  // 0.1 + 0.2 + 0.3 + 0.4 is not exactly 1.0 in binary, so these are rescaled by 1/sum.
  const double skewed[4] = {2, 4, 6, 8};
  UseModel(1, skewed, 2.0);
  EXPECT_DOUBLE_EQ(freqC, 0.2);
  EXPECT_DOUBLE_EQ(addFreq[0], 0.1);
  EXPECT_DOUBLE_EQ(addFreq[1], 0.3);
  EXPECT_DOUBLE_EQ(addFreq[2], 0.6);
  EXPECT_NEAR(addFreq[3], 1.0, 1e-15);
  EXPECT_DOUBLE_EQ(freqR, 0.4);
  EXPECT_DOUBLE_EQ(freqY, 0.6);
}

TEST(SetModel, DerivedKappaForEqualFrequencies) {
  UseModel(0, kEqual, 2.0);
  EXPECT_DOUBLE_EQ(kappa, 1.5);
  UseModel(1, kEqual, 2.0);
  EXPECT_DOUBLE_EQ(kappa, 4.0);
}

// Equal frequencies and Ts/Tv 2: F84 and HKY are the same model, and at t = 0.1 row A is
// 0.907118, 0.016123, 0.060636, 0.016123.
TEST(SetMatrix, ClosedFormsAtTenthOfASubstitution) {
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE(ModelNames[m]);
    UseModel(m, kEqual, 2.0);
    double row[16];
    SetMatrix(row, 0.1);
    const double expected[4] = {0.907118, 0.923241, 0.983877, 1.0};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(row[j], expected[j], 5e-7);
  }
}

TEST(SetMatrix, BranchOfZeroLength) {
  for (int m = 0; m < 2; ++m) {
    UseModel(m, kUnequal, 3.0);
    double c[16];
    SetMatrix(c, 0.0);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(c[i * 4 + j], j >= i ? 1.0 : 0.0, 1e-15);
    }
  }
  // REV below 1e-6 takes the branch as no change: cumulative identity rows, so that the base
  // draw keeps every base (row C = 0, 1, 1, 1).
  UseModel(2, kUnequal, 3.0);
  for (double t : {0.0, 5e-7, 9.99e-7}) {
    double c[16];
    SetMatrix(c, t);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) EXPECT_EQ(c[i * 4 + j], j >= i ? 1.0 : 0.0) << t;
      double v[4];
      SetVector(v, static_cast<short>(i), t);
      for (int j = 0; j < 4; ++j) EXPECT_EQ(v[j], j >= i ? 1.0 : 0.0) << t;
      for (double u : {0.0, 1e-300, 0.5, 1.0}) EXPECT_EQ(BaseFromUniform(u, c + 4 * i), i) << u;
    }
  }
  double c[16];
  SetMatrix(c, 1e-6);  // the full expansion: cumulative
  EXPECT_NEAR(c[1 * 4 + 3], 1.0, 1e-12);
  EXPECT_NEAR(c[1 * 4 + 2], 1.0, 1e-5);
  EXPECT_LT(c[1 * 4 + 2], 1.0);
}

// All six rates 1 and equal frequencies: the one-parameter model, with eigenvalues 0 and -4/3
// (three times); at t = 0.1 the diagonal is 1/4 + 3/4 exp(-0.4/3).
TEST(SetModel, RevWithEqualRatesIsTheOneParameterModel) {
  UseModel(2, kEqual, 2.0);
  EXPECT_DOUBLE_EQ(mr, 0.75);
  EXPECT_NEAR(Root[0], 0.0, 1e-14);
  for (int k = 1; k < 4; ++k) EXPECT_NEAR(Root[k], -4.0 / 3.0, 1e-12);
  const Matrix p = Plain(0.1);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(p.at(i, j), i == j ? 0.906380 : 0.031207, 5e-7);
  }
}

TEST(SetModel, RevCoefficientsGiveIdentityAndEquilibrium) {
  ResetParams();
  const double rates[6] = {0.5, 3.0, 0.8, 1.2, 4.0, 1.0};
  for (int i = 0; i < 6; ++i) blockParams.Rmat[i] = rates[i];
  for (int i = 0; i < 4; ++i) blockParams.freq[i] = kUnequal[i];
  SetModel(2);
  for (int k = 1; k < 4; ++k) EXPECT_LE(Root[k], Root[k - 1]);
  EXPECT_NEAR(Root[0], 0.0, 1e-12);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double *c = Cijk + (i * 4 + j) * 4;
      EXPECT_NEAR(c[0], blockParams.freq[j], 1e-12);
      EXPECT_NEAR(c[0] + c[1] + c[2] + c[3], i == j ? 1.0 : 0.0, 1e-12);
    }
  }
  // U diag(Root) U^-1 is the rate matrix scaled to mean rate 1.
  double q[16], mean = 0.0;
  for (int i = 0; i < 4; ++i) {
    double row = 0.0;
    for (int j = 0; j < 4; ++j) {
      if (i == j) continue;
      const int lo = i < j ? i : j, hi = i < j ? j : i;
      const int pair = lo == 0 ? hi - 1 : (lo == 1 ? hi + 1 : 5);
      q[i * 4 + j] = rates[pair] * blockParams.freq[j];
      row += q[i * 4 + j];
    }
    q[i * 4 + i] = -row;
    mean += blockParams.freq[i] * row;
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double rebuilt = 0.0;
      for (int k = 0; k < 4; ++k) rebuilt += Cijk[(i * 4 + j) * 4 + k] * Root[k];
      EXPECT_NEAR(rebuilt, q[i * 4 + j] / mean, 1e-12) << i << "," << j;
    }
  }
}

struct ModelCase {
  const char *name;
  int model;
  double tstv;
  double rates[6];
};

// Unequal frequencies throughout: with equal ones many faults cancel.
const ModelCase kModels[] = {
    {"F84", 0, 3.0, {1, 1, 1, 1, 1, 1}},
    {"F84 low ratio", 0, 0.3, {1, 1, 1, 1, 1, 1}},
    {"HKY", 1, 3.0, {1, 1, 1, 1, 1, 1}},
    {"REV", 2, 0.0, {0.5, 3.0, 0.8, 1.2, 4.0, 1.0}},
};

void SetupCase(const ModelCase &c) {
  ResetParams();
  for (int i = 0; i < 4; ++i) blockParams.freq[i] = kUnequal[i];
  for (int i = 0; i < 6; ++i) blockParams.Rmat[i] = c.rates[i];
  blockParams.tstv = c.tstv;
  SetModel(c.model);
}

TEST(SetMatrix, PropertiesOfEveryModel) {
  for (const ModelCase &c : kModels) {
    SCOPED_TRACE(c.name);
    SetupCase(c);
    for (double t : {0.01, 0.3, 1.7}) {
      double cum[16];
      SetMatrix(cum, t);
      const Matrix p = Plain(t);
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(cum[i * 4 + 3], 1.0, 1e-12);
        for (int j = 0; j < 4; ++j) EXPECT_GT(p.at(i, j), 0.0);
        // The row of one site: the same numbers as the matrix row.
        double v[4];
        SetVector(v, static_cast<short>(i), t);
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(v[j], cum[i * 4 + j], 1e-15);
      }
      // Stationarity: pi P(t) = pi.
      for (int j = 0; j < 4; ++j) {
        double s = 0.0;
        for (int i = 0; i < 4; ++i) s += blockParams.freq[i] * p.at(i, j);
        EXPECT_NEAR(s, blockParams.freq[j], 1e-12);
      }
      // Chapman-Kolmogorov: P(s) P(t) = P(s + t).
      const Matrix ps = Plain(0.45), sum = Plain(0.45 + t);
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
          double s = 0.0;
          for (int k = 0; k < 4; ++k) s += ps.at(i, k) * p.at(k, j);
          EXPECT_NEAR(s, sum.at(i, j), 1e-12);
        }
      }
    }
    // Long branches forget the start base.
    double cum[16];
    SetMatrix(cum, 60.0);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(cum[i * 4 + j], addFreq[j], 1e-12);
    }
  }
}

// Scaling and ratio: over a short branch h, the expected number of changes per site is h, and
// under F84 and HKY transitions outnumber transversions by tstv at equilibrium.
TEST(SetMatrix, RateIsOneSubstitutionPerUnitAndRatioIsTsTv) {
  const double h = 1e-6;
  for (const ModelCase &c : kModels) {
    SCOPED_TRACE(c.name);
    SetupCase(c);
    const Matrix p = Plain(h);
    double ts = 0.0, tv = 0.0;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        if (i == j) continue;
        (IsTransition(i, j) ? ts : tv) += blockParams.freq[i] * p.at(i, j);
      }
    }
    EXPECT_NEAR((ts + tv) / h, 1.0, 1e-5);
    if (c.model != 2) {
      EXPECT_NEAR(ts / tv, c.tstv, 1e-4);
    }
  }
}

// F84 with K = 0 and HKY with kappa = 1 are both F81: the ratio (AG + CT) / (R Y) gives both.
TEST(SetMatrix, F84WithoutKAndHkyWithKappaOneAgree) {
  const double f[4] = {0.1, 0.2, 0.3, 0.4};
  const double ratio = (f[0] * f[2] + f[1] * f[3]) / ((f[0] + f[2]) * (f[1] + f[3]));
  UseModel(0, f, ratio);
  EXPECT_NEAR(kappa, 0.0, 1e-15);
  double a[16], b[16];
  SetMatrix(a, 0.37);
  UseModel(1, f, ratio);
  EXPECT_NEAR(kappa, 1.0, 1e-15);
  SetMatrix(b, 0.37);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-14) << i;
}

// HKY's rates are transversions pi_j and transitions kappa pi_j: REV with rates 1, kappa, 1, 1,
// kappa, 1 is the same model.
TEST(SetMatrix, RevWithHkyRatesIsHky) {
  UseModel(1, kUnequal, 3.0);
  const double k = kappa;
  double hky[3][16];
  const double ts[3] = {0.05, 0.5, 2.0};
  for (int n = 0; n < 3; ++n) SetMatrix(hky[n], ts[n]);
  ResetParams();
  for (int i = 0; i < 4; ++i) blockParams.freq[i] = kUnequal[i];
  const double rates[6] = {1.0, k, 1.0, 1.0, k, 1.0};
  for (int i = 0; i < 6; ++i) blockParams.Rmat[i] = rates[i];
  SetModel(2);
  for (int n = 0; n < 3; ++n) {
    double rev[16];
    SetMatrix(rev, ts[n]);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(rev[i], hky[n][i], 1e-12) << ts[n] << " " << i;
  }
}

TEST(SetModel, IgnoresTheParametersOfOtherModels) {
  double a[16], b[16];
  ResetParams();
  SetModel(2);
  SetMatrix(a, 0.2);
  ResetParams();
  blockParams.tstv = 7.0;
  SetModel(2);
  SetMatrix(b, 0.2);
  EXPECT_EQ(0, std::memcmp(a, b, sizeof a));

  ResetParams();
  SetModel(1);
  SetMatrix(a, 0.2);
  ResetParams();
  blockParams.Rmat[0] = 5.0;
  SetModel(1);
  SetMatrix(b, 0.2);
  EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
}

TEST(SetVector, BaseCodeOutsideTheAlphabetLeavesTheVectorAlone) {
  for (int m = 0; m < 3; ++m) {
    UseModel(m, kUnequal, 3.0);
    double v[4] = {-1, -2, -3, -4};
    SetVector(v, 4, 0.3);
    SetVector(v, -1, 0.3);
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[3], -4);
  }
}

// Frequencies without purines are refused by the reader; the set-up itself must survive them.
// With bases i and j present, the rate i -> j is c pi_j with c = 1 / (2 pi_i pi_j) (mean rate
// 1), so P(i -> j) = pi_j (1 - exp(-c t)) and no probability reaches an absent base, whatever
// ratio was asked for.
void ExpectTwoStateModel(const double f[4], int i, int j) {
  const double t = 0.3;
  for (int m = 0; m < 2; ++m) {
    for (double ratio : {0.0, 2.0}) {
      SCOPED_TRACE(testing::Message()
                   << ModelNames[m] << " Ts/Tv " << ratio << " bases " << i << "," << j);
      UseModel(m, f, ratio);
      EXPECT_TRUE(std::isfinite(kappa));
      const Matrix p = Plain(t);
      const double rate = 1.0 / (2.0 * f[i] * f[j]);
      for (int from : {i, j}) {
        const int to = from == i ? j : i;
        const double change = f[to] * (1.0 - std::exp(-rate * t));
        for (int k = 0; k < 4; ++k) {
          const double expected = k == to ? change : (k == from ? 1.0 - change : 0.0);
          EXPECT_NEAR(p.at(from, k), expected, 1e-12) << from << "->" << k;
        }
      }
    }
  }
}

// Two bases of one group (C and T, or A and G): only transitions can happen, the ratio has
// nothing to act on, and the model is the two-state one of the group.
TEST(SetModel, EmptyNucleotideGroupGivesTheTwoStateModelOfTheOther) {
  const double noPurines[4] = {0.0, 0.3, 0.0, 0.7};
  const double noPyrimidines[4] = {0.6, 0.0, 0.4, 0.0};
  ExpectTwoStateModel(noPurines, 1, 3);
  ExpectTwoStateModel(noPyrimidines, 0, 2);
}

// One base in each group (A with C, G with T, ...): no transition can happen, so the Ts/Tv ratio
// has nothing to act on and the model is the two-state one.
TEST(SetMatrix, NoTransitionPossibleGivesTheTwoStateModel) {
  struct Case {
    double f[4];
    int i, j;  // the two bases present
  } cases[] = {
      {{0.5, 0.5, 0.0, 0.0}, 0, 1},
      {{0.3, 0.0, 0.0, 0.7}, 0, 3},
      {{0.0, 0.2, 0.8, 0.0}, 1, 2},
  };
  for (const Case &c : cases) ExpectTwoStateModel(c.f, c.i, c.j);
}

// A negative frequency breaks the symmetry that keeps the eigenvalues of a reversible matrix
// real; these values give a complex pair.
TEST(SetModel, RevWithComplexRootsEndsTheRun) {
  ResetParams();
  const double f[4] = {-0.2, 0.6, 0.3, 0.3};
  const double rates[6] = {5.0, 1.0, 0.2, 3.0, 1.0, 1.0};
  for (int i = 0; i < 4; ++i) blockParams.freq[i] = f[i];
  for (int i = 0; i < 6; ++i) blockParams.Rmat[i] = rates[i];
  EXPECT_EQ(testutil::CaughtError([] { SetModel(2); }).message, "\ncomplex roots in EigenREV");
}

}  // namespace
}  // namespace coalweave

namespace coalweave {
namespace {

// The exact rows and the rate matrix, for every model: Q has rows summing to 0 and pi Q = 0;
// the exact rows match (I + Q h) over a short branch h, also below REV's short-branch cut,
// where the exact rows keep their substitutions; above the cut they are SetMatrix's rows.
TEST(RateMatrix, IsTheSlopeOfTheExactRowsAtZero) {
  for (const ModelCase &c : kModels) {
    SCOPED_TRACE(c.name);
    SetupCase(c);
    double q[16];
    RateMatrix(q);
    for (int i = 0; i < 4; ++i) {
      double row = 0.0, column = 0.0;
      for (int j = 0; j < 4; ++j) {
        row += q[i * 4 + j];
        column += blockParams.freq[j] * q[j * 4 + i];
      }
      EXPECT_NEAR(row, 0.0, 1e-12);
      EXPECT_NEAR(column, 0.0, 1e-12);
      EXPECT_LT(q[i * 4 + i], 0.0);
    }
    for (const double h : {1e-7, 1e-5}) {
      double cum[16];
      SetMatrixExact(cum, h);
      for (int i = 0; i < 4; ++i) {
        double v[4];
        SetVectorExact(v, static_cast<short>(i), h);
        for (int j = 0; j < 4; ++j) {
          const double p = cum[i * 4 + j] - (j > 0 ? cum[i * 4 + j - 1] : 0.0);
          const double linear = (i == j ? 1.0 : 0.0) + q[i * 4 + j] * h;
          EXPECT_NEAR(p, linear, 4.0 * h * h + 1e-15) << "h " << h << " row " << i;
          EXPECT_EQ(v[j], cum[i * 4 + j]);
        }
      }
    }
    double exact[16], shortcut[16];
    SetMatrixExact(exact, 0.02);
    SetMatrix(shortcut, 0.02);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(exact[i], shortcut[i]);
  }
}

}  // namespace
}  // namespace coalweave
