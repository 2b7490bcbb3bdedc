/*
 * Turns a demes graph and a list of samples into the tables a backwards simulation needs: deme
 * names, sample labels, events sorted by time, and intervals with fixed migration rates and one
 * size function per deme. BuildDemography first refuses what cannot be run, then maps names to
 * indices, collects the samples, checks that their lineages can meet, and only then builds the
 * other events and the intervals. Model times are divided by the generation time on the way, so
 * the results are in generations. IntervalAt looks up the interval for a time in the finished
 * table.
 */
#include "demography.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "../base/fatal.hpp"

namespace coalweave {

namespace {

using demes::kInfinity;

// What the simulation cannot run is refused here, before any replicate.
void CheckEpochs(const demes::Graph &graph) {
  for (const demes::Deme &deme : graph.demes) {
    for (std::size_t j = 0; j < deme.epochs.size(); ++j) {
      const demes::Epoch &epoch = deme.epochs[j];
      const int number = static_cast<int>(j) + 1;
      if (epoch.selfingRate > 0.0) {
        Fatal("Deme %s, epoch %d: a selfing_rate above 0 is not supported by the simulation\n",
              deme.name.c_str(), number);
      }
      if (epoch.cloningRate > 0.0) {
        Fatal("Deme %s, epoch %d: a cloning_rate above 0 is not supported by the simulation\n",
              deme.name.c_str(), number);
      }
      // Written as !(size > 0) so that a NaN size is refused as well.
      if (!(epoch.startSize > 0.0) || !(epoch.endSize > 0.0) || !std::isfinite(epoch.startSize) ||
          !std::isfinite(epoch.endSize)) {
        Fatal("Deme %s, epoch %d: the sizes must be positive and finite\n", deme.name.c_str(),
              number);
      }
    }
  }
}

// `what` only names the part of the model for the message. The last line relies on Fatal not
// returning, as there is no entry to read for an unknown name.
int IndexOf(const std::map<std::string, int> &index, const std::string &name, const char *what) {
  const auto it = index.find(name);
  if (it == index.end()) Fatal("Unknown deme in the %s: %s\n", what, name.c_str());
  return it->second;
}

// The end of a deme's last epoch, in the model's units: the deme exists from then up to its
// start time.
double YoungestTime(const demes::Deme &deme) {
  // Epochs run from the oldest to the youngest, so the last one ends closest to the present.
  return deme.epochs.empty() ? 0.0 : deme.epochs.back().endTime;
}

// Every deme's size and its change over [start, end), in generations; 0 where the deme does not
// exist then.
void FillSizes(const demes::Graph &graph, double generation, DemographyInterval *interval) {
  const std::size_t count = graph.demes.size();
  interval->size.assign(count, 0.0);
  interval->growth.assign(count, 0.0);
  interval->slope.assign(count, 0.0);
  for (std::size_t d = 0; d < count; ++d) {
    const demes::Deme &deme = graph.demes[d];
    // An epoch carries only its end time; its older bound is the end of the epoch before it, or
    // the deme's start time for the first.
    double older = deme.startTime / generation;
    for (const demes::Epoch &epoch : deme.epochs) {
      const double younger = epoch.endTime / generation;
      // Every epoch end and finite deme start is also an interval boundary, so an interval lies
      // wholly inside an epoch or wholly outside it. Both sides come from the same division by
      // `generation`, so equal model times compare equal here.
      if (younger <= interval->start && older >= interval->end) {
        // Taken first so that a constant epoch reaching back to infinity never enters the
        // divisions below; its growth and slope stay 0.
        if (epoch.startSize == epoch.endSize) {
          interval->size[d] = epoch.startSize;
        } else if (epoch.sizeFunction == demes::SizeFunction::Linear) {
          // The slope is per generation going back in time. A deme of 200 growing to 1000 over the
          // last 100 generations has slope -8, so an interval starting 50 generations ago gets
          // size 1000 - 400 = 600.
          const double slope = (epoch.startSize - epoch.endSize) / (older - younger);
          interval->slope[d] = slope;
          interval->size[d] = epoch.endSize + slope * (interval->start - younger);
        } else {
          // Exponential (a finite start: the model allows no change over an infinite epoch).
          const double rate = std::log(epoch.endSize / epoch.startSize) / (older - younger);
          // The rate is positive when the deme grows towards the present. From 100 to 400 over the
          // last 100 generations it is ln(4) / 100, and the size 50 generations ago is 400 *
          // exp(-ln(4) / 2) = 200.
          interval->growth[d] = rate;
          interval->size[d] = epoch.endSize * std::exp(-rate * (interval->start - younger));
        }
        break;
      }
      older = younger;
    }
  }
}

void FillMigrations(const demes::Graph &graph, double generation,
                    const std::map<std::string, int> &index, DemographyInterval *interval) {
  const std::size_t count = graph.demes.size();
  interval->migration.assign(count, std::vector<double>(count, 0.0));
  interval->leaving.assign(count, 0.0);
  for (const demes::Migration &migration : graph.migrations) {
    if (!(migration.rate > 0.0)) continue;
    // A migration counts only if it spans the whole interval. None is cut in part, because its
    // start and end are interval boundaries too.
    if (migration.endTime / generation > interval->start ||
        migration.startTime / generation < interval->end) {
      continue;
    }
    const int dest = IndexOf(index, migration.dest, "migrations");
    const int source = IndexOf(index, migration.source, "migrations");
    // The row is the destination, since a lineage followed back in time leaves the deme that
    // received migrants for the one that sent them. Migrations of the same pair that overlap in
    // time add up, and `leaving` holds the row's sum.
    interval->migration[static_cast<std::size_t>(dest)][static_cast<std::size_t>(source)] +=
        migration.rate;
    interval->leaving[static_cast<std::size_t>(dest)] += migration.rate;
  }
}

// Demes reachable from `from` along `edges` (from[i] -> edges[i][...]), `from` included.
std::vector<bool> Reachable(const std::vector<std::vector<int>> &edges, std::vector<int> from) {
  // `from` is a copy that serves as the stack. Demes are marked when pushed, so cycles end; a deme
  // listed twice at the start is merely visited twice.
  std::vector<bool> seen(edges.size(), false);
  for (int d : from) seen[static_cast<std::size_t>(d)] = true;
  while (!from.empty()) {
    const int d = from.back();
    from.pop_back();
    for (int next : edges[static_cast<std::size_t>(d)]) {
      if (seen[static_cast<std::size_t>(next)]) continue;
      seen[static_cast<std::size_t>(next)] = true;
      from.push_back(next);
    }
  }
  return seen;
}

// Backwards in time every lineage ends in the demes without a start time, where it moves only by
// the migrations without a start time. It is sure to meet every other lineage only when the
// demes it can reach there hold one closed class (a set of demes that lineages cannot leave and
// in which each reaches each): with two, lineages can settle apart for ever.
void CheckLineagesMeet(const demes::Graph &graph, const std::map<std::string, int> &index,
                       const std::vector<int> &sampled) {
  const std::size_t count = graph.demes.size();
  // anyMove holds every possible step back in time, whatever its date; lastMove holds only the
  // migrations that never stop going back.
  std::vector<std::vector<int>> anyMove(count), lastMove(count);
  for (std::size_t d = 0; d < count; ++d) {
    for (const std::string &ancestor : graph.demes[d].ancestors) {
      anyMove[d].push_back(IndexOf(index, ancestor, "ancestors"));
    }
  }
  for (const demes::Pulse &pulse : graph.pulses) {
    const int dest = IndexOf(index, pulse.dest, "pulses");
    for (const std::string &source : pulse.sources) {
      anyMove[static_cast<std::size_t>(dest)].push_back(IndexOf(index, source, "pulses"));
    }
  }
  for (const demes::Migration &migration : graph.migrations) {
    if (!(migration.rate > 0.0)) continue;
    const int dest = IndexOf(index, migration.dest, "migrations");
    const int source = IndexOf(index, migration.source, "migrations");
    anyMove[static_cast<std::size_t>(dest)].push_back(source);
    if (std::isinf(migration.startTime)) lastMove[static_cast<std::size_t>(dest)].push_back(source);
  }
  const std::vector<bool> reached = Reachable(anyMove, sampled);
  std::vector<int> oldest;
  for (std::size_t d = 0; d < count; ++d) {
    if (reached[d] && std::isinf(graph.demes[d].startTime)) oldest.push_back(static_cast<int>(d));
  }
  const std::vector<bool> settled = Reachable(lastMove, oldest);
  std::vector<std::vector<bool>> reaches(count);
  for (std::size_t d = 0; d < count; ++d) {
    // Rows of unsettled demes stay empty. The test below never indexes them, because whatever a
    // settled deme reaches along lastMove is settled too.
    if (settled[d]) reaches[d] = Reachable(lastMove, {static_cast<int>(d)});
  }
  // One deme of each closed class: a deme is in a closed class when every deme it reaches
  // reaches it back.
  std::vector<int> classes;
  for (std::size_t d = 0; d < count; ++d) {
    if (!settled[d]) continue;
    bool closed = true;
    for (std::size_t e = 0; e < count && closed; ++e) {
      // If A's lineages can move to B but not back, A is not closed and B is the only class, so
      // the model passes. Without any migration between them, both are closed and the model is
      // refused.
      if (reaches[d][e] && !reaches[e][d]) closed = false;
    }
    if (!closed) continue;
    bool known = false;
    // From a closed class only its own members can be reached, so reaching a recorded deme means
    // the class is already counted.
    for (int c : classes) known = known || reaches[d][static_cast<std::size_t>(c)];
    if (!known) classes.push_back(static_cast<int>(d));
  }
  if (classes.size() > 1) {
    Fatal(
        "The sampled lineages cannot all meet: lineages that reach deme %s and lineages that reach "
        "deme %s are never brought together by ancestors or by migrations without a start time\n",
        graph.demes[static_cast<std::size_t>(classes[0])].name.c_str(),
        graph.demes[static_cast<std::size_t>(classes[1])].name.c_str());
  }
}

}  // namespace

Demography BuildDemography(const demes::Graph &graph,
                           const std::vector<demes::SampleEntry> &samples) {
  CheckEpochs(graph);
  const double generation = graph.generationTime;
  // Checked before the first division by it; the negated comparison also catches NaN.
  if (!(generation > 0.0) || !std::isfinite(generation)) {
    Fatal("The generation_time must be positive and finite\n");
  }
  Demography demography;
  std::map<std::string, int> index;
  for (const demes::Deme &deme : graph.demes) {
    // The index is the deme's position in graph.demes, which the code below relies on when it uses
    // one number for both lists.
    index.emplace(deme.name, static_cast<int>(demography.demes.size()));
    demography.demes.push_back(deme.name);
  }

  // The samples, labelled within their deme in the order given.
  std::vector<int> perDeme(graph.demes.size(), 0);
  std::vector<int> sampled;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const demes::SampleEntry &entry = samples[i];
    const int d = IndexOf(index, entry.deme, "samples");
    const demes::Deme &deme = graph.demes[static_cast<std::size_t>(d)];
    if (entry.count < 1)
      Fatal("Bad sample count for deme %s: %d\n", entry.deme.c_str(), entry.count);
    // A deme exists from its youngest time, included, up to its start time, excluded. Sampling
    // exactly at the start time is refused, and so is a NaN time.
    if (!(entry.time >= YoungestTime(deme) && entry.time < deme.startTime)) {
      Fatal("Deme %s does not exist at time %g, where samples are asked for\n", entry.deme.c_str(),
            entry.time);
    }
    DemographyEvent event;
    event.kind = DemographyEventKind::Sampling;
    event.time = entry.time / generation;
    event.deme = d;
    event.count = entry.count;
    // Taken before the labels are added, so the event's samples are the `count` entries from
    // firstSample on.
    event.firstSample = static_cast<int>(demography.sampleLabels.size());
    demography.events.push_back(event);
    for (int c = 0; c < entry.count; ++c) {
      // The counter runs on across entries: two entries for deme A with counts 2 and 1 give A_1,
      // A_2 and A_3, so labels do not repeat within a deme.
      demography.sampleLabels.push_back(entry.deme + "_" +
                                        std::to_string(++perDeme[static_cast<std::size_t>(d)]));
      demography.sampleEntries.push_back(static_cast<int>(i));
      demography.sampleDemes.push_back(d);
      demography.sampleTimes.push_back(event.time);
    }
    sampled.push_back(d);
  }
  CheckLineagesMeet(graph, index, sampled);

