// Gamma and chi-square distribution functions and the discrete gamma categories.
#pragma once

namespace coalweave {

double LnGamma(double x);
double IncompleteGamma(double x, double alpha, double lnGammaAlpha);
double PointNormal(double p);
double PointChi2(double p, double v);
int DiscreteGamma(double freqs[], double rates[], double alpha, double beta, int K, int median);

}  // namespace coalweave
