#include "gammadist.hpp"

namespace coalweave {

double LnGamma(double /*x*/) { return 0; }
double IncompleteGamma(double /*x*/, double /*alpha*/, double /*lnGammaAlpha*/) { return 0; }
double PointNormal(double /*p*/) { return 0; }
double PointChi2(double /*p*/, double /*v*/) { return 0; }
int DiscreteGamma(double /*freqs*/[], double /*rates*/[], double /*alpha*/, double /*beta*/,
                  int /*K*/, int /*median*/) {
  return 0;
}

}  // namespace coalweave
