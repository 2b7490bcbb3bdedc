/*
 * Draws one status line and rewrites it in place, with all state held in the global progressLine.
 * StartProgress must run first for a replicate: it sets the clock and the terminal flag that
 * CheckProgress tests before it draws. The stored width tells EraseProgress how much to blank, and
 * the stop handler whether a line is on screen.
 */
#include "progress.hpp"

#include <unistd.h>

namespace coalweave {

ProgressLine progressLine;

namespace {

constexpr std::chrono::milliseconds kFirstAfter{1000};
constexpr std::chrono::milliseconds kRewriteEvery{200};

std::FILE *Out() { return progressLine.out != nullptr ? progressLine.out : stderr; }

}  // namespace

void StartProgress(int replicate) {
  progressLine.terminal = isatty(fileno(Out())) != 0;
  progressLine.replicate = replicate;
  progressLine.events = 0;
  progressLine.start = std::chrono::steady_clock::now();
  progressLine.written = progressLine.start;
  progressLine.width = 0;
}

void CheckProgress(int lineages) {
  // Reset before the early returns; otherwise ProgressTick would call in here on every event while
  // nothing is drawn.
  progressLine.events = 0;
  if (!progressLine.terminal) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - progressLine.start < kFirstAfter) return;
  if (progressLine.width > 0 && now - progressLine.written < kRewriteEvery) return;
  progressLine.written = now;
  char text[96];
  const int n = std::snprintf(text, sizeof text, "Replicate %d: %d lineages left",
                              progressLine.replicate, lineages);
  std::string line = "\r";
  line.append(text, static_cast<std::size_t>(n));
  // Blanks over what is left of a longer line before.
  const std::size_t width = static_cast<std::size_t>(n);
  // Going from 100 to 99 lineages shortens the text by one character, so one blank is added.
  if (progressLine.width > width) line.append(progressLine.width - width, ' ');
  progressLine.width = width;
  std::fputs(line.c_str(), Out());
  std::fflush(Out());
}

void EraseProgress() {
  if (progressLine.width == 0) return;
  std::string blank = "\r";
  blank.append(progressLine.width, ' ');
  blank += '\r';
  std::fputs(blank.c_str(), Out());
  std::fflush(Out());
  progressLine.width = 0;
}

void ResetProgress() { progressLine = ProgressLine(); }

}  // namespace coalweave
