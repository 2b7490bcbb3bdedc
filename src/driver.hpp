// The run driver: command line, start-up, the replicate loop and the choice of regime.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "demes/graph.hpp"
#include "demes/samples.hpp"
#include "state.hpp"

namespace coalweave {

// Writes the command-line options, one per line, after the usage text of --help.
void WriteOptions(std::FILE *out);
// The demography and the samples of a Demes run: the resolved model and the samples as listed.
struct DemesInput {
  demes::Graph graph;
  std::vector<demes::SampleEntry> samples;
};
// Runs the program; returns the exit status.
int RunCoalweave(int argc, char **argv);
// Runs the program as a Demes run of `demes`, as --demes and --samples ask for one: the block
// then gives everything but the demography and the samples.
int RunCoalweave(int argc, char **argv, const DemesInput &demes);
// Creates the replicate's sample nodes in a new live list (`first` is the last one created) and
// resets K and the replicate's counters and sampling cursors.
void CreateSample();
// Writes the replicate's counts of coalescences, recombinations and migrations, whole.
void WriteEventCounts(std::FILE *out);
// Calls the regime that fits the period.
RegimeEnd ImplementRegime(const Period &period);
// Size factor of the sampled-node table for the largest recombination rate of the periods.
int TableRange(double maxRec);
// Directory prefix and stem of the output name (see the manual: '/' and '\' both separate).
void OutputNames(const std::string &name, std::string *prefix, std::string *stem);

}  // namespace coalweave
