// Brent's zero finder with an absolute tolerance of 1e-10.
#pragma once

namespace coalweave {

double zeroin(double ax, double bx, double (*f)(double));

}  // namespace coalweave
