#include "general.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../base/fatal.hpp"
#include "../base/progress.hpp"
#include "../mathfuncs/random.hpp"
#include "../mathfuncs/zeroin.hpp"
#include "events.hpp"

namespace coalweave {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The integrated hazard up to s.
double Hazard(double constant, const std::vector<ChangingRate> &changing, double s) {
  double h = constant * s;
  for (const ChangingRate &rate : changing) {
    if (rate.growth != 0.0) {
      h += rate.coal * std::expm1(rate.growth * s) / rate.growth;
    } else {
      h += rate.coal * std::log1p(rate.slope * s) / rate.slope;
    }
  }
  return h;
}

// The rates of the occupied demes at the current point, by deme: recombination, migration and
// coalescence, the last changing over the waiting time in a deme whose size changes.
struct DemeRates {
  std::vector<double> rec, mig;
  // rec + mig, the rate of the events that do not change with the time waited.
  std::vector<double> moves;
  std::vector<ChangingRate> coal;
  std::vector<char> changes;
  // The coalescence rates at the time of the event, each read twice by the draw.
  std::vector<double> after;
  // The coalescences of the demes whose size changes, for the search.
  std::vector<ChangingRate> changing;
  // The rates of a deme of constant size change only when an event changes its lineages: the
  // demes whose rates must be taken anew (every deme after a change of the interval, the rate of
  // recombination or the lineages of any deme; otherwise those of the last event), flagged and,
  // unless every deme is, listed.
  std::vector<char> stale;
  std::vector<int> staleList;
  bool allStale = true;
  // Whether every deme of the interval keeps its size: then no rate changes while the process
  // waits, and the total of the rates is known before the waiting time is drawn.
  bool constantSizes = false;
  // With constant sizes: the sum of every deme's rates, as the draw of the event adds them.
  double total = 0.0;
  const DemographyInterval *interval = nullptr;
  double recRate = 0.0;
};

// Every deme's rates are taken anew at the next event.
void MarkAllStale(DemeRates *rates) { rates->interval = nullptr; }

// The rates of deme `d` are taken anew at the next event.
void MarkStale(DemeRates &rates, int d) {
  char &flag = rates.stale[static_cast<std::size_t>(d)];
  if (flag || rates.allStale) return;
  flag = 1;
  rates.staleList.push_back(d);
}

// Takes the rates of deme `d` at time t.
void TakeDemeRates(const GenealogyState &g, const Demography &demography,
                   const DemographyInterval &interval, double t, double recRate, std::size_t d,
                   DemeRates *rates) {
  rates->stale[d] = 0;
  const int k = g.ki[d];
  rates->rec[d] = 0.0;
  rates->mig[d] = 0.0;
  rates->moves[d] = 0.0;
  rates->coal[d] = ChangingRate();
  rates->changes[d] = false;
  if (k == 0) return;
  const double size = interval.size[d];
  if (!(size > 0.0)) {
    Fatal("Lineages are in deme %s at time %f, when the model gives it no size\n",
          demography.demes[d].c_str(), t);
  }
  if (recRate != 0.0) {
    rates->rec[d] = static_cast<double>(DemeLinks(g, static_cast<int>(d))) * recRate;
  }
  rates->mig[d] = k * interval.leaving[d];
  rates->moves[d] = rates->rec[d] + rates->mig[d];
  if (k < 2) return;
  const double r = interval.growth[d];
  const double slope = interval.slope[d];
  double now = size;
  if (r != 0.0) now = size * std::exp(-r * (t - interval.start));
  if (slope != 0.0) now = size + slope * (t - interval.start);
  ChangingRate &coal = rates->coal[d];
  // k(k - 1)/2 pairs, each meeting at rate 1/(2N).
  coal.coal = static_cast<double>(k) * (k - 1) / (4.0 * now);
  coal.growth = r;
  coal.slope = slope / now;
  if (r != 0.0 || slope != 0.0) {
    rates->changes[d] = true;
    rates->changing.push_back(coal);
  }
}

// Takes the rates that changed since the last event and sums them: `constant` gets the rates that
// do not change while the process waits, and with constant sizes rates->total all of them.
void FillRates(const GenealogyState &g, const Demography &demography,
               const DemographyInterval &interval, double t, double recRate, DemeRates *rates,
               double *constant) {
  const std::size_t count = demography.demes.size();
  if (rates->interval != &interval || rates->recRate != recRate || rates->rec.size() != count) {
    // Sized once: every entry is set below.
    rates->rec.resize(count);
    rates->mig.resize(count);
    rates->moves.resize(count);
    rates->coal.resize(count);
    rates->changes.resize(count);
    rates->after.resize(count);
    rates->stale.assign(count, 1);
    rates->allStale = true;
    rates->constantSizes = true;
    for (std::size_t d = 0; d < count; ++d) {
      if (interval.growth[d] != 0.0 || interval.slope[d] != 0.0) rates->constantSizes = false;
    }
    rates->interval = &interval;
    rates->recRate = recRate;
  }
  rates->changing.clear();
  if (rates->allStale || !rates->constantSizes) {
    for (std::size_t d = 0; d < count; ++d) {
      // A deme whose size changes has rates of the moment.
      if (!rates->stale[d] && !rates->changes[d]) continue;
      TakeDemeRates(g, demography, interval, t, recRate, d, rates);
    }
  } else {
    for (const int d : rates->staleList) {
      TakeDemeRates(g, demography, interval, t, recRate, static_cast<std::size_t>(d), rates);
    }
  }
  rates->staleList.clear();
  rates->allStale = false;
  double sum = 0.0;
  double total = 0.0;
  for (std::size_t d = 0; d < count; ++d) {
    sum += rates->moves[d];
    if (!rates->changes[d]) sum += rates->coal[d].coal;
    if (rates->constantSizes) total += rates->moves[d] + rates->coal[d].coal;
  }
  *constant = sum;
  rates->total = total;
}

// Every lineage of `deme` moves to targets[k] with probability proportions[k] (one uniform per
// lineage, in list order); with `stay` it stays when the uniform passes every proportion,
// otherwise it then goes to the last target.
void Scatter(GenealogyState &g, const DemographyEvent &event, bool stay) {
  static std::vector<Node *> lineages;
  lineages.clear();
  Node *node = g.first;
  for (int i = 0; i < g.K; ++i, node = node->next) {
    if (node->deme == event.deme) lineages.push_back(node);
  }
  for (Node *lineage : lineages) {
    int target = -1;
    if (!stay && event.targets.size() == 1) {
      target = event.targets[0];
    } else {
      const double u = rndu();
      double sum = 0.0;
      for (std::size_t k = 0; k < event.targets.size() && target < 0; ++k) {
        sum += event.proportions[k];
        if (u < sum) target = event.targets[k];
      }
      if (target < 0 && !stay) target = event.targets.back();
    }
    if (target >= 0 && target != event.deme) MoveToDeme(g, lineage, target);
  }
}

void Apply(GenealogyState &g, const DemographyEvent &event) {
  switch (event.kind) {
    case DemographyEventKind::Sampling:
      for (int c = 0; c < event.count; ++c) {
        sampleOfNode[EnterSample(g, event.time, event.deme)] = event.firstSample + c;
      }
      break;
    case DemographyEventKind::Pulse:
      Scatter(g, event, true);
      break;
    case DemographyEventKind::DemeStart:
      Scatter(g, event, false);
      break;
  }
}

// Performs the event at `time`, `elapsed` after the point the rates were taken at: the kind and
// the deme are drawn in proportion to the rates at that time.
void PerformGeneralEvent(GenealogyState &g, const DemographyInterval &interval, DemeRates &rates,
                         double time, double elapsed) {
  ProgressTick(g.K);
  const std::size_t count = rates.rec.size();
  double total = rates.total;
  if (!rates.constantSizes) {
    total = 0.0;
    for (std::size_t d = 0; d < count; ++d) {
      rates.after[d] = rates.changes[d] ? RateAfter(rates.coal[d], elapsed) : rates.coal[d].coal;
      total += rates.moves[d] + rates.after[d];
    }
  }
  double x = rndu() * total;
  enum class Kind { Recombination, Migration, Coalescence } kind = Kind::Coalescence;
  // The last positive rate takes a draw that rounding leaves past the total.
  int deme = -1;
  bool found = false;
  for (std::size_t d = 0; d < count && !found; ++d) {
    const double parts[3] = {rates.rec[d], rates.mig[d],
                             rates.constantSizes ? rates.coal[d].coal : rates.after[d]};
    for (int p = 0; p < 3 && !found; ++p) {
      if (!(parts[p] > 0.0)) continue;
      deme = static_cast<int>(d);
      kind = static_cast<Kind>(p);
      found = x < parts[p];
      x -= parts[p];
    }
  }
  MarkStale(rates, deme);
  switch (kind) {
    case Kind::Recombination:
      Recombine(g, time, deme);
      ++g.K;
      ++g.ki[static_cast<std::size_t>(deme)];
      ++g.noRE;
      break;
    case Kind::Migration: {
      const std::vector<double> &row = interval.migration[static_cast<std::size_t>(deme)];
      double y = rndu() * interval.leaving[static_cast<std::size_t>(deme)];
      int source = -1;
      for (std::size_t s = 0; s < row.size(); ++s) {
        if (!(row[s] > 0.0)) continue;
        source = static_cast<int>(s);
        if (y < row[s]) break;
        y -= row[s];
      }
      MoveToDeme(g, LineageOfDeme(g, deme, DrawIndex(g.ki[static_cast<std::size_t>(deme)])),
                 source);
      MarkStale(rates, source);
      ++g.noMI;
      break;
    }
    case Kind::Coalescence: {
      const int gone = Coalesce(g, time, deme);
      g.K -= gone;
      g.ki[static_cast<std::size_t>(deme)] -= gone;
      ++g.noCA;
      break;
    }
  }
}

}  // namespace

