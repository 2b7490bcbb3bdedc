// Gamma variates of shape s and scale 1.
#pragma once

namespace coalweave {

double rndgamma(double s);
double rndgamma1(double s);
double rndgamma2(double s);

}  // namespace coalweave
