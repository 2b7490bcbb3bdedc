// Eigen-decomposition of the reversible rate matrix and its small matrix helpers.
#pragma once

namespace coalweave {

int EigenREV(double RootOut[4], double CijkOut[64]);
int abyx(double a, double x[], int n);
int xtoy(const double x[], double y[], int n);
int matinv(double x[], int n, int m, int rows[]);

}  // namespace coalweave