  for (std::size_t p = 0; p < graph.pulses.size(); ++p) {
    const demes::Pulse &pulse = graph.pulses[p];
    DemographyEvent event;
    event.kind = DemographyEventKind::Pulse;
    event.time = pulse.time / generation;
    event.deme = IndexOf(index, pulse.dest, "pulses");
    for (const std::string &source : pulse.sources) {
      event.targets.push_back(IndexOf(index, source, "pulses"));
    }
    event.proportions = pulse.proportions;
    event.count = static_cast<int>(p);  // its place in the model, for the order below
    demography.events.push_back(event);
  }
  for (std::size_t d = 0; d < graph.demes.size(); ++d) {
    const demes::Deme &deme = graph.demes[d];
    // A deme without a start time has no ancestors to move lineages to, so it gets no event.
    if (std::isinf(deme.startTime)) continue;
    if (deme.ancestors.empty())
      Fatal("Deme %s has a start time but no ancestors\n", deme.name.c_str());
    DemographyEvent event;
    event.kind = DemographyEventKind::DemeStart;
    event.time = deme.startTime / generation;
    event.deme = static_cast<int>(d);
    for (const std::string &ancestor : deme.ancestors) {
      event.targets.push_back(IndexOf(index, ancestor, "ancestors"));
    }
    event.proportions = deme.proportions;
    // With a single ancestor the proportion may be left out, as all lineages go there.
    if (event.proportions.empty() && event.targets.size() == 1) event.proportions = {1.0};
    demography.events.push_back(event);
  }
  // Within one time and kind: samples in the order given, pulses from the last of the model to
  // the first, deme starts by deme.
  const auto key = [](const DemographyEvent &e) {
    const int kind = static_cast<int>(e.kind);
    // The minus sign reverses the pulses: places 0, 1, 2 become keys 0, -1, -2, so the last is
    // applied first, as going back in time requires.
    const int within = e.kind == DemographyEventKind::Sampling ? e.firstSample
                       : e.kind == DemographyEventKind::Pulse  ? -e.count
                                                               : e.deme;
    return std::make_tuple(e.time, kind, within);
  };
  std::stable_sort(
      demography.events.begin(), demography.events.end(),
      [&key](const DemographyEvent &a, const DemographyEvent &b) { return key(a) < key(b); });
  for (DemographyEvent &event : demography.events) {
    // The place in the model was only needed for sorting; `count` means a number of samples in the
    // sampling events.
    if (event.kind == DemographyEventKind::Pulse) event.count = 0;
  }

