// The process-ending paths: a message (and the usage text where an input error asks for it) on
// standard error, then the end of the run with status 1. Every module ends a run through these.
#pragma once

#include <cstdio>

namespace coalweave {

// Writes the usage text to `out` (standard error after a refused input, stdout for --help).
void WriteUsage(std::FILE *out);
// Usage text on standard error, then the end of the run with status 1.
[[noreturn]] void PrintUsage();
// Prints the message (printf form) on standard error and ends the run with status 1.
[[noreturn]] void Fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same, with the usage text after the message.
[[noreturn]] void FatalUsage(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace coalweave
