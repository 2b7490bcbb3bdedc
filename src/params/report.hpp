// Title, usage text, parameter report, and the one path by which a refused input ends the run.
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
// Writes the usage text to `out` (standard error after a refused input, stdout for --help).
void WriteUsage(std::FILE *out);
// Usage text on standard error, then the end of the run with status 1.
[[noreturn]] void PrintUsage();
// Prints every parameter and period on standard error and sets the ploidy factor `factr`.
void PrintParams();

// Prints the message (printf form) on standard error and ends the run with status 1.
[[noreturn]] void Fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same, with the usage text after the message.
[[noreturn]] void FatalUsage(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace coalweave
