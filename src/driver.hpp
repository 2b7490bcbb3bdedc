// The run driver: command line, start-up, the replicate loop and the choice of regime.
#pragma once

#include <cstdio>
#include <string>

#include "state.hpp"

namespace coalweave {

// Writes the command-line options, one per line, after the usage text of --help.
void WriteOptions(std::FILE *out);
// Runs the program; returns the exit status.
int RunCoalweave(int argc, char **argv);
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
