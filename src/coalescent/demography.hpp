// The demography of a Demes run as data: the demes, the intervals between the times at which a
// size, a growth rate or a migration rate changes (each with every deme's size at its start, its
// growth rate and the migration matrix), and the time-sorted events at which lineages enter or
// move at once (samples, pulses, deme starts). Every time is in generations before the present.
// Built once per run from the resolved model and the samples; the general regime only reads it.
#pragma once

#include <string>
#include <vector>

#include "../demes/graph.hpp"
#include "../demes/samples.hpp"

namespace coalweave {

// One stretch of time [start, end) over which every rate is constant or grows exponentially.
struct DemographyInterval {
  double start = 0.0;  // the younger end
  double end = 0.0;    // the older end; infinity for the last interval
  // Per deme: the size at `start` (0 where the deme does not exist in the interval); for an
  // exponential change the growth rate forwards in time, so that the size at age t is
  // size exp(-growth (t - start)); for a linear change the slope backwards in time, so that the
  // size at age t is size + slope (t - start). Both 0 for a constant size.
  std::vector<double> size;
  std::vector<double> growth;
  std::vector<double> slope;
  // migration[dest][source]: forwards in time the rate per generation at which `dest` receives
  // migrants from `source`; backwards, the rate at which a lineage in dest moves to source.
  std::vector<std::vector<double>> migration;
  // Row sums of `migration`: the rate at which a lineage in a deme leaves it.
  std::vector<double> leaving;
};

enum class DemographyEventKind {
  Sampling,   // `count` samples enter `deme`
  Pulse,      // each lineage of `deme` moves to targets[k] with probability proportions[k]
  DemeStart,  // every lineage of `deme` moves to targets[k] with probability proportions[k]
};

struct DemographyEvent {
  DemographyEventKind kind = DemographyEventKind::Sampling;
  double time = 0.0;
  int deme = 0;
  int count = 0;        // Sampling: the number of samples
  int firstSample = 0;  // Sampling: the index of the first of them in the order of the samples
  std::vector<int> targets;
  std::vector<double> proportions;
};

struct Demography {
  std::vector<std::string> demes;  // names, by deme index (the order of the model)
  // From the present backwards, each starting where the one before ends.
  std::vector<DemographyInterval> intervals;
  // Sorted by time; at one time the samples enter first, then the pulses act in the reverse of
  // their order in the model, then the demes that start there send their lineages to their
  // ancestors.
  std::vector<DemographyEvent> events;
  // Per sample, in the order of the entries: its label <deme>_<i> (i from 1 within each deme),
  // its entry, its deme and its age in generations.
  std::vector<std::string> sampleLabels;
  std::vector<int> sampleEntries;
  std::vector<int> sampleDemes;
  std::vector<double> sampleTimes;
};

// Builds the demography of `graph` with `samples`, and refuses (message, status 1) what the
// simulation cannot run: selfing or cloning, samples of an unknown deme or
// of a deme that does not exist at their time, and a model in which the sampled lineages cannot
// all meet.
Demography BuildDemography(const demes::Graph &graph,
                           const std::vector<demes::SampleEntry> &samples);

// The index of the interval that holds age `time`.
int IntervalAt(const Demography &demography, double time);

}  // namespace coalweave
