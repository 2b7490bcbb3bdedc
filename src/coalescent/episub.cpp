#include "episub.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "../mathfuncs/random.hpp"
#include "../mathfuncs/zeroin.hpp"
#include "constsub.hpp"
#include "epi.hpp"
#include "events.hpp"

namespace coalweave {

namespace {

constexpr double kMinSize = 1e-15;
// Waiting time of a lone lineage that cannot migrate: it never hosts an event while another
// deme can.
constexpr double kLoneWait = 1e30;

double Lineages(const DemeSearch &search) { return search.lineages; }
double CoalescenceWeight(const DemeSearch &search) {
  return Lineages(search) * (search.lineages - 1);
}
double Hrec(const DemeSearch &search, double s) {
  return search.recRate != 0.0 ? static_cast<double>(search.G) * search.recRate * s : 0.0;
}
double Hmig(const DemeSearch &search, double s) {
  return Lineages(search) * search.migrationRate * s;
}
double Hcoal(const DemeSearch &search, double s) {
  return GrowthCoalescenceHazard(std::exp(search.lambda * s), CoalescenceWeight(search),
                                 search.lambda, search.N);
}

// True when the survival function of the deme (two or more lineages) stays above Pn for every
// s: only coalescence, in demes growing towards the past, whose hazard converges. The limit uses
// the same operations as epiSubfunc, whose values never fall below it.
bool NeverReached(const DemeSearch &search) {
  if ((search.recRate != 0.0 && search.G != 0) || search.migrationRate != 0.0 ||
      search.lambda > 0.0) {
    return false;
  }
  const double limit =
      GrowthCoalescenceHazard(0.0, CoalescenceWeight(search), search.lambda, search.N);
  return std::exp(-limit) - search.Pn > 0.0;
}

}  // namespace

double approxFuncSub(const DemeSearch &search) {
  const double F = factr * params.genTimeInvVar;
  const double rec = search.recRate != 0.0 ? static_cast<double>(search.G) * search.recRate : 0.0;
  return -std::log(search.Pn) / (rec + Lineages(search) * search.migrationRate +
                                 CoalescenceWeight(search) / (F * search.N));
}

double epiSubfunc(const DemeSearch &search, double s) {
  return std::exp(-Hrec(search, s) - Hmig(search, s) - Hcoal(search, s)) - search.Pn;
}

DemeEvent GenTimeEpiSub(const GenealogyState &g, const Period &period, DemeSearch &search) {
  DemeEvent next;
  next.wait = std::numeric_limits<double>::infinity();
  const auto survival = [&](double s) { return epiSubfunc(search, s); };
  for (int d = 0; d < period.numDemes; ++d) {
    search.lineages = g.ki[d];
    if (g.ki[d] == 0) continue;
    search.Pn = DrawPositive();
    search.G = search.recRate != 0.0 ? DemeLinks(g, d) : 0;
    double w = search.migrationRate != 0.0 ? approxFuncSub(search) : kLoneWait;
    if (g.ki[d] != 1) {
      if (NeverReached(search)) {
        w = std::numeric_limits<double>::infinity();
      } else {
        while (survival(w) > 0.0) w = WidenBracket(w);
        w = Zeroin(survival, 0.0, w);
      }
    }
    if (w < next.wait) {
      next.wait = w;
      next.host = d;
    }
  }
  const int host = next.host;
  next.noEvent = host < 0 || (g.ki[host] == 1 && search.migrationRate == 0.0);
  if (host < 0) return next;

  search.lineages = g.ki[host];
  search.G = search.recRate != 0.0 ? DemeLinks(g, host) : 0;
  const double best = next.wait;
  const double hrec = Hrec(search, best);
  const double hmig = Hmig(search, best);
  const double hcoal = g.ki[host] == 1 ? 0.0 : Hcoal(search, best);
  const double total = hrec + hmig + hcoal;
  if (total > 0.0) {
    next.probRE = hrec / total;
    next.probMI = hmig / total;
  } else {
    // A waiting time of 0 (a deviate of 1.0): the shares are the limits of the above as s
    // goes to 0, the ratios of the rates at the current point.
    const double F = factr * params.genTimeInvVar;
    const double rec = Hrec(search, 1.0);
    const double mig = Hmig(search, 1.0);
    const double coal = g.ki[host] == 1 ? 0.0 : CoalescenceWeight(search) / (F * search.N);
    next.probRE = rec / (rec + mig + coal);
    next.probMI = mig / (rec + mig + coal);
  }
  return next;
}

void InstantCoalesce(GenealogyState &g, double t, double size, const Period &period) {
  std::fprintf(stderr, "Each subpopulation has reached 1.0 before final coalescence,\n");
  std::fprintf(stderr, "with the number of genes at %d.\n", g.K);
  std::fprintf(stderr, "All genes are therefore instantly coalescing\n");
  // A deme size given below the floor is there already: the lineages coalesce now, never at a
  // time before the current point (nor at an infinite time when the size is 0).
  const double tc = size > kMinSize ? t + std::log(size / kMinSize) / period.lambda : t;
  for (int d = 0; d < period.numDemes; ++d) g.ki[d] = 0;
  GatherInDemeZero(g);
  // Every lineage is now in deme 0: the link totals and the lineage index are counted again.
  KeepLinkTotals(g);
  while (g.K > 1) {
    const int gone = Coalesce(g, g.globTime + tc, 0);
    g.K -= gone;
    g.ki[0] -= gone;
    ++g.noCA;
  }
  g.globTime += tc;
}

RegimeEnd EpiSubRoutine(GenealogyState &g, const Period &period) {
  DistributeGenes(g, period);
  const LinkTotalsKept kept(g);
  DemeSearch search;
  search.lambda = period.lambda;
  search.N = period.N;
  search.migrationRate = period.migrationRate;
  search.recRate = period.recRate;

  double t = 0.0;
  do {
    const DemeEvent event = GenTimeEpiSub(g, period, search);
    const double dt = event.wait;
    if (t + dt > period.length && period.length > 0.0) {
      if (search.N * std::exp(-search.lambda * (period.length - t)) < kMinSize) {
        InstantCoalesce(g, t, search.N, period);
        return RegimeEnd::AllCoalesced;
      }
      g.globTime += period.length;
      return RegimeEnd::LengthElapsed;
    }
    const double next = search.N * std::exp(-search.lambda * dt);
    if (next < kMinSize) {
      InstantCoalesce(g, t, search.N, period);
      return RegimeEnd::AllCoalesced;
    }
    if (event.noEvent) return RegimeEnd::NoFurtherEvent;
    search.N = next;
    t = t + dt;
    PerformEvent(g, g.globTime + t, event.host, period.numDemes, event.probRE, event.probMI);
  } while (g.K > 1);
  g.globTime += t;
  std::fprintf(stderr, "Population size at t = %1f is %f\n", g.globTime, search.N);
  return RegimeEnd::AllCoalesced;
}

}  // namespace coalweave
