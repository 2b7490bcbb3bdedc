#include "epi.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "../mathfuncs/random.hpp"
#include "../mathfuncs/zeroin.hpp"
#include "events.hpp"

namespace coalweave {

namespace epi {
double N = 0.0;
double lambda = 0.0;
double recRate = 0.0;
double Pn = 1.0;
double probRE = 0.0;
std::int64_t G = 0;
}  // namespace epi

using namespace epi;

namespace {

double CoalescenceWeight() { return static_cast<double>(K) * (K - 1); }

// Integrated coalescence hazard up to s.
double Hcoal(double s) {
  return GrowthCoalescenceHazard(std::exp(lambda * s), CoalescenceWeight(), lambda, N);
}

// True when S(s) stays above Pn for every s: no recombination and either no pair to coalesce
// or a population growing towards the past, whose integrated hazard converges. The limit is
// evaluated with the same operations as epifunc, whose values never fall below it.
bool NeverReached() {
  if (recRate != 0.0 && G != 0) return false;
  if (K < 2) return true;
  if (lambda > 0.0) return false;
  const double limit = GrowthCoalescenceHazard(0.0, CoalescenceWeight(), lambda, N);
  return std::exp(-limit) - Pn > 0.0;
}

}  // namespace

double GrowthCoalescenceHazard(double growth, double weight, double rate, double size) {
  const double F = factr * genTimeInvVar;
  return (growth - 1) * weight / (rate * F * size);
}

double approxFunc() {
  const double rec = recRate != 0.0 ? static_cast<double>(G) * recRate : 0.0;
  const double F = factr * genTimeInvVar;
  return -std::log(Pn) / (rec + CoalescenceWeight() / (F * N));
}

double epifunc(double s) {
  const double hrec = recRate != 0.0 ? static_cast<double>(G) * recRate * s : 0.0;
  const double hcoal = Hcoal(s);
  probRE = hrec != 0.0 ? hrec / (hrec + hcoal) : 0.0;
  return std::exp(-hrec - hcoal) - Pn;
}

double GenerateTimeEpi() {
  Pn = DrawPositive();
  G = recRate != 0.0 ? DemeLinks(0) : 0;
  if (NeverReached()) {
    probRE = 0.0;
    return std::numeric_limits<double>::infinity();
  }
  double b = approxFunc();
  while (epifunc(b) > 0.0) b = WidenBracket(b);
  return Zeroin(epifunc, 0.0, b);
}

RegimeEnd EpiRoutine(const Period &period) {
  std::fprintf(stderr, "In EpiRoutine\n");
  GatherInDemeZero();
  const LinkTotalsKept kept;
  recRate = period.recRate;
  lambda = period.lambda;
  N = period.N;

  double t = 0.0;
  do {
    const double dt = GenerateTimeEpi();
    if (t + dt > period.length && period.length > 0.0) {
      globTime += period.length;
      std::fprintf(stderr, "Population size at t = %1f is %f\n", globTime,
                   N * std::exp(-lambda * (period.length - t)));
      return RegimeEnd::LengthElapsed;
    }
    if (std::isinf(dt)) return RegimeEnd::NoFurtherEvent;
    N = N * std::exp(-lambda * dt);
    t = t + dt;
    PerformEvent(globTime + t, 0, 1, probRE, 0.0);
  } while (K > 1);
  globTime += t;
  std::fprintf(stderr, "Population size at t = %1f is %f\n", globTime, N);
  return RegimeEnd::AllCoalesced;
}

}  // namespace coalweave
