/*
 * Finds the eigenvalues, and on request the right eigenvectors, of a real square matrix that need
 * not be symmetric. The driver eigen runs the stages in a fixed order: balance isolates and
 * scales, elemhess reduces the middle block, realeig iterates and back-substitutes, unbalance maps
 * the vectors back. Results pass through the caller's arrays: A is overwritten on the way, low and
 * hi bound the block still to be solved, and scale and perm record what must later be undone.
 * Reordering the stages breaks this, because later ones read what earlier ones left there.
 */
#include "eigen.hpp"

#include <cmath>
#include <utility>

namespace coalweave {

namespace {

// Tolerances of the QR iteration: relative machine precision, and the size of an imaginary part
// above which an eigenvalue counts as complex.
const double kEps = std::ldexp(1.0, -52);
const double kComplexLimit = std::ldexp(1.0, -26);
// The count starts afresh after a root or pair splits off; it is not a total for the matrix.
constexpr int kMaxIterations = 30;

}  // namespace

Complex Compl(double re, double im) { return Complex{re, im}; }

// Smith's division a / b, scaled by the larger part of b so that nothing overflows needlessly.
Complex cdiv(Complex a, Complex b) {
  // b must not be 0, or the ratio becomes 0 / 0. For (1 + 2i) / (3 + 4i) the ratio is 0.75 and den
  // is 4 * 1.5625 = 6.25, giving 2.75 / 6.25 = 0.44 and 0.5 / 6.25 = 0.08.
  double ratio, den;
  if (std::fabs(b.re) <= std::fabs(b.im)) {
    ratio = b.re / b.im;
    den = b.im * (1.0 + ratio * ratio);
    return Compl((a.re * ratio + a.im) / den, (a.im * ratio - a.re) / den);
  }
  ratio = b.im / b.re;
  den = b.re * (1.0 + ratio * ratio);
  return Compl((a.im * ratio + a.re) / den, (a.im - a.re * ratio) / den);
}

// Permutes rows and columns to isolate eigenvalues (they end up outside low..hi), then scales
// rows and columns of the block low..hi by powers of 2 to make their norms comparable.
void balance(double A[], int n, int *low, int *hi, double scale[]) {
  // A row whose off-diagonal entries in columns 0..last are 0 has its eigenvalue on the diagonal,
  // so it moves to the bottom. The search then restarts, since dropping a column can free another
  // row. For a diagonal matrix last ends at -1, and the block low..hi is empty.
  int last = n - 1;
  bool found = true;
  while (found && last >= 0) {
    found = false;
    for (int b = last; b >= 0 && !found; --b) {
      bool zero = true;
      for (int j = 0; j <= last && zero; ++j) zero = (j == b || A[b * n + j] == 0.0);
      if (!zero) continue;
      scale[last] = b;
      if (b != last) {
        // Rows below last are already 0 in both columns, so the column swap can stop at last,
        // while the row swap must span the full width.
        for (int i = 0; i <= last; ++i) std::swap(A[i * n + b], A[i * n + last]);
        for (int j = 0; j < n; ++j) std::swap(A[b * n + j], A[last * n + j]);
      }
      --last;
      found = true;
    }
  }

  // The same idea for columns: one that is 0 off the diagonal in rows first..last moves to the
  // front. Rows from first on are 0 left of first, so the row swap starts there.
  int first = 0;
  found = true;
  while (found) {
    found = false;
    for (int k = first; k <= last && !found; ++k) {
      bool zero = true;
      for (int i = first; i <= last && zero; ++i) zero = (i == k || A[i * n + k] == 0.0);
      if (!zero) continue;
      scale[first] = k;
      if (k != first) {
        for (int i = 0; i <= last; ++i) std::swap(A[i * n + k], A[i * n + first]);
        for (int j = first; j < n; ++j) std::swap(A[k * n + j], A[first * n + j]);
      }
      ++first;
      found = true;
    }
  }

  *low = first;
  *hi = last;
  // From here scale has two meanings: a factor inside low..hi, the index of the swapped row
  // outside it. unbalance depends on this split.
  for (int j = first; j <= last; ++j) scale[j] = 1.0;

  bool changed = true;
  while (changed) {
    changed = false;
    for (int j = first; j <= last; ++j) {
      double c = 0.0, r = 0.0;
      for (int k = first; k <= last; ++k) {
        if (k == j) continue;
        c += std::fabs(A[k * n + j]);
        r += std::fabs(A[j * n + k]);
      }
      // A norm of 0 cannot be balanced, and one of the two loops below would then run forever.
      if (c == 0.0 || r == 0.0) continue;
      double g = r / 2.0, f = 1.0;
      const double s = c + r;
      while (c < g) {
        f *= 2.0;
        c *= 4.0;
      }
      g = r * 2.0;
      while (c >= g) {
        f /= 2.0;
        c /= 4.0;
      }
      // c has been multiplied by f squared, so (c + r) / f is the sum of both norms after scaling.
      // With c = 1 and r = 64, f becomes 8 and c 64; 128 / 8 = 16 is below 0.95 * 65, so row and
      // column are scaled and both norms become 8. The 0.95 stops the passes once gains are small.
      if ((c + r) / f < 0.95 * s) {
        scale[j] *= f;
        changed = true;
        const double inv = 1.0 / f;
        for (int k = first; k < n; ++k) A[j * n + k] *= inv;
        for (int k = 0; k <= last; ++k) A[k * n + j] *= f;
      }
    }
  }
}

// Reduces the block low..hi to upper Hessenberg form by stabilised elementary similarity
// transformations; with job, accumulates them in vr (and clears vi).
void elemhess(int job, double A[], int n, int low, int hi, double vr[], double vi[], int perm[]) {
  // Clears column m - 1 below row m. Taking the largest entry as pivot keeps the multipliers at
  // most 1 in size.
  for (int m = low + 1; m < hi; ++m) {
    double x = 0.0;
    int piv = m;
    for (int j = m; j <= hi; ++j) {
      if (std::fabs(A[j * n + m - 1]) > std::fabs(x)) {
        x = A[j * n + m - 1];
        piv = j;
      }
    }
    perm[m] = piv;
    if (piv != m) {
      // Columns left of m - 1 hold multipliers of earlier steps in these rows and are not swapped;
      // the accumulation into vr below relies on that.
      for (int j = m - 1; j < n; ++j) std::swap(A[piv * n + j], A[m * n + j]);
      for (int j = 0; j <= hi; ++j) std::swap(A[j * n + piv], A[j * n + m]);
    }
    if (x == 0.0) continue;
    for (int i = m + 1; i <= hi; ++i) {
      double y = A[i * n + m - 1];
      if (y == 0.0) continue;
      y /= x;
      // The multiplier is kept in the place it clears, for the accumulation. Subtracting y times
      // row m needs the matching addition to column m, or the eigenvalues would change.
      A[i * n + m - 1] = y;
      for (int j = m; j < n; ++j) A[i * n + j] -= y * A[m * n + j];
      for (int j = 0; j <= hi; ++j) A[j * n + m] += y * A[j * n + i];
    }
  }

  if (!job) return;
  for (int i = 0; i < n * n; ++i) {
    vr[i] = 0.0;
    vi[i] = 0.0;
  }
  for (int i = 0; i < n; ++i) vr[i * n + i] = 1.0;
  // Applies the steps from last to first. Row m of vr is still a unit row at this point, so its
  // swap with row piv needs just a copy and a fresh unit row.
  for (int m = hi - 1; m > low; --m) {
    for (int i = m + 1; i <= hi; ++i) vr[i * n + m] = A[i * n + m - 1];
    const int piv = perm[m];
    if (piv == m) continue;
    for (int j = m; j <= hi; ++j) {
      vr[m * n + j] = vr[piv * n + j];
      vr[piv * n + j] = 0.0;
    }
    vr[piv * n + m] = 1.0;
  }
}

namespace {

// Back-substitution on the quasi-triangular Schur form: the eigenvectors of the triangular
// matrix, then transformed back with the accumulated transformations in vr.
void BackSubstitute(double A[], int n, int low, int hi, const double rr[], const double ri[],
                    double vr[], double norm) {
  double p, q, r = 0.0, s = 0.0, t, w, x, y, zz = 0.0;
  // The vector for en overwrites column en of A. Going from right to left is what makes this
  // possible, as the vectors still to come read columns further left.
  for (int en = n - 1; en >= 0; --en) {
    p = rr[en];
    // realeig stores a pair with the positive imaginary part first. The pair is solved whole at
    // its second index, where q < 0; the visit with q > 0 does nothing.
    q = ri[en];
    const int na = en - 1;
    if (q == 0.0) {
      int m = en;
      // Sets the last component to 1 and solves upward. For rows (2, 3) and (0, 5) with p = 5: w =
      // -3, r = 3, so the upper component is 1 and the vector is (1, 1).
      A[en * n + en] = 1.0;
      for (int i = na; i >= 0; --i) {
        w = A[i * n + i] - p;
        r = A[i * n + en];
        for (int j = m; j <= na; ++j) r += A[i * n + j] * A[j * n + en];
        // Lower row of a complex pair: its values wait in zz and s until the upper row is reached.
        // m stays put, so the upper row's sum leaves out the pair's own two columns.
        if (ri[i] < 0.0) {
          zz = w;
          s = r;
          continue;
        }
        m = i;
        if (ri[i] == 0.0) {
          // w is 0 for a repeated eigenvalue; a tiny divisor in proportion to the matrix stands in
          // for it.
          A[i * n + en] = -r / (w != 0.0 ? w : kEps * norm);
        } else {
          // Upper row of a complex pair: solve the real 2 x 2 system of rows i and i + 1.
          x = A[i * n + i + 1];
          y = A[(i + 1) * n + i];
          const double d = (rr[i] - p) * (rr[i] - p) + ri[i] * ri[i];
          t = (x * s - zz * r) / d;
          A[i * n + en] = t;
          A[(i + 1) * n + en] =
              (std::fabs(x) > std::fabs(zz)) ? (-r - w * t) / x : (-s - y * t) / zz;
        }
      }
    } else if (q < 0.0) {
      // Complex vector of the pair (na, en): real part in column na, imaginary part in column
      // en. The last component is taken imaginary so that the vector matrix stays triangular.
      int m = na;
      // Divides by the larger of the two off-diagonal entries, or solves row na as a complex
      // equation.
      if (std::fabs(A[en * n + na]) > std::fabs(A[na * n + en])) {
        A[na * n + na] = q / A[en * n + na];
        A[na * n + en] = -(A[en * n + en] - p) / A[en * n + na];
      } else {
        const Complex c = cdiv(Compl(0.0, -A[na * n + en]), Compl(A[na * n + na] - p, q));
        A[na * n + na] = c.re;
        A[na * n + en] = c.im;
      }
      A[en * n + na] = 0.0;
      A[en * n + en] = 1.0;
      for (int i = na - 1; i >= 0; --i) {
        w = A[i * n + i] - p;
        double ra = 0.0, sa = 0.0;
        for (int j = m; j <= en; ++j) {
          ra += A[i * n + j] * A[j * n + na];
          sa += A[i * n + j] * A[j * n + en];
        }
        if (ri[i] < 0.0) {
          zz = w;
          r = ra;
          s = sa;
          continue;
        }
        m = i;
        if (ri[i] == 0.0) {
          const Complex c = cdiv(Compl(-ra, -sa), Compl(w, q));
          A[i * n + na] = c.re;
          A[i * n + en] = c.im;
          continue;
        }
        x = A[i * n + i + 1];
        y = A[(i + 1) * n + i];
        double dr = (rr[i] - p) * (rr[i] - p) + ri[i] * ri[i] - q * q;
        const double di = (rr[i] - p) * 2.0 * q;
        // Both parts vanish when this pair equals the one being solved; a small real value then
        // keeps cdiv from dividing by 0.
        if (dr == 0.0 && di == 0.0) {
          dr = kEps * norm *
               (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(zz));
        }
        const Complex c =
            cdiv(Compl(x * r - zz * ra + q * sa, x * s - zz * sa - q * ra), Compl(dr, di));
        A[i * n + na] = c.re;
        A[i * n + en] = c.im;
        if (std::fabs(x) > std::fabs(zz) + std::fabs(q)) {
          A[(i + 1) * n + na] = (-ra - w * A[i * n + na] + q * A[i * n + en]) / x;
          A[(i + 1) * n + en] = (-sa - w * A[i * n + en] - q * A[i * n + na]) / x;
        } else {
          const Complex e =
              cdiv(Compl(-r - y * A[i * n + na], -s - y * A[i * n + en]), Compl(zz, q));
          A[(i + 1) * n + na] = e.re;
          A[(i + 1) * n + en] = e.im;
        }
      }
    }
  }

  // Vectors of the isolated eigenvalues, then multiplication by the transformation matrix.
  for (int i = 0; i < n; ++i) {
    // The Hessenberg reduction left these rows alone, so their components are copied as they are.
    if (i >= low && i <= hi) continue;
    for (int j = i; j < n; ++j) vr[i * n + j] = A[i * n + j];
  }
  // Multiplies in place. Column j of the product needs columns of vr up to j, so working downward
  // overwrites just what is no longer needed.
  for (int j = n - 1; j >= low; --j) {
    const int kmax = (j < hi) ? j : hi;
    for (int i = low; i <= hi; ++i) {
      double sum = 0.0;
      for (int k = low; k <= kmax; ++k) sum += vr[i * n + k] * A[k * n + j];
      vr[i * n + j] = sum;
    }
  }
}

}  // namespace

// Francis double-shift QR iteration on the Hessenberg block low..hi: eigenvalues, and with job
// the Schur vectors and then the eigenvectors. Returns 0, or -1 when an eigenvalue has not split
// off after 30 iterations.
int realeig(int job, double A[], int n, int low, int hi, double rr[], double ri[], double vr[],
            double vi[]) {
  double p = 0.0, q = 0.0, r = 0.0, s, t, w, x, y, zz;
  for (int i = 0; i < n; ++i) rr[i] = ri[i] = 0.0;
  double norm = 0.0;
  for (int i = 0; i < n; ++i) {
    // Starts at the subdiagonal because the places below it still hold elemhess's multipliers,
    // which are not part of the matrix.
    for (int j = (i > 0 ? i - 1 : 0); j < n; ++j) norm += std::fabs(A[i * n + j]);
  }
  for (int i = 0; i < n; ++i) {
    if (i < low || i > hi) rr[i] = A[i * n + i];
  }

  // t sums the exceptional shifts taken off the diagonal; it is added back when a root is stored.
  t = 0.0;
  int en = hi;
  while (en >= low) {
    int its = 0;
    for (;;) {
      int l = en;
      // Looks upward for a negligible subdiagonal entry; l is then the first row of the block
      // being worked on. Two zero diagonal entries would make the test too strict, hence norm
      // instead.
      for (; l > low; --l) {
        s = std::fabs(A[(l - 1) * n + l - 1]) + std::fabs(A[l * n + l]);
        if (s == 0.0) s = norm;
        if (std::fabs(A[l * n + l - 1]) <= kEps * s) break;
      }
      x = A[en * n + en];
      if (l == en) {
        rr[en] = x + t;
        if (job) A[en * n + en] = x + t;
        en -= 1;
        break;
      }
      y = A[(en - 1) * n + en - 1];
      w = A[en * n + en - 1] * A[(en - 1) * n + en];
      if (l == en - 1) {
        // Solves the trailing 2 x 2 block. Rows (2, 1) and (1, 2) give p = 0, w = 1, zz = 1 and
        // roots 3 and 1; rows (0, -1) and (1, 0) give q = -1 and the pair 0 + i, 0 - i.
        p = (y - x) / 2.0;
        q = p * p + w;
        zz = std::sqrt(std::fabs(q));
        x += t;
        if (job) {
          A[en * n + en] = x;
          A[(en - 1) * n + en - 1] = y + t;
        }
        if (q < 0.0) {
          rr[en - 1] = rr[en] = x + p;
          ri[en - 1] = zz;
          ri[en] = -zz;
        } else {
          // Adding with the sign of p avoids cancellation; the other root follows from the product
          // of their distances to x, which is -w.
          zz = (p >= 0.0) ? p + zz : p - zz;
          rr[en - 1] = x + zz;
          rr[en] = (zz != 0.0) ? x - w / zz : x + zz;
          if (job) {
            // Rotates the block to triangular form. vr takes the same rotation so that it still
            // maps back to the input.
            x = A[en * n + en - 1];
            s = std::fabs(x) + std::fabs(zz);
            p = x / s;
            q = zz / s;
            r = std::sqrt(p * p + q * q);
            p /= r;
            q /= r;
            for (int j = en - 1; j < n; ++j) {
              const double u = A[(en - 1) * n + j];
              A[(en - 1) * n + j] = q * u + p * A[en * n + j];
              A[en * n + j] = q * A[en * n + j] - p * u;
            }
            for (int i = 0; i <= en; ++i) {
              const double u = A[i * n + en - 1];
              A[i * n + en - 1] = q * u + p * A[i * n + en];
              A[i * n + en] = q * A[i * n + en] - p * u;
            }
            for (int i = low; i <= hi; ++i) {
              const double u = vr[i * n + en - 1];
              vr[i * n + en - 1] = q * u + p * vr[i * n + en];
              vr[i * n + en] = q * vr[i * n + en] - p * u;
            }
          }
        }
        en -= 2;
        break;
      }
      if (its == kMaxIterations) return -1;
      if (its == 10 || its == 20) {
        // Exceptional shift, against cycling.
        t += x;
        for (int i = low; i <= en; ++i) A[i * n + i] -= x;
        // Replaces the shift pair by one with sum 1.5 s and product 0.5625 s * s + 0.4375 s * s =
        // s * s. At least three rows are active here, so row en - 2 exists.
        s = std::fabs(A[en * n + en - 1]) + std::fabs(A[(en - 1) * n + en - 2]);
        x = y = 0.75 * s;
        w = -0.4375 * s * s;
      }
      ++its;

      // Looks for the lowest row where the sweep can start, with p, q, r as the first column of
      // the double-shifted matrix, up to scale.
      int m = en - 2;
      for (;; --m) {
        zz = A[m * n + m];
        r = x - zz;
        s = y - zz;
        p = (r * s - w) / A[(m + 1) * n + m] + A[m * n + m + 1];
        q = A[(m + 1) * n + m + 1] - zz - r - s;
        r = A[(m + 2) * n + m + 1];
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p /= s;
        q /= s;
        r /= s;
        if (m == l) break;
        const double lhs = std::fabs(A[m * n + m - 1]) * (std::fabs(q) + std::fabs(r));
        const double rhs =
            kEps * std::fabs(p) *
            (std::fabs(A[(m - 1) * n + m - 1]) + std::fabs(zz) + std::fabs(A[(m + 1) * n + m + 1]));
        if (lhs <= rhs) break;
      }
      // Clears leftovers below the subdiagonal, since the sweep's bulge is about to use these
      // places.
      for (int i = m + 2; i <= en; ++i) {
        A[i * n + i - 2] = 0.0;
        if (i != m + 2) A[i * n + i - 3] = 0.0;
      }

      for (int k = m; k <= en - 1; ++k) {
        // The last step has just two rows left, so r is 0 and the third row is skipped.
        const bool notLast = (k != en - 1);
        if (k != m) {
          p = A[k * n + k - 1];
          q = A[(k + 1) * n + k - 1];
          r = notLast ? A[(k + 2) * n + k - 1] : 0.0;
          x = std::fabs(p) + std::fabs(q) + std::fabs(r);
          if (x == 0.0) continue;
          p /= x;
          q /= x;
          r /= x;
        }
        s = std::sqrt(p * p + q * q + r * r);
        // s takes the sign of p so that p + s cannot cancel. For (3, 4, 0): s = 5, p = 8, x = 1.6,
        // y = 0.8, q = 0.5, which turns the column into (-5, 0, 0).
        if (p < 0.0) s = -s;
        if (k != m) {
          A[k * n + k - 1] = -s * x;
        } else if (l != m) {
          // The sweep starts inside the block, so just the sign changes; the rest was judged
          // negligible by the test above.
          A[k * n + k - 1] = -A[k * n + k - 1];
        }
        p += s;
        x = p / s;
        y = q / s;
        zz = r / s;
        q /= p;
        r /= p;
        // Eigenvectors need the whole triangular form; for eigenvalues alone the active block is
        // enough.
        const int jmax = job ? n - 1 : en;
        for (int j = k; j <= jmax; ++j) {
          p = A[k * n + j] + q * A[(k + 1) * n + j];
          if (notLast) {
            p += r * A[(k + 2) * n + j];
            A[(k + 2) * n + j] -= p * zz;
          }
          A[(k + 1) * n + j] -= p * y;
          A[k * n + j] -= p * x;
        }
        // The same reflection applied to columns k to k + 2 of rows `from` to `to` of M.
        const auto columns = [&](double *M, int from, int to) {
          for (int i = from; i <= to; ++i) {
            p = x * M[i * n + k] + y * M[i * n + k + 1];
            if (notLast) {
              p += zz * M[i * n + k + 2];
              M[i * n + k + 2] -= p * r;
            }
            M[i * n + k + 1] -= p * q;
            M[i * n + k] -= p;
          }
        };
        columns(A, job ? 0 : l, (en < k + 3) ? en : k + 3);
        if (job) columns(vr, low, hi);
      }
    }
  }

  if (!job) return 0;
  // A norm of 0 means a zero matrix, for which the identity already in vr is a full set of
  // eigenvectors.
  if (norm != 0.0) BackSubstitute(A, n, low, hi, rr, ri, vr, norm);

  // The pair's vector sits as real part in column j and imaginary part in column j + 1; give
  // each slot its complete vector, the second the conjugate of the first.
  for (int j = 0; j < n; ++j) {
    if (ri[j] == 0.0) continue;
    for (int i = 0; i < n; ++i) {
      vi[i * n + j] = vr[i * n + j + 1];
      vr[i * n + j + 1] = vr[i * n + j];
      vi[i * n + j + 1] = -vi[i * n + j];
    }
    // Skips the pair's second slot, whose ri is nonzero too and would be taken for the start of
    // another pair.
    ++j;
  }
  return 0;
}

// Undoes the balancing on the eigenvectors: the scaling, then the permutations in reverse.
void unbalance(int n, double vr[], double vi[], int low, int hi, const double scale[]) {
  // Balancing multiplied column i by scale[i], so component i of a vector takes the same factor.
  for (int i = low; i <= hi; ++i) {
    for (int j = 0; j < n; ++j) {
      vr[i * n + j] *= scale[i];
      vi[i * n + j] *= scale[i];
    }
  }
  auto swapRows = [&](int i) {
    const int k = static_cast<int>(scale[i]);
    if (k == i) return;
    for (int j = 0; j < n; ++j) {
      std::swap(vr[i * n + j], vr[k * n + j]);
      std::swap(vi[i * n + j], vi[k * n + j]);
    }
  };
  // balance filled the bottom first and the top second, moving inward, so the swaps are undone top
  // first, moving outward.
  for (int i = low - 1; i >= 0; --i) swapRows(i);
  for (int i = hi + 1; i < n; ++i) swapRows(i);
}

// Destroys A. With job 0, vr and vi are not touched; otherwise the vector of rr[k] is column k of
// vr and vi. On -1 the results are incomplete and unsorted.
int eigen(int job, double A[], int n, double rr[], double ri[], double vr[], double vi[],
          double scale[], int perm[]) {
  int low, hi;
  balance(A, n, &low, &hi, scale);
  elemhess(job, A, n, low, hi, vr, vi, perm);
  if (realeig(job, A, n, low, hi, rr, ri, vr, vi) == -1) return -1;
  if (job) unbalance(n, vr, vi, low, hi, scale);

  // Selection sort by decreasing real part; the first of equal values wins, so it is not stable.
  for (int i = 0; i < n; ++i) {
    // models.cpp relies on this order: it uses 1 for the first exponential, which fits when the
    // root 0 leads and the negative ones follow.
    int best = i;
    for (int j = i + 1; j < n; ++j) {
      if (rr[j] > rr[best]) best = j;
    }
    if (best == i) continue;
    std::swap(rr[i], rr[best]);
    std::swap(ri[i], ri[best]);
    if (!job) continue;
    for (int k = 0; k < n; ++k) {
      std::swap(vr[k * n + i], vr[k * n + best]);
      std::swap(vi[k * n + i], vi[k * n + best]);
    }
  }

  for (int i = 0; i < n; ++i) {
    // The limit is absolute, about 1.5e-8, whatever the size of the matrix.
    if (std::fabs(ri[i]) > kComplexLimit) return 1;
  }
  return 0;
}

}  // namespace coalweave