double RateAfter(const ChangingRate &rate, double s) {
  if (rate.growth != 0.0) return rate.coal * std::exp(rate.growth * s);
  if (rate.slope != 0.0) return rate.coal / (1.0 + rate.slope * s);
  return rate.coal;
}

double GeneralWaitingTime(double u, double constant, const std::vector<ChangingRate> &changing,
                          double span) {
  const double target = -std::log(u);
  if (changing.empty()) return constant > 0.0 ? target / constant : kInfinity;
  const auto HazardLessTarget = [&](double s) { return Hazard(constant, changing, s) - target; };
  double b = span;
  if (std::isinf(b)) {
    // Without an end the bracket widens from the waiting time at the current rates, unless the
    // hazard converges below the target (every deme growing exponentially towards the past).
    double limit = 0.0;
    double now = constant;
    bool converges = constant == 0.0;
    for (const ChangingRate &rate : changing) {
      now += rate.coal;
      if (rate.growth < 0.0) {
        limit += rate.coal / -rate.growth;
      } else {
        converges = false;
      }
    }
    if (converges && limit <= target) return kInfinity;
    b = target / now;
    while (HazardLessTarget(b) < 0.0) b = WidenBracket(b);
  } else if (HazardLessTarget(b) < 0.0) {
    return kInfinity;
  }
  return Zeroin(HazardLessTarget, 0.0, b);
}

