#include "constsub.hpp"

#include <cmath>

#include "../mathfuncs/random.hpp"
#include "events.hpp"

namespace coalweave {

namespace constsub {
int currDeme = 0;
double probRE = 0.0;
double probMI = 0.0;
bool noEvent = false;
}  // namespace constsub

using constsub::currDeme;
using constsub::noEvent;
using constsub::probMI;
using constsub::probRE;

void DistributeGenes(const Period &period) {
  for (int d = 0; d < period.numDemes; ++d) ki[d] = 0;
  Node *node = first;
  for (int i = 0; i < K; ++i, node = node->next) {
    const int d = DrawIndex(period.numDemes);
    ++ki[d];
    // Samples spread over the demes at their own age are placed there, not moved.
    if (node->time < globTime) KeepBirthDeme(node);
    node->deme = d;
  }
}

double GenTimeEndSub(const Period &period) {
  // Rates in coalescent units; timeUnit converts them to the units of `length`.
  const double timeUnit = factr * genTimeInvVar * period.N;
  double best = 1e30;
  int host = -1;
  double hostRec = 0.0;
  double hostMig = 0.0;
  double hostRate = 0.0;
  for (int d = 0; d < period.numDemes; ++d) {
    const int k = ki[d];
    if (k == 0) continue;
    const double u = DrawPositive();
    double rec = 0.0;
    if (period.recRate != 0.0) {
      rec = static_cast<double>(DemeLinks(d)) * timeUnit * period.recRate;
    }
    const double mig = timeUnit * period.migrationRate * k;
    const double rate = static_cast<double>(k) * (k - 1) + rec + mig;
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
  noEvent = host < 0;
  if (!noEvent) {
    currDeme = host;
    probRE = hostRec / hostRate;
    probMI = hostMig / hostRate;
  }
  return best * factr * genTimeInvVar * period.N;
}

RegimeEnd ConstSubRoutine(const Period &period) {
  DistributeGenes(period);
  const LinkTotalsKept kept;
  double t = 0.0;
  do {
    t += GenTimeEndSub(period);
    if (t > period.length && period.length > 0.0) {
      globTime += period.length;
      return RegimeEnd::LengthElapsed;
    }
    if (noEvent) return RegimeEnd::NoFurtherEvent;
    PerformEvent(globTime + t, currDeme, period.numDemes, probRE, probMI);
  } while (K > 1);
  globTime += t;
  return RegimeEnd::AllCoalesced;
}

}  // namespace coalweave
