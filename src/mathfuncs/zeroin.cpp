/*
 * Proposes a larger upper end for a bracket that is being widened.
 */
#include "zeroin.hpp"

#include <cmath>

namespace coalweave {

double WidenBracket(double b) {
  const double wider = b + 0.1 * b;
  return wider > b ? wider : std::nextafter(b, HUGE_VAL);
}

}  // namespace coalweave
