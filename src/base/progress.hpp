// The progress line on a terminal: while a replicate's genealogy takes more than about a second,
// one line on standard error, rewritten in place, shows the replicate and the lineages left. It
// is erased before the next line of the report, and never written when standard error is a file
// or a pipe.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace coalweave {

struct ProgressLine {
  std::FILE *out = nullptr;  // standard error unless a test says otherwise
  bool terminal = false;     // whether `out` is a terminal, read when a replicate starts
  int replicate = 0;
  long events = 0;  // events since the clock was last read
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point written;  // when the line was last rewritten
  std::size_t width = 0;                          // characters on screen, 0 when none
};

extern ProgressLine progressLine;

// The clock is read once every so many events.
constexpr long kProgressEvents = 4096;

// Starts the clock for replicate `replicate` and finds out whether standard error is a terminal.
void StartProgress(int replicate);
// Reads the clock and, on a terminal after the first second, rewrites the line with `lineages`
// (at most a few times a second).
void CheckProgress(int lineages);
// Counts one event; every kProgressEvents events, CheckProgress.
inline void ProgressTick(int lineages) {
  if (++progressLine.events >= kProgressEvents) CheckProgress(lineages);
}
// Erases the line if one is shown.
void EraseProgress();
// Forgets the line without writing anything (tests).
void ResetProgress();

}  // namespace coalweave
