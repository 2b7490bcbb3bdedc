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

namespace episub {
double N = 0.0;
double lambda = 0.0;
double migrationRate = 0.0;
double recRate = 0.0;
double Pn = 1.0;
int currDeme = 0;
double probRE = 0.0;
double probMI = 0.0;
std::int64_t G = 0;
bool noEvent = false;
}  // namespace episub

using namespace episub;

namespace {

constexpr double kMinSize = 1e-15;
// Waiting time of a lone lineage that cannot migrate: it never hosts an event while another
// deme can.
constexpr double kLoneWait = 1e30;

double Lineages() { return ki[currDeme]; }
double CoalescenceWeight() { return Lineages() * (ki[currDeme] - 1); }
double Hrec(double s) { return recRate != 0.0 ? static_cast<double>(G) * recRate * s : 0.0; }
double Hmig(double s) { return Lineages() * migrationRate * s; }
double Hcoal(double s) {
  return GrowthCoalescenceHazard(std::exp(lambda * s), CoalescenceWeight(), lambda, N);
}

// True when the survival function of deme currDeme (two or more lineages) stays above Pn for
// every s: only coalescence, in demes growing towards the past, whose hazard converges. The
// limit uses the same operations as epiSubfunc, whose values never fall below it.
bool NeverReached() {
  if ((recRate != 0.0 && G != 0) || migrationRate != 0.0 || lambda > 0.0) return false;
  const double limit = GrowthCoalescenceHazard(0.0, CoalescenceWeight(), lambda, N);
  return std::exp(-limit) - Pn > 0.0;
}

}  // namespace

double approxFuncSub() {
  const double F = factr * genTimeInvVar;
  const double rec = recRate != 0.0 ? static_cast<double>(G) * recRate : 0.0;
  return -std::log(Pn) / (rec + Lineages() * migrationRate + CoalescenceWeight() / (F * N));
}

double epiSubfunc(double s) { return std::exp(-Hrec(s) - Hmig(s) - Hcoal(s)) - Pn; }

double GenTimeEpiSub(const Period &period) {
  double best = std::numeric_limits<double>::infinity();
  int host = -1;
  for (int d = 0; d < period.numDemes; ++d) {
    currDeme = d;
    if (ki[d] == 0) continue;
    Pn = DrawPositive();
    G = recRate != 0.0 ? DemeLinks(d) : 0;
    double w = migrationRate != 0.0 ? approxFuncSub() : kLoneWait;
    if (ki[d] != 1) {
      if (NeverReached()) {
        w = std::numeric_limits<double>::infinity();
      } else {
        while (epiSubfunc(w) > 0.0) w = WidenBracket(w);
        w = Zeroin(epiSubfunc, 0.0, w);
      }
    }
    if (w < best) {
      best = w;
      host = d;
    }
  }
  noEvent = host < 0 || (ki[host] == 1 && migrationRate == 0.0);
  if (host < 0) return best;

  currDeme = host;
  G = recRate != 0.0 ? DemeLinks(host) : 0;
  const double hrec = Hrec(best);
  const double hmig = Hmig(best);
  const double hcoal = ki[host] == 1 ? 0.0 : Hcoal(best);
  const double total = hrec + hmig + hcoal;
  if (total > 0.0) {
    probRE = hrec / total;
    probMI = hmig / total;
  } else {
    // A waiting time of 0 (a deviate of 1.0): the shares are the limits of the above as s
    // goes to 0, the ratios of the rates at the current point.
    const double F = factr * genTimeInvVar;
    const double rec = Hrec(1.0);
    const double mig = Hmig(1.0);
    const double coal = ki[host] == 1 ? 0.0 : CoalescenceWeight() / (F * N);
    probRE = rec / (rec + mig + coal);
    probMI = mig / (rec + mig + coal);
  }
  return best;
}

void InstantCoalesce(double t, const Period &period) {
  std::fprintf(stderr, "Each subpopulation has reached 1.0 before final coalescence,\n");
  std::fprintf(stderr, "with the number of genes at %d.\n", K);
  std::fprintf(stderr, "All genes are therefore instantly coalescing\n");
  // A deme size given below the floor is there already: the lineages coalesce now, never at a
  // time before the current point (nor at an infinite time when the size is 0).
  const double tc = N > kMinSize ? t + std::log(N / kMinSize) / lambda : t;
  N = kMinSize;
  for (int d = 0; d < period.numDemes; ++d) ki[d] = 0;
  GatherInDemeZero();
  // Every lineage is now in deme 0: the link totals and the lineage index are counted again.
  KeepLinkTotals();
  while (K > 1) {
    const int gone = Coalesce(globTime + tc, 0);
    K -= gone;
    ki[0] -= gone;
    ++noCA;
  }
  globTime += tc;
}

RegimeEnd EpiSubRoutine(const Period &period) {
  DistributeGenes(period);
  const LinkTotalsKept kept;
  lambda = period.lambda;
  N = period.N;
  migrationRate = period.migrationRate;
  recRate = period.recRate;

  double t = 0.0;
  do {
    const double dt = GenTimeEpiSub(period);
    if (t + dt > period.length && period.length > 0.0) {
      if (N * std::exp(-lambda * (period.length - t)) < kMinSize) {
        InstantCoalesce(t, period);
        return RegimeEnd::AllCoalesced;
      }
      globTime += period.length;
      return RegimeEnd::LengthElapsed;
    }
    const double next = N * std::exp(-lambda * dt);
    if (next < kMinSize) {
      InstantCoalesce(t, period);
      return RegimeEnd::AllCoalesced;
    }
    if (noEvent) return RegimeEnd::NoFurtherEvent;
    N = next;
    t = t + dt;
    PerformEvent(globTime + t, currDeme, period.numDemes, probRE, probMI);
  } while (K > 1);
  globTime += t;
  std::fprintf(stderr, "Population size at t = %1f is %f\n", globTime, N);
  return RegimeEnd::AllCoalesced;
}

}  // namespace coalweave
