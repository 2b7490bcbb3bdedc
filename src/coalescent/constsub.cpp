#include "constsub.hpp"

#include <cmath>

#include "../mathfuncs/random.hpp"
#include "events.hpp"

namespace coalweave {

void DistributeGenes(GenealogyState &g, const Period &period) {
  for (int d = 0; d < period.numDemes; ++d) g.ki[d] = 0;
  Node *node = g.first;
  for (int i = 0; i < g.K; ++i, node = node->next) {
    const int d = DrawIndex(period.numDemes);
    ++g.ki[d];
    // Samples spread over the demes at their own age are placed there, not moved.
    if (node->time < g.globTime) KeepBirthDeme(node);
    node->deme = d;
  }
}

DemeEvent GenTimeEndSub(const GenealogyState &g, const Period &period) {
  // Rates in coalescent units; timeUnit converts them to the units of `length`. In demes of size
  // 0 there is no such unit: lineages that share a deme meet at once, while migration and
  // recombination keep their rates per unit of `length`, as they do in demes of a vanishing size.
  const double timeUnit = factr * params.genTimeInvVar * period.N;
  const bool sizeZero = timeUnit == 0.0;
  const double unit = sizeZero ? 1.0 : timeUnit;
  double best = 1e30;
  int host = -1;
  double hostRec = 0.0;
  double hostMig = 0.0;
  double hostRate = 0.0;
  for (int d = 0; d < period.numDemes; ++d) {
    const int k = g.ki[d];
    if (k == 0) continue;
    const double u = DrawPositive();
    double rec = 0.0;
    if (period.recRate != 0.0) {
      rec = static_cast<double>(DemeLinks(g, d)) * unit * period.recRate;
    }
    const double mig = unit * period.migrationRate * k;
    const double coal = sizeZero && k > 1 ? HUGE_VAL : static_cast<double>(k) * (k - 1);
    const double rate = coal + rec + mig;
    if (rate == 0.0) continue;  // an infinite waiting time never wins
    const double w = -std::log(u) / rate;
    if (w < best) {
      best = w;
      host = d;
      hostRec = rec;
      hostMig = mig;
      hostRate = rate;
    }
  }
  DemeEvent next;
  next.noEvent = host < 0;
  if (!next.noEvent) {
    next.host = host;
    next.probRE = hostRec / hostRate;
    next.probMI = hostMig / hostRate;
  }
  next.wait = sizeZero ? best : best * factr * params.genTimeInvVar * period.N;
  return next;
}

RegimeEnd ConstSubRoutine(GenealogyState &g, const Period &period) {
  DistributeGenes(g, period);
  const LinkTotalsKept kept(g);
  double t = 0.0;
  do {
    const DemeEvent next = GenTimeEndSub(g, period);
    t += next.wait;
    if (t > period.length && period.length > 0.0) {
      g.globTime += period.length;
      return RegimeEnd::LengthElapsed;
    }
    if (next.noEvent) return RegimeEnd::NoFurtherEvent;
    PerformEvent(g, g.globTime + t, next.host, period.numDemes, next.probRE, next.probMI);
  } while (g.K > 1);
  g.globTime += t;
  return RegimeEnd::AllCoalesced;
}

}  // namespace coalweave
