// Title and parameter report.
#pragma once

#include <cstdint>
#include <cstdio>

namespace coalweave {

// Seed of the uniform generator for this run, set by the driver before PrintParams.
extern std::uint32_t runSeed;

// Writes the title and its rule to `out` (standard error at start-up, the initial standard
// output before the first serial replicate).
void WriteTitle(std::FILE *out);
void PrintTitle();
// Prints every parameter and period on standard error and sets the ploidy factor `factr`.
void PrintParams();

}  // namespace coalweave
