// Small Demes models written by hand for the tests of the demography and the general regime:
// the resolved form that the reader gives, with times in generations unless a test says other.
#pragma once

#include <string>
#include <vector>

#include "demes/graph.hpp"
#include "demes/samples.hpp"

namespace coalweave {
namespace testing_demes {

// One entry of the samples (set field by field: the entry may hold more than these).
inline demes::SampleEntry Entry(const std::string &deme, int count, double time) {
  demes::SampleEntry entry;
  entry.deme = deme;
  entry.count = count;
  entry.time = time;
  return entry;
}

inline demes::Epoch Constant(double endTime, double size) {
  demes::Epoch epoch;
  epoch.endTime = endTime;
  epoch.startSize = epoch.endSize = size;
  return epoch;
}

inline demes::Epoch Exponential(double endTime, double startSize, double endSize) {
  demes::Epoch epoch;
  epoch.endTime = endTime;
  epoch.startSize = startSize;
  epoch.endSize = endSize;
  epoch.sizeFunction = demes::SizeFunction::Exponential;
  return epoch;
}

// A deme without ancestors (start time infinite) unless `ancestors` are given.
inline demes::Deme Deme(const std::string &name, std::vector<demes::Epoch> epochs,
                        double startTime = demes::kInfinity,
                        std::vector<std::string> ancestors = {},
                        std::vector<double> proportions = {}) {
  demes::Deme deme;
  deme.name = name;
  deme.startTime = startTime;
  deme.ancestors = std::move(ancestors);
  deme.proportions = std::move(proportions);
  if (deme.proportions.empty() && deme.ancestors.size() == 1) deme.proportions = {1.0};
  deme.epochs = std::move(epochs);
  return deme;
}

inline demes::Migration Migration(const std::string &source, const std::string &dest, double rate,
                                  double startTime = demes::kInfinity, double endTime = 0.0) {
  demes::Migration migration;
  migration.source = source;
  migration.dest = dest;
  migration.rate = rate;
  migration.startTime = startTime;
  migration.endTime = endTime;
  return migration;
}

inline demes::Pulse Pulse(std::vector<std::string> sources, const std::string &dest, double time,
                          std::vector<double> proportions) {
  demes::Pulse pulse;
  pulse.sources = std::move(sources);
  pulse.dest = dest;
  pulse.time = time;
  pulse.proportions = std::move(proportions);
  return pulse;
}

inline demes::Graph Graph(std::vector<demes::Deme> demesList,
                          std::vector<demes::Migration> migrations = {},
                          std::vector<demes::Pulse> pulses = {}) {
  demes::Graph graph;
  graph.timeUnits = "generations";
  graph.demes = std::move(demesList);
  graph.migrations = std::move(migrations);
  graph.pulses = std::move(pulses);
  return graph;
}

// An island model: `count` demes D0, D1, ... of `size` each, every ordered pair exchanging
// migrants at `rate` per generation.
inline demes::Graph Islands(int count, double size, double rate) {
  std::vector<demes::Deme> list;
  std::vector<demes::Migration> migrations;
  for (int d = 0; d < count; ++d)
    list.push_back(Deme("D" + std::to_string(d), {Constant(0, size)}));
  for (int a = 0; a < count; ++a) {
    for (int b = 0; b < count; ++b) {
      if (a != b)
        migrations.push_back(Migration("D" + std::to_string(a), "D" + std::to_string(b), rate));
    }
  }
  return Graph(list, migrations);
}

}  // namespace testing_demes
}  // namespace coalweave
