#include "output.hpp"

#include <cstdlib>
#include <unordered_map>

#include "../base/fatal.hpp"
#include "../state.hpp"

namespace coalweave {

namespace {

constexpr std::size_t kFileBuffer = std::size_t{1} << 16;

// The buffers of the open output files. The C library takes a buffer's size only with a buffer
// of the caller's (without one it picks its own, of the file system's block size), and a stream
// writes from it until it is closed, at exit too: a buffer is freed only once its file is
// closed, and the table is never destroyed.
std::unordered_map<std::FILE *, char *> &Buffers() {
  static auto *buffers = new std::unordered_map<std::FILE *, char *>();
  return *buffers;
}

}  // namespace

std::FILE *OpenOutput(const std::string &name) {
  std::FILE *file = std::fopen(name.c_str(), "w");
  if (file == nullptr) return nullptr;
  char *buffer = static_cast<char *>(std::malloc(kFileBuffer));
  if (buffer != nullptr && std::setvbuf(file, buffer, _IOFBF, kFileBuffer) == 0) {
    Buffers()[file] = buffer;
  } else {
    std::free(buffer);
  }
  return file;
}

void CloseOutput(std::FILE *file, const std::string &name) {
  const bool failed = std::ferror(file) != 0;
  char *buffer = nullptr;
  const auto held = Buffers().find(file);
  if (held != Buffers().end()) {
    buffer = held->second;
    Buffers().erase(held);
  }
  const bool closeFailed = std::fclose(file) != 0;
  std::free(buffer);
  if (closeFailed || failed) Fatal("Error writing file: '%s'\n", name.c_str());
}

bool RedirectSequenceOutput(const std::string &name) {
  if (seqOut != stdout) CloseOutput(seqOut, seqOutName);
  seqOut = stdout;
  seqOutName = "stdout";
  std::FILE *file = OpenOutput(name);
  if (file == nullptr) return false;
  seqOut = file;
  seqOutName = name;
  return true;
}

void CloseSequenceOutput() {
  if (seqOut != stdout) {
    CloseOutput(seqOut, seqOutName);
    seqOut = stdout;
    seqOutName = "stdout";
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) Fatal("Error writing file: 'stdout'\n");
}

void BasesToLetters(const char *seq, int count, char *to) {
  // The first letter and the steps from it to the others, held in locals (stores through
  // `to` could reach any global, so the loop would reload them at every base): written as
  // comparisons instead of a table lookup, the loop works on many bases at once.
  const unsigned char toA = static_cast<unsigned char>(nucleotides[0]);
  const unsigned char toC = static_cast<unsigned char>(nucleotides[1] - nucleotides[0]);
  const unsigned char toG = static_cast<unsigned char>(nucleotides[2] - nucleotides[0]);
  const unsigned char toT = static_cast<unsigned char>(nucleotides[3] - nucleotides[0]);
  for (int i = 0; i < count; ++i) {
    const unsigned char base = static_cast<unsigned char>(seq[i] & 3);
    to[i] = static_cast<char>(toA + (base == 1 ? toC : 0) + (base == 2 ? toG : 0) +
                              (base == 3 ? toT : 0));
  }
}

void WriteBases(std::FILE *out, const char *seq, int count) {
  static std::string line;
  line.resize(static_cast<std::size_t>(count));
  BasesToLetters(seq, count, &line[0]);
  std::fwrite(line.data(), 1, line.size(), out);
}

}  // namespace coalweave
