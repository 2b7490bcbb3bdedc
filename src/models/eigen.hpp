// Eigenvalues and right eigenvectors of a real general matrix (row-major, order n).
#pragma once

namespace coalweave {

struct Complex {
  double re;
  double im;
};

// job != 0 asks for eigenvectors. Workspace: `scale` n doubles (balancing record), `perm` n ints
// (pivot rows of the Hessenberg reduction). Returns 0 (all real), 1 (some complex), -1 (no
// convergence).
int eigen(int job, double A[], int n, double rr[], double ri[], double vr[], double vi[],
          double scale[], int perm[]);
void balance(double A[], int n, int *low, int *hi, double scale[]);
void elemhess(int job, double A[], int n, int low, int hi, double vr[], double vi[], int perm[]);
int realeig(int job, double A[], int n, int low, int hi, double rr[], double ri[], double vr[],
            double vi[]);
void unbalance(int n, double vr[], double vi[], int low, int hi, const double scale[]);
Complex Compl(double re, double im);
Complex cdiv(Complex a, Complex b);

}  // namespace coalweave