  // The intervals run between the times at which a size, a growth rate or a migration changes.
  std::vector<double> times = {0.0};
  for (const demes::Deme &deme : graph.demes) {
    if (std::isfinite(deme.startTime)) times.push_back(deme.startTime / generation);
    for (const demes::Epoch &epoch : deme.epochs) times.push_back(epoch.endTime / generation);
  }
  for (const demes::Migration &migration : graph.migrations) {
    if (std::isfinite(migration.startTime)) times.push_back(migration.startTime / generation);
    times.push_back(migration.endTime / generation);
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  for (std::size_t i = 0; i < times.size(); ++i) {
    DemographyInterval interval;
    interval.start = times[i];
    // The oldest interval has no end, so the intervals cover all times from 0 on without a gap.
    interval.end = i + 1 < times.size() ? times[i + 1] : kInfinity;
    FillSizes(graph, generation, &interval);
    FillMigrations(graph, generation, index, &interval);
    demography.intervals.push_back(interval);
  }
  return demography;
}

// Scans from the present. A time on a boundary belongs to the older interval: with starts 0, 50
// and 100, time 50 gives 1 and time 120 gives 2.
int IntervalAt(const Demography &demography, double time) {
  int i = 0;
  while (i + 1 < static_cast<int>(demography.intervals.size()) &&
         demography.intervals[static_cast<std::size_t>(i)].end <= time) {
    ++i;
  }
  return i;
}

}  // namespace coalweave
