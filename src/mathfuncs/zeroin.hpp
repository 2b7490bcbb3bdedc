// Brent's zero finder with an absolute tolerance of 1e-10.
#pragma once

namespace coalweave {

double zeroin(double ax, double bx, double (*f)(double));

// One widening step of an upper bracket end: b + 0.1 b, or the next double above b where that
// sum rounds back to b (b is 0 or a subnormal), so that widening always moves.
double WidenBracket(double b);

}  // namespace coalweave
