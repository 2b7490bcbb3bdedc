#include "fatal.hpp"

#include <cstdarg>
#include <utility>

#include "../state.hpp"
#include "memory.hpp"

namespace coalweave {

namespace {

[[noreturn]] void Raise(bool usage, const char *format, va_list args) {
  // The run ends here, often because memory ran out: the message must not be refused by the
  // limit that ended it.
  const std::size_t limit = MemoryLimit();
  SetMemoryLimit(0);
  RunError error;
  error.usage = usage;
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    error.message.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(&error.message[0], error.message.size(), format, args);
    error.message.resize(static_cast<std::size_t>(length));
  }
  SetMemoryLimit(limit);
  // Moved, not copied: a copy would allocate under the limit again.
  throw std::move(error);
}

}  // namespace

void WriteUsage(std::FILE *out) {
  std::fprintf(out, "Usage: %s -options <PARAMETER.FILE >OUPUT_FILE\n", kProgramName);
  std::fprintf(out, "\tFor a description of options available please\n");
  std::fprintf(out, "\trefer to manual included in package\n\n");
}

void WriteRunError(const RunError &error, std::FILE *out) {
  std::fwrite(error.message.data(), 1, error.message.size(), out);
  if (error.usage) WriteUsage(out);
}

void PrintUsage() { throw RunError{std::string(), true, 1}; }

void Fatal(const char *format, ...) {
  va_list args;
  va_start(args, format);
  Raise(false, format, args);
}

void FatalUsage(const char *format, ...) {
  va_list args;
  va_start(args, format);
  Raise(true, format, args);
}

}  // namespace coalweave
