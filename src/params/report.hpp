// Title and parameter report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "../demes/graph.hpp"
#include "../demes/samples.hpp"

namespace coalweave {

// Seed of the uniform generator for this run, set by the driver before PrintParams.
extern std::uint32_t runSeed;

// Writes the title and its rule to `out` (standard error at start-up, the initial standard
// output before the first serial replicate).
void WriteTitle(std::FILE *out);
void PrintTitle();
// Prints every parameter and period on standard error and sets the ploidy factor `factr`.
void PrintParams();
// The report of a Demes run: the parameters of its block, then in place of the periods the
// resolved model (demes with their epochs, migrations, pulses; times in generations), the
// samples and the recombination rate. Sets `factr` as PrintParams does.
void PrintDemesParams(const demes::Graph &graph, const std::vector<demes::SampleEntry> &samples,
                      double recRate);

}  // namespace coalweave
