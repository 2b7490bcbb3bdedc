// The end of a run on an error: a refused input or a failed operation raises a RunError, which
// the driver catches in one place (RunCoalweave) and turns into the message on standard error,
// the usage text where an input error asks for it, and the status. Every module ends a run
// through these, so that a test can drive any of them in its own process and read the error.
#pragma once

#include <cstdio>
#include <string>

namespace coalweave {

struct RunError {
  std::string message;  // printed as it is, before the usage text
  bool usage = false;   // the usage text follows the message
  int status = 1;
};

// Writes the usage text to `out` (standard error after a refused input, stdout for --help).
void WriteUsage(std::FILE *out);
// Writes what a run ending with `error` prints: the message, then the usage text if asked for.
void WriteRunError(const RunError &error, std::FILE *out);
// Raises the error of the usage text alone.
[[noreturn]] void PrintUsage();
// Raises the error of the message (printf form).
[[noreturn]] void Fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same, with the usage text after the message.
[[noreturn]] void FatalUsage(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace coalweave
