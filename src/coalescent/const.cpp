/*
 * Runs one period with all lineages in deme 0, drawing a waiting time and performing an event
 * until one lineage is left, the period ends or nothing can happen. globTime moves only on the two
 * timed exits, so events are dated globTime + t meanwhile.
 */
#include "const.hpp"

#include <cmath>
#include <limits>

#include "../mathfuncs/random.hpp"
#include "events.hpp"

namespace coalweave {

PanmicticEvent GenerateTimeEnd(const GenealogyState &g, const Period &period) {
  const double u = DrawPositive();
  double rho = 0.0;
  if (period.recRate != 0.0) {
    rho = static_cast<double>(DemeLinks(g, 0)) * factr * period.N * params.genTimeInvVar *
          period.recRate;
  }
  const double total = static_cast<double>(g.K) * (g.K - 1) + rho;
  PanmicticEvent next;
  if (total == 0.0) {
    next.wait = std::numeric_limits<double>::infinity();
    return next;
  }
  next.probRE = rho / total;
  next.wait = -std::log(u) / total * factr * params.genTimeInvVar * period.N;
  return next;
}

RegimeEnd ConstRoutine(GenealogyState &g, const Period &period) {
  GatherInDemeZero(g);
  const LinkTotalsKept kept(g);
  double t = 0.0;
  do {
    const PanmicticEvent next = GenerateTimeEnd(g, period);
    const double dt = next.wait;
    t += dt;
    // A length of 0 means no limit. This test precedes the infinity test, so a limited period
    // without events still advances globTime by its length.
    if (period.length > 0.0 && t > period.length) {
      g.globTime += period.length;
      return RegimeEnd::LengthElapsed;
    }
    if (std::isinf(dt)) return RegimeEnd::NoFurtherEvent;
    PerformEvent(g, g.globTime + t, 0, 1, next.probRE, 0.0);
  } while (g.K > 1);
  g.globTime += t;
  return RegimeEnd::AllCoalesced;
}

}  // namespace coalweave
