#include "const.hpp"

#include <cmath>
#include <limits>

#include "../mathfuncs/random.hpp"
#include "events.hpp"

namespace coalweave {

PanmicticEvent GenerateTimeEnd(const Period &period) {
  const double u = DrawPositive();
  double rho = 0.0;
  if (period.recRate != 0.0) {
    rho = static_cast<double>(DemeLinks(genealogy, 0)) * factr * period.N * params.genTimeInvVar *
          period.recRate;
  }
  const double total = static_cast<double>(genealogy.K) * (genealogy.K - 1) + rho;
  PanmicticEvent next;
  if (total == 0.0) {
    next.wait = std::numeric_limits<double>::infinity();
    return next;
  }
  next.probRE = rho / total;
  next.wait = -std::log(u) / total * factr * params.genTimeInvVar * period.N;
  return next;
}

RegimeEnd ConstRoutine(const Period &period) {
  GatherInDemeZero(genealogy);
  const LinkTotalsKept kept(genealogy);
  double t = 0.0;
  do {
    const PanmicticEvent next = GenerateTimeEnd(period);
    const double dt = next.wait;
    t += dt;
    if (period.length > 0.0 && t > period.length) {
      genealogy.globTime += period.length;
      return RegimeEnd::LengthElapsed;
    }
    if (std::isinf(dt)) return RegimeEnd::NoFurtherEvent;
    PerformEvent(genealogy, genealogy.globTime + t, 0, 1, next.probRE, 0.0);
  } while (genealogy.K > 1);
  genealogy.globTime += t;
  return RegimeEnd::AllCoalesced;
}

}  // namespace coalweave
