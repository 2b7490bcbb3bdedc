#include "output.hpp"

#include <htslib/bgzf.h>
#include <htslib/tbx.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "../base/fatal.hpp"
#include "../base/stop.hpp"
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

// Gives `file` its buffer of kFileBuffer bytes (the library's own where none can be had).
void GiveBuffer(std::FILE *file) {
  char *buffer = static_cast<char *>(std::malloc(kFileBuffer));
  if (buffer != nullptr && std::setvbuf(file, buffer, _IOFBF, kFileBuffer) == 0) {
    Buffers()[file] = buffer;
  } else {
    std::free(buffer);
  }
}

// Closes `file` and frees its buffer; false when the close failed.
bool CloseAndFree(std::FILE *file) {
  char *buffer = nullptr;
  const auto held = Buffers().find(file);
  if (held != Buffers().end()) {
    buffer = held->second;
    Buffers().erase(held);
  }
  const bool closed = std::fclose(file) == 0;
  std::free(buffer);
  return closed;
}

}  // namespace

std::string TemporaryName(const std::string &name) {
  return name + ".part-" + std::to_string(getpid());
}

namespace {

struct Output {
  std::string name;            // the final name
  std::string temporary;       // empty for a whole-run file
  std::FILE *file;             // null once closed
  int slot;                    // the stop handler's slot
  long long committed;         // whole-run file: its length after the last finished replicate
  BGZF *compressed = nullptr;  // a compressed file of the replicate while it is open
};

// The files of the replicate being written and the whole-run files, in the order of opening.
std::vector<Output> outputs;

Output *Find(std::FILE *file) {
  for (Output &output : outputs) {
    if (output.file == file) return &output;
  }
  return nullptr;
}

// Holds the stop signals for the life of the value, also when an error leaves early.
struct StopsHeld {
  StopsHeld() { HoldStopSignals(); }
  ~StopsHeld() { ReleaseStopSignals(); }
  StopsHeld(const StopsHeld &) = delete;
  StopsHeld &operator=(const StopsHeld &) = delete;
};

// Closes `file` without writing what its buffer still holds.
void Drop(std::FILE *file) {
  __fpurge(file);
  CloseAndFree(file);
}

// A new entry of the replicate for `name`, its temporary name watched; null when the name cannot
// take a file (a folder has it) or no slot is free.
Output *AddTemporary(const std::string &name) {
  // A folder under the final name would refuse the file only when it takes that name.
  struct stat info;
  if (stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return nullptr;
  const std::string temporary = TemporaryName(name);
  const int slot = WatchTemporaryFile(temporary);
  if (slot < 0) return nullptr;
  outputs.push_back({name, temporary, nullptr, slot, 0});
  return &outputs.back();
}

// Forgets the last entry, whose file could not be opened.
void DropLast() {
  ForgetTemporaryFile(outputs.back().slot);
  outputs.pop_back();
}

}  // namespace

std::FILE *OpenOutput(const std::string &name) {
  Output *output = AddTemporary(name);
  if (output == nullptr) return nullptr;
  std::FILE *file = std::fopen(output->temporary.c_str(), "w");
  if (file == nullptr) {
    DropLast();
    return nullptr;
  }
  GiveBuffer(file);
  output->file = file;
  return file;
}

BGZF *OpenCompressedOutput(const std::string &name) {
  Output *output = AddTemporary(name);
  if (output == nullptr) return nullptr;
  BGZF *file = bgzf_open(output->temporary.c_str(), "w");
  if (file == nullptr) {
    DropLast();
    return nullptr;
  }
  output->compressed = file;
  return file;
}

void WriteCompressed(BGZF *file, const std::string &text, const std::string &name) {
  if (bgzf_write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    Fatal("Error writing file: '%s'\n", name.c_str());
  }
}

std::string CompressedIndexName(const std::string &name) { return name + ".csi"; }

void CloseCompressedOutput(BGZF *file, const std::string &name) {
  const std::string temporary = TemporaryName(name);
  for (Output &output : outputs) {
    if (output.compressed == file) output.compressed = nullptr;
  }
  if (bgzf_close(file) != 0) Fatal("Error writing file: '%s'\n", name.c_str());
  const std::string index = CompressedIndexName(name);
  Output *entry = AddTemporary(index);
  if (entry == nullptr) Fatal("Error writing file: '%s'\n", index.c_str());
  // A CSI index (min_shift 14, as bcftools index writes it): unlike TBI it also serves
  // sequences beyond 2^29 sites.
  if (tbx_index_build2(temporary.c_str(), entry->temporary.c_str(), 14, &tbx_conf_vcf) != 0) {
    Fatal("Error writing file: '%s'\n", index.c_str());
  }
}

std::FILE *OpenRunOutput(const std::string &name) {
  std::FILE *file = std::fopen(name.c_str(), "w");
  if (file == nullptr) return nullptr;
  const int slot = WatchRunFile(fileno(file));
  if (slot < 0) {
    std::fclose(file);
    return nullptr;
  }
  GiveBuffer(file);
  outputs.push_back({name, std::string(), file, slot, 0});
  return file;
}

void CheckOutput(std::FILE *file, const std::string &name) {
  if (std::ferror(file) != 0) Fatal("Error writing file: '%s'\n", name.c_str());
}

void CloseOutput(std::FILE *file, const std::string &name) {
  Output *output = Find(file);
  if (output != nullptr) output->file = nullptr;
  const bool failed = std::ferror(file) != 0;
  // A whole-run file is closed at the end of the run, when every line it holds is finished.
  if (output != nullptr && output->temporary.empty()) ForgetRunFile(output->slot);
  if (!CloseAndFree(file) || failed) Fatal("Error writing file: '%s'\n", name.c_str());
}

namespace {

void SequencesToStdout(RunStreams &streams) {
  streams.sequences = stdout;
  streams.sequencesName = "stdout";
}

}  // namespace

bool RedirectSequenceOutput(RunStreams &streams, const std::string &name) {
  if (streams.sequences != stdout) CloseOutput(streams.sequences, streams.sequencesName);
  SequencesToStdout(streams);
  std::FILE *file = OpenOutput(name);
  if (file == nullptr) return false;
  streams.sequences = file;
  streams.sequencesName = name;
  return true;
}

void CloseSequenceOutput(RunStreams &streams) {
  if (streams.sequences != stdout) {
    CloseOutput(streams.sequences, streams.sequencesName);
    SequencesToStdout(streams);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) Fatal("Error writing file: 'stdout'\n");
}

void CommitReplicateOutputs(RunStreams &streams, int replicate) {
  const StopsHeld held;
  for (Output &output : outputs) {
    if (output.file == nullptr || !output.temporary.empty()) continue;
    if (std::fflush(output.file) != 0 || std::ferror(output.file) != 0) {
      Fatal("Error writing file: '%s'\n", output.name.c_str());
    }
  }
  // Files of the replicate still open (a classic run's sequence file) end with it.
  for (Output &output : outputs) {
    if (output.file == nullptr || output.temporary.empty()) continue;
    std::FILE *file = output.file;
    if (file == streams.sequences) SequencesToStdout(streams);
    CloseOutput(file, output.name);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) Fatal("Error writing file: 'stdout'\n");
  std::vector<Output> kept;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    Output &output = outputs[i];
    if (output.temporary.empty()) {
      kept.push_back(output);
      continue;
    }
    // A file of the final name goes first: renamed over, it would have the new file written out
    // to the disk at once (the file system's guard for a file replaced by a rename), a wait at
    // every replicate of a run in a folder of an earlier one.
    unlink(output.name.c_str());
    if (std::rename(output.temporary.c_str(), output.name.c_str()) != 0) {
      // The files already renamed go too: a replicate's files are there together or not at all.
      for (std::size_t j = 0; j < i; ++j) {
        if (!outputs[j].temporary.empty()) std::remove(outputs[j].name.c_str());
      }
      Fatal("Error writing file: '%s'\n", output.name.c_str());
    }
    ForgetTemporaryFile(output.slot);
  }
  for (Output &output : kept) {
    if (output.file == nullptr) continue;
    output.committed = static_cast<long long>(ftello(output.file));
    SetRunFileLength(output.slot, output.committed);
  }
  outputs = kept;
  SetFinishedReplicate(replicate);
}

void DiscardReplicateOutputs(RunStreams &streams) {
  const StopsHeld held;
  for (Output &output : outputs) {
    if (output.temporary.empty()) {
      if (output.file != nullptr) {
        // What the buffer holds belongs to the unfinished replicate.
        if (ftruncate(fileno(output.file), static_cast<off_t>(output.committed)) != 0) {
          // The file cannot be cut back; it is closed all the same.
        }
        Drop(output.file);
      }
      ForgetRunFile(output.slot);
    } else {
      if (output.file != nullptr) Drop(output.file);
      if (output.compressed != nullptr) bgzf_close(output.compressed);
      std::remove(output.temporary.c_str());
      ForgetTemporaryFile(output.slot);
    }
    if (output.file == streams.sequences) SequencesToStdout(streams);
  }
  outputs.clear();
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
