#include "gamma.hpp"

namespace coalweave {

double rndgamma(double /*s*/) { return 0; }
double rndgamma1(double /*s*/) { return 0; }
double rndgamma2(double /*s*/) { return 0; }

}  // namespace coalweave