void GeneralRoutine(GenealogyState &g, const Demography &demography, double recRate) {
  const std::size_t demes = demography.demes.size();
  g.ki.assign(std::max<std::size_t>(demes, static_cast<std::size_t>(kMaxDemes)), 0);
  g.K = 0;
  g.first = nullptr;
  g.globTime = 0.0;
  g.noCA = g.noRE = g.noMI = 0;
  int pending = static_cast<int>(demography.sampleLabels.size());
  sampleOfNode.clear();
  StartDatedLineages(g, pending);
  const LinkTotalsKept kept(g);

  static DemeRates rates;
  MarkAllStale(&rates);
  std::size_t next = 0;
  std::size_t at = 0;
  double t = 0.0;
  while (true) {
    for (; next < demography.events.size() && demography.events[next].time <= t; ++next) {
      const DemographyEvent &event = demography.events[next];
      if (event.kind == DemographyEventKind::Sampling) pending -= event.count;
      Apply(g, event);
      MarkAllStale(&rates);
    }
    if (pending == 0 && g.K <= 1) break;
    const DemographyInterval &interval = demography.intervals[at];
    double stop = interval.end;
    if (next < demography.events.size()) stop = std::min(stop, demography.events[next].time);
    double constant = 0.0;
    FillRates(g, demography, interval, t, recRate, &rates, &constant);
    const double w = GeneralWaitingTime(DrawPositive(), constant, rates.changing, stop - t);
    if (!(t + w < stop)) {
      if (std::isinf(stop)) {
        Fatal("No further event is possible at time %f with %d lineages left\n", t, g.K);
      }
      // Nothing happens before the next change: the process starts afresh there.
      t = stop;
      while (at + 1 < demography.intervals.size() && demography.intervals[at].end <= t) ++at;
      continue;
    }
    t += w;
    PerformGeneralEvent(g, interval, rates, t, w);
  }
  g.globTime = g.first != nullptr ? g.first->time : 0.0;
}

}  // namespace coalweave
