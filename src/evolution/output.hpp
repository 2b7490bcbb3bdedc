// Opening, writing and closing of output files, with write errors ending the run, and what a
// replicate's files are until it is finished. A replicate's files are written under a temporary
// name in their folder (the final name and ".part-" and the process id) and take their final
// names together when the replicate is finished (CommitReplicateOutputs), so that a stopped or
// failed run never leaves a partial file under a final name. A whole-run file (the coalescent
// times, the trees file) holds exactly the finished replicates: a replicate's lines reach it
// when the replicate is finished, and a failed or stopped replicate cuts it back.
#pragma once

#include <cstdio>
#include <string>

struct BGZF;  // htslib's block-compressed stream

namespace coalweave {

// The text streams of a run, owned by the driver's run and handed to the flows that write to
// them: the process's initial standard output (the progress and the serial runs' notes), and the
// stream that plays standard output for sequence data (stdout, or the sequence file a replicate
// pointed it at), with the name its write errors give.
struct RunStreams {
  std::FILE *initial = stdout;
  std::FILE *sequences = stdout;
  std::string sequencesName = "stdout";
};

// Opens a file of the current replicate for writing, with a large buffer, under the temporary
// name of `name`; nullptr when it cannot be created (or a folder has the final name).
std::FILE *OpenOutput(const std::string &name);
// Opens a whole-run file `name` for writing (old content is lost); nullptr on failure.
std::FILE *OpenRunOutput(const std::string &name);
// The temporary name under which OpenOutput writes `name`.
std::string TemporaryName(const std::string &name);
// Closes `file` (of either kind); a failed write or close prints "Error writing file: '<name>'"
// and ends the run. A replicate's file keeps its temporary name until the replicate is
// finished.
void CloseOutput(std::FILE *file, const std::string &name);
// Ends the run with "Error writing file: '<name>'" when a write to `file` has failed.
void CheckOutput(std::FILE *file, const std::string &name);
// Opens a file of the current replicate for writing as BGZF (the block gzip that tabix and
// bcftools index), under the temporary name of `name`; nullptr on failure.
BGZF *OpenCompressedOutput(const std::string &name);
// Writes `text` to `file`; a failed write prints "Error writing file: '<name>'" and ends the run.
void WriteCompressed(BGZF *file, const std::string &text, const std::string &name);
// Closes `file` and writes its index `<name>.csi` (a VCF index that tabix and bcftools read),
// both taking their final names with the replicate's other files; a failed close or index
// prints "Error writing file: '<name>'" and ends the run.
void CloseCompressedOutput(BGZF *file, const std::string &name);
// Name of the index CloseCompressedOutput writes for `name`.
std::string CompressedIndexName(const std::string &name);
// Points the sequence stream of `streams` at the file `name` (closing the previous one); false
// on failure.
bool RedirectSequenceOutput(RunStreams &streams, const std::string &name);
// Flushes or closes the sequence stream at the end of the run or of a serial replicate.
void CloseSequenceOutput(RunStreams &streams);
// The end of replicate `replicate`: closes its files still open (the sequence stream then plays
// standard output again), writes out the whole-run files' lines and gives every file of the
// replicate its final name, as one step that a signal does not split. A failure ends the run as
// a failed write does.
void CommitReplicateOutputs(RunStreams &streams, int replicate);
// The end of a failed run: closes every file, removes the temporary ones and cuts the whole-run
// files back to the finished replicates.
void DiscardReplicateOutputs(RunStreams &streams);
// Puts the first `count` base codes of `seq` as letters into `to`.
void BasesToLetters(const char *seq, int count, char *to);
// Writes the first `count` base codes of `seq` as letters.
void WriteBases(std::FILE *out, const char *seq, int count);

}  // namespace coalweave
