// Opening, writing and closing of output files, with write errors ending the run.
#pragma once

#include <cstdio>
#include <string>

struct BGZF;  // htslib's block-compressed stream

namespace coalweave {

// Opens `name` for writing with a large buffer; nullptr on failure.
std::FILE *OpenOutput(const std::string &name);
// Closes `file`; a failed write or close prints "Error writing file: '<name>'" and ends the run.
void CloseOutput(std::FILE *file, const std::string &name);
// Opens `name` for writing as BGZF (the block gzip that tabix and bcftools index); nullptr on
// failure.
BGZF *OpenCompressedOutput(const std::string &name);
// Writes `text` to `file`; a failed write prints "Error writing file: '<name>'" and ends the run.
void WriteCompressed(BGZF *file, const std::string &text, const std::string &name);
// Closes `file` and writes its index `<name>.csi` (a VCF index that tabix and bcftools read);
// a failed close or index prints "Error writing file: '<name>'" and ends the run.
void CloseCompressedOutput(BGZF *file, const std::string &name);
// Name of the index CloseCompressedOutput writes for `name`.
std::string CompressedIndexName(const std::string &name);
// Points the sequence stream at the file `name` (closing the previous one); false on failure.
bool RedirectSequenceOutput(const std::string &name);
// Flushes or closes the sequence stream at the end of the run or of a serial replicate.
void CloseSequenceOutput();
// Puts the first `count` base codes of `seq` as letters into `to`.
void BasesToLetters(const char *seq, int count, char *to);
// Writes the first `count` base codes of `seq` as letters.
void WriteBases(std::FILE *out, const char *seq, int count);

}  // namespace coalweave
