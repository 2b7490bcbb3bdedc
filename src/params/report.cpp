#include "report.hpp"

#include <cstdarg>
#include <cstdlib>

namespace coalweave {

void PrintTitle() {}
void WriteUsage(std::FILE *) {}
void PrintUsage() { std::exit(1); }
void PrintParams() {}
void Fatal(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::exit(1);
}
void FatalUsage(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  PrintUsage();
}

}  // namespace coalweave
