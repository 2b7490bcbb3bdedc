#include "fatal.hpp"

#include <cstdarg>
#include <cstdlib>

#include "../state.hpp"
#include "progress.hpp"

namespace coalweave {

void WriteUsage(std::FILE *out) {
  std::fprintf(out, "Usage: %s -options <PARAMETER.FILE >OUPUT_FILE\n", kProgramName);
  std::fprintf(out, "\tFor a description of options available please\n");
  std::fprintf(out, "\trefer to manual included in package\n\n");
}

void PrintUsage() {
  WriteUsage(stderr);
  std::exit(1);
}

void Fatal(const char *format, ...) {
  EraseProgress();
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::exit(1);
}

void FatalUsage(const char *format, ...) {
  EraseProgress();
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  PrintUsage();
}

}  // namespace coalweave
