#include "models.hpp"

#include <cmath>

#include "../params/reader.hpp"
#include "../state.hpp"
#include "eigenrev.hpp"

namespace coalweave {

double freqA, freqC, freqG, freqT;
double addFreq[4];
double freqR, freqY;
double kappa;
double Qij[16];
double mr;
double Root[4];
double Cijk[64];

namespace {

// Closed-form tables of F84 and HKY, one triple per base (A, C, G, T).
double tab1A, tab2A, tab3A, tab1C, tab2C, tab3C, tab1G, tab2G, tab3G, tab1T, tab2T, tab3T;
// F84 exponents (negative).
double mu, mu_kappa_1;
// HKY exponents (negative).
double beta, beta_A_R, beta_A_Y;

// A group total of 0 leaves the tables undefined; they are set to 0 so that nothing divides by
// zero (such frequencies are refused before a matrix is ever built).
void SetTables(double pi, double group, double *tab1, double *tab2, double *tab3) {
  if (group == 0.0) {
    *tab1 = *tab2 = *tab3 = 0.0;
    return;
  }
  *tab1 = (1.0 / group - 1.0) * pi;
  *tab2 = (group - pi) / group;
  *tab3 = pi / group;
}

void SetRevRates() {
  int pair = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      const double rate =
          (pair < 5) ? blockParams.Rmat[pair] : 1.0;  // G-T is 1 after the reader's scaling
      Qij[i * 4 + j] = Qij[j * 4 + i] = rate;
      ++pair;
    }
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) Qij[i * 4 + j] *= blockParams.freq[j];
  }
  mr = 0.0;
  for (int i = 0; i < 4; ++i) {
    Qij[i * 4 + i] = 0.0;
    double sum = 0.0;
    for (int j = 0; j < 4; ++j) sum += Qij[i * 4 + j];
    Qij[i * 4 + i] = -sum;
    mr += blockParams.freq[i] * sum;
  }
  EigenREV(Root, Cijk);
}

// Decay factors of F84 and HKY for a branch of length t: e1 for every change, eR and eY for the
// purine and pyrimidine end bases.
inline void Decays(double t, double *e1, double *eR, double *eY) {
  if (blockParams.model == 0) {
    *e1 = std::exp(mu * t);
    *eR = *eY = std::exp(mu_kappa_1 * t);
  } else {
    *e1 = std::exp(beta * t);
    *eR = std::exp(beta_A_R * t);
    *eY = std::exp(beta_A_Y * t);
  }
}

// Row `from` of the closed-form matrix, not yet cumulative.
inline void ClosedRow(double row[4], int from, double e1, double eR, double eY) {
  const double tvA = (1.0 - e1) * freqA, tvC = (1.0 - e1) * freqC;
  const double tvG = (1.0 - e1) * freqG, tvT = (1.0 - e1) * freqT;
  switch (from) {
    case 0:
      row[0] = freqA + tab1A * e1 + tab2A * eR;
      row[1] = tvC;
      row[2] = freqG + tab1G * e1 - tab3G * eR;
      row[3] = tvT;
      break;
    case 1:
      row[0] = tvA;
      row[1] = freqC + tab1C * e1 + tab2C * eY;
      row[2] = tvG;
      row[3] = freqT + tab1T * e1 - tab3T * eY;
      break;
    case 2:
      row[0] = freqA + tab1A * e1 - tab3A * eR;
      row[1] = tvC;
      row[2] = freqG + tab1G * e1 + tab2G * eR;
      row[3] = tvT;
      break;
    default:
      row[0] = tvA;
      row[1] = freqC + tab1C * e1 - tab3C * eY;
      row[2] = tvG;
      row[3] = freqT + tab1T * e1 + tab2T * eY;
      break;
  }
}

inline void RevRow(double row[4], int from, const double E[4]) {
  const double *c = Cijk + from * 16;
  for (int j = 0; j < 4; ++j, c += 4) row[j] = c[0] + c[1] * E[1] + c[2] * E[2] + c[3] * E[3];
}

// REV branches shorter than this (in expected substitutions per site) are taken as no change.
constexpr double kRevShortBranch = 1e-06;

// Cumulative row `from` of the identity: 0 below `from`, 1 from it on. The base draw holds its
// uniform to the row's last entry, so a plain identity row (last entry 0 for every base but T)
// would turn every such base into A; this one gives `from` for every uniform in (0, 1].
inline void IdentityRow(double row[4], int from) {
  for (int j = 0; j < 4; ++j) row[j] = j < from ? 0.0 : 1.0;
}

}  // namespace

void Accumulate(double row[4]) {
  row[1] += row[0];
  row[2] += row[1];
  row[3] += row[2];
}

