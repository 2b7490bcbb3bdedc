#include "const.hpp"

#include <cmath>
#include <limits>

#include "../mathfuncs/random.hpp"
#include "events.hpp"

namespace coalweave {

namespace constregime {
double probRE = 0.0;
}  // namespace constregime

using constregime::probRE;

double GenerateTimeEnd(const Period &period) {
  const double u = DrawPositive();
  double rho = 0.0;
  if (period.recRate != 0.0) {
    rho = static_cast<double>(DemeLinks(0)) * factr * period.N * params.genTimeInvVar *
          period.recRate;
  }
  const double total = static_cast<double>(genealogy.K) * (genealogy.K - 1) + rho;
  if (total == 0.0) {
    probRE = 0.0;
    return std::numeric_limits<double>::infinity();
  }
  probRE = rho / total;
  return -std::log(u) / total * factr * params.genTimeInvVar * period.N;
}

RegimeEnd ConstRoutine(const Period &period) {
  GatherInDemeZero();
  const LinkTotalsKept kept;
  double t = 0.0;
  do {
    const double dt = GenerateTimeEnd(period);
    t += dt;
    if (period.length > 0.0 && t > period.length) {
      genealogy.globTime += period.length;
      return RegimeEnd::LengthElapsed;
    }
    if (std::isinf(dt)) return RegimeEnd::NoFurtherEvent;
    PerformEvent(genealogy.globTime + t, 0, 1, probRE, 0.0);
  } while (genealogy.K > 1);
  genealogy.globTime += t;
  return RegimeEnd::AllCoalesced;
}

}  // namespace coalweave
