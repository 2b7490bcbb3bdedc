#include "epi.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "../mathfuncs/random.hpp"
#include "../mathfuncs/zeroin.hpp"
#include "events.hpp"

namespace coalweave {

namespace {

// Integrated coalescence hazard up to s.
double Hcoal(const GrowthSearch &search, double s) {
  return GrowthCoalescenceHazard(std::exp(search.lambda * s), search.weight, search.lambda,
                                 search.N);
}

// True when S(s) stays above Pn for every s: no recombination and either no pair to coalesce
// or a population growing towards the past, whose integrated hazard converges. The limit is
// evaluated with the same operations as epifunc, whose values never fall below it.
bool NeverReached(const GenealogyState &g, const GrowthSearch &search) {
  if (search.recRate != 0.0 && search.G != 0) return false;
  if (g.K < 2) return true;
  if (search.lambda > 0.0) return false;
  const double limit = GrowthCoalescenceHazard(0.0, search.weight, search.lambda, search.N);
  return std::exp(-limit) - search.Pn > 0.0;
}

}  // namespace

double GrowthCoalescenceHazard(double growth, double weight, double rate, double size) {
  const double F = factr * params.genTimeInvVar;
  return (growth - 1) * weight / (rate * F * size);
}

double approxFunc(const GrowthSearch &search) {
  const double rec = search.recRate != 0.0 ? static_cast<double>(search.G) * search.recRate : 0.0;
  const double F = factr * params.genTimeInvVar;
  return -std::log(search.Pn) / (rec + search.weight / (F * search.N));
}

double epifunc(const GrowthSearch &search, double s, double *probRE) {
  const double hrec =
      search.recRate != 0.0 ? static_cast<double>(search.G) * search.recRate * s : 0.0;
  const double hcoal = Hcoal(search, s);
  *probRE = hrec != 0.0 ? hrec / (hrec + hcoal) : 0.0;
  return std::exp(-hrec - hcoal) - search.Pn;
}

PanmicticEvent GenerateTimeEpi(const GenealogyState &g, GrowthSearch &search) {
  search.Pn = DrawPositive();
  search.G = search.recRate != 0.0 ? DemeLinks(g, 0) : 0;
  search.weight = static_cast<double>(g.K) * (g.K - 1);
  if (NeverReached(g, search)) return {std::numeric_limits<double>::infinity(), 0.0};
  // The share of the event is that of the last point the search evaluates.
  PanmicticEvent next;
  const auto survival = [&](double s) { return epifunc(search, s, &next.probRE); };
  double b = approxFunc(search);
  while (survival(b) > 0.0) b = WidenBracket(b);
  next.wait = Zeroin(survival, 0.0, b);
  return next;
}

RegimeEnd EpiRoutine(GenealogyState &g, const Period &period) {
  std::fprintf(stderr, "In EpiRoutine\n");
  GatherInDemeZero(g);
  const LinkTotalsKept kept(g);
  GrowthSearch search;
  search.recRate = period.recRate;
  search.lambda = period.lambda;
  search.N = period.N;

  double t = 0.0;
  do {
    const PanmicticEvent next = GenerateTimeEpi(g, search);
    const double dt = next.wait;
    if (t + dt > period.length && period.length > 0.0) {
      g.globTime += period.length;
      std::fprintf(stderr, "Population size at t = %1f is %f\n", g.globTime,
                   search.N * std::exp(-search.lambda * (period.length - t)));
      return RegimeEnd::LengthElapsed;
    }
    if (std::isinf(dt)) return RegimeEnd::NoFurtherEvent;
    search.N = search.N * std::exp(-search.lambda * dt);
    t = t + dt;
    PerformEvent(g, g.globTime + t, 0, 1, next.probRE, 0.0);
  } while (g.K > 1);
  g.globTime += t;
  std::fprintf(stderr, "Population size at t = %1f is %f\n", g.globTime, search.N);
  return RegimeEnd::AllCoalesced;
}

}  // namespace coalweave