void SetModel(int theModel) {
  blockParams.model = theModel;
  const double sum =
      blockParams.freq[0] + blockParams.freq[1] + blockParams.freq[2] + blockParams.freq[3];
  if (sum != 1.0) {
    const double inv = 1.0 / sum;
    for (double &f : blockParams.freq) f *= inv;
  }
  freqA = blockParams.freq[0];
  freqC = blockParams.freq[1];
  freqG = blockParams.freq[2];
  freqT = blockParams.freq[3];
  addFreq[0] = freqA;
  addFreq[1] = addFreq[0] + freqC;
  addFreq[2] = addFreq[1] + freqG;
  addFreq[3] = addFreq[2] + freqT;

  if (blockParams.model == 2) {
    SetRevRates();
    return;
  }
  freqR = freqA + freqG;
  freqY = freqC + freqT;
  SetTables(freqA, freqR, &tab1A, &tab2A, &tab3A);
  SetTables(freqC, freqY, &tab1C, &tab2C, &tab3C);
  SetTables(freqG, freqR, &tab1G, &tab2G, &tab3G);
  SetTables(freqT, freqY, &tab1T, &tab2T, &tab3T);
  const double AG = freqA * freqG;
  const double CT = freqC * freqT;
  // With one base in each group no transition can happen, and with an empty group no
  // transversion: either way every kappa gives the same rates between the bases present, and
  // the Ts/Tv formula would divide by zero. The value of equal weights is taken (F84 K = 0,
  // HKY kappa = 1).
  const bool noTransitions = AG + CT == 0.0 || freqR == 0.0 || freqY == 0.0;
  if (blockParams.model == 0) {
    kappa = noTransitions ? 0.0
                          : freqR * freqY * (blockParams.tstv * freqR * freqY - AG - CT) /
                                (CT * freqR + AG * freqY);
    const double S1 = freqA * freqA + freqC * freqC + freqG * freqG + freqT * freqT;
    // S2 is weighted by kappa, which is 0 without transitions; it is left out then, as an empty
    // group would make it 0 / 0.
    const double S2 = noTransitions ? 0.0
                                    : freqA * freqA / freqR + freqC * freqC / freqY +
                                          freqG * freqG / freqR + freqT * freqT / freqY;
    mu = -1.0 / ((1.0 - S1) + (1.0 - S2) * kappa);
    mu_kappa_1 = (kappa + 1.0) * mu;
  } else {
    kappa = noTransitions ? 1.0 : blockParams.tstv * freqR * freqY / (AG + CT);
    beta = -1.0 / (2.0 * (freqR * freqY + (AG + CT) * kappa));
    beta_A_R = (1.0 + (kappa - 1.0) * freqR) * beta;
    beta_A_Y = (1.0 + (kappa - 1.0) * freqY) * beta;
  }
}

void SetMatrix(double matrix[16], double t) {
  if (blockParams.model == 2 && t < kRevShortBranch) {
    for (int i = 0; i < 4; ++i) IdentityRow(matrix + 4 * i, i);
    return;
  }
  SetMatrixExact(matrix, t);
}

void SetMatrixExact(double matrix[16], double t) {
  if (blockParams.model == 2) {
    const double E[4] = {1.0, std::exp(t * Root[1]), std::exp(t * Root[2]), std::exp(t * Root[3])};
    for (int i = 0; i < 4; ++i) {
      RevRow(matrix + 4 * i, i, E);
      Accumulate(matrix + 4 * i);
    }
    return;
  }
  double e1, eR, eY;
  Decays(t, &e1, &eR, &eY);
  for (int i = 0; i < 4; ++i) {
    ClosedRow(matrix + 4 * i, i, e1, eR, eY);
    Accumulate(matrix + 4 * i);
  }
}

void SetVector(double vector[4], short from, double t) {
  if (from < 0 || from > 3) return;
  if (blockParams.model == 2 && t < kRevShortBranch) {
    IdentityRow(vector, from);
    return;
  }
  SetVectorExact(vector, from, t);
}

void SetVectorExact(double vector[4], short from, double t) {
  if (from < 0 || from > 3) return;
  if (blockParams.model == 2) {
    const double E[4] = {1.0, std::exp(t * Root[1]), std::exp(t * Root[2]), std::exp(t * Root[3])};
    RevRow(vector, from, E);
    Accumulate(vector);
    return;
  }
  double e1, eR, eY;
  Decays(t, &e1, &eR, &eY);
  ClosedRow(vector, from, e1, eR, eY);
  Accumulate(vector);
}

void RateMatrix(double q[16]) {
  if (blockParams.model == 2) {
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        const double *c = Cijk + i * 16 + j * 4;
        q[i * 4 + j] = c[1] * Root[1] + c[2] * Root[2] + c[3] * Root[3];
      }
    }
    return;
  }
  // The closed-form rows are affine in the decay factors, whose slopes at t = 0 are the
  // exponents: the slope of a row is the row at those exponents less the row at 0.
  const double r1 = blockParams.model == 0 ? mu : beta;
  const double rR = blockParams.model == 0 ? mu_kappa_1 : beta_A_R;
  const double rY = blockParams.model == 0 ? mu_kappa_1 : beta_A_Y;
  for (int i = 0; i < 4; ++i) {
    double at[4], base[4];
    ClosedRow(at, i, r1, rR, rY);
    ClosedRow(base, i, 0.0, 0.0, 0.0);
    for (int j = 0; j < 4; ++j) q[i * 4 + j] = at[j] - base[j];
  }
}

}  // namespace coalweave
