// Gamma variates of shape s and scale 1 (mean s, variance s).
#pragma once

namespace coalweave {

double rndgamma(double s);
// 0 < s < 1.
double rndgamma1(double s);
// s > 1.
double rndgamma2(double s);
// Forgets the constants both methods keep for the last shape.
void ResetGammaState();

}  // namespace coalweave
