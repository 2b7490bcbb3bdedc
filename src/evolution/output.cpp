#include "output.hpp"

#include <htslib/bgzf.h>
#include <htslib/tbx.h>

#include "../base/fatal.hpp"
#include "../state.hpp"

namespace coalweave {

std::FILE *OpenOutput(const std::string &name) {
  std::FILE *file = std::fopen(name.c_str(), "w");
  if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  return file;
}

void CloseOutput(std::FILE *file, const std::string &name) {
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed) Fatal("Error writing file: '%s'\n", name.c_str());
}

BGZF *OpenCompressedOutput(const std::string &name) { return bgzf_open(name.c_str(), "w"); }

void WriteCompressed(BGZF *file, const std::string &text, const std::string &name) {
  if (bgzf_write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    Fatal("Error writing file: '%s'\n", name.c_str());
  }
}

std::string CompressedIndexName(const std::string &name) { return name + ".csi"; }

void CloseCompressedOutput(BGZF *file, const std::string &name) {
  if (bgzf_close(file) != 0) Fatal("Error writing file: '%s'\n", name.c_str());
  // A CSI index (min_shift 14, as bcftools index writes it): unlike TBI it also serves
  // sequences beyond 2^29 sites.
  if (tbx_index_build(name.c_str(), 14, &tbx_conf_vcf) != 0) {
    Fatal("Error writing file: '%s'\n", CompressedIndexName(name).c_str());
  }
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
  // A local copy of the letters: stores through `to` could reach any global, so the loop would
  // reload them at every base.
  const char letters[4] = {nucleotides[0], nucleotides[1], nucleotides[2], nucleotides[3]};
  for (int i = 0; i < count; ++i) to[i] = letters[seq[i] & 3];
}

void WriteBases(std::FILE *out, const char *seq, int count) {
  static std::string line;
  line.resize(static_cast<std::size_t>(count));
  BasesToLetters(seq, count, &line[0]);
  std::fwrite(line.data(), 1, line.size(), out);
}

}  // namespace coalweave
