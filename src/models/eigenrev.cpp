#include "eigenrev.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "../base/fatal.hpp"
#include "../state.hpp"
#include "eigen.hpp"
#include "models.hpp"

namespace coalweave {

// Decomposes the REV rate matrix Qij (consumed) as U diag(Root) U^-1 after scaling it to a mean
// rate of 1, so that P(t)[i][j] = sum over k of Cijk[i][j][k] exp(Root[k] t).
int EigenREV(double RootOut[4], double CijkOut[64]) {
  double imaginary[4], U[16], V[16], scale[4];
  int perm[4], rows[4];
  abyx(1.0 / mr, Qij, 16);
  if (eigen(1, Qij, 4, RootOut, imaginary, U, V, scale, perm) != 0) {
    Fatal("\ncomplex roots in EigenREV");
  }
  xtoy(U, V, 16);
  matinv(V, 4, 4, rows);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) CijkOut[(i * 4 + j) * 4 + k] = U[i * 4 + k] * V[k * 4 + j];
    }
  }
  return 0;
}

// x = a x over n entries.
int abyx(double a, double x[], int n) {
  for (int i = 0; i < n; ++i) x[i] *= a;
  return 0;
}

// y = x over n entries.
int xtoy(const double x[], double y[], int n) {
  for (int i = 0; i < n; ++i) y[i] = x[i];
  return 0;
}

// Inverts in place the n x n matrix x (row stride m) by Gauss-Jordan elimination with partial
// pivoting by rows; rows[i] receives the pivot row of column i. Returns -1 on a pivot below
// 1e-20, leaving x part-way.
int matinv(double x[], int n, int m, int rows[]) {
  for (int i = 0; i < n; ++i) {
    double largest = 0.0;
    int pivot = i;
    for (int r = i; r < n; ++r) {
      if (std::fabs(x[r * m + i]) > largest) {
        largest = std::fabs(x[r * m + i]);
        pivot = r;
      }
    }
    rows[i] = pivot;
    if (largest < 1e-20) {
      std::fprintf(stdout, "\nDet becomes zero at %3d!\t\n", i + 1);
      return -1;
    }
    if (pivot != i) {
      for (int k = 0; k < m; ++k) std::swap(x[i * m + k], x[pivot * m + k]);
    }
    const double piv = 1.0 / x[i * m + i];
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      const double f = piv * x[j * m + i];
      for (int k = 0; k < n; ++k) x[j * m + k] -= f * x[i * m + k];
      x[j * m + i] = -f;
    }
    for (int k = 0; k < m; ++k) x[i * m + k] *= piv;
    x[i * m + i] = piv;
  }
  for (int i = n - 1; i >= 0; --i) {
    if (rows[i] == i) continue;
    for (int j = 0; j < n; ++j) std::swap(x[j * m + i], x[j * m + rows[i]]);
  }
  return 0;
}

}  // namespace coalweave
