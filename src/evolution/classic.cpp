#include "classic.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "../base/fatal.hpp"
#include "../coalescent/nodepool.hpp"
#include "../coalescent/treelabels.hpp"
#include "../genealogy/labels.hpp"
#include "../genealogy/treewriter.hpp"
#include "../record/rows.hpp"
#include "extras.hpp"
#include "marginal.hpp"
#include "mutation.hpp"
#include "output.hpp"
#include "siterates.hpp"

namespace coalweave {

namespace {

// Standard output is line buffered, so a write per line would cost a system call per line: the
// lines of a block go out together once they fill kBatch bytes, and at the end of the block.
constexpr std::size_t kBatch = std::size_t{1} << 16;

// The chunk of the network tree line on its way to the file, kept with its capacity for the next
// replicate.
std::string treeLine;

// Hands a batch of lines to `out`'s file in one system call: through the stream, standard output
// (line buffered, with a small buffer) would take three for it, what its buffer holds, the whole
// buffers and the rest. What the stream holds goes first. A stream without a file of its own
// takes the batch itself.
void WriteOrFail(std::FILE *out, const std::string &name, const char *text, std::size_t size) {
  const int file = fileno(out);
  if (file < 0) {
    if (std::fwrite(text, 1, size, out) != size) Fatal("Error writing file: '%s'\n", name.c_str());
    return;
  }
  if (std::fflush(out) != 0) Fatal("Error writing file: '%s'\n", name.c_str());
  while (size > 0) {
    const ssize_t count = write(file, text, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) Fatal("Error writing file: '%s'\n", name.c_str());
    text += count;
    size -= static_cast<std::size_t>(count);
  }
}

// A Demes run lists its samples in the order of its sample entries (A_1, A_2, B_1, ...), not in
// the order the walk reached them.
void OrderDemesSamples(Record &replicate) {
  if (sampleLabels.empty()) return;
  auto entry = [&](int id) {
    const auto found = sampleOfNode.find(replicate.source[static_cast<std::size_t>(id)]);
    return found == sampleOfNode.end() ? static_cast<int>(sampleLabels.size()) : found->second;
  };
  std::stable_sort(replicate.written.begin(), replicate.written.end(),
                   [&](int a, int b) { return entry(a) < entry(b); });
}

// Writes the replicate's network tree file, read off the record. Internal nodes are numbered on
// from the samples. A line that comes out empty is reported on `sequences`.
void WriteNetworkTree(const std::string &stem, const Node *root, const Record &record,
                      std::FILE *sequences) {
  const std::string treeName = ClassicTreeName(stem, record.replicate);
  std::FILE *tree = OpenOutput(treeName);
  if (tree == nullptr) Fatal("Error opening tree file: '%s'\n", treeName.c_str());
  if (root->type == NodeKind::Sample) {
    std::fprintf(tree, "%s;\n", root->name.c_str());
  } else {
    const std::size_t length =
        WriteRecordNetwork(tree, treeLine, record, static_cast<int>(record.written.size()));
    if (std::ferror(tree)) Fatal("Error writing file: '%s'\n", treeName.c_str());
    if (length == 0) std::fprintf(sequences, "problem with jumps!\n");
  }
  CloseOutput(tree, treeName);
}

}  // namespace

namespace {

// At most the bytes of the line of `label`: the label, its padding, a space, the bases and the
// end of line.
std::size_t SequenceLineRoom(std::string_view label) {
  return label.size() + 8 + 1 + static_cast<std::size_t>(params.numBases) + 1;
}

// Writes the label of a line, padded, and the space after it from `at` on; returns its end.
char *PutLineLabel(char *at, std::string_view label) {
  at = std::copy(label.begin(), label.end(), at);
  // Padded to 8 characters as a reader sees them: a label of a Demes run may hold any letters,
  // each one code point of one to four bytes.
  const std::size_t shown = CodePoints(label);
  if (shown < 8) at = std::fill_n(at, 8 - shown, ' ');
  *at++ = ' ';
  return at;
}

// Writes the line of `label` and `seq` from `at` on and returns its end.
char *PutSequenceLine(char *at, std::string_view label, const char *seq) {
  at = PutLineLabel(at, label);
  BasesToLetters(seq, params.numBases, at);
  at += params.numBases;
  *at++ = '\n';
  return at;
}

// The root's letters, which every row of a block starts from, kept with their room.
std::string rootLetters;

// Writes the line of `label` whose bases are the root's, `rootLetters`, except at `changes`.
char *PutRowLine(char *at, std::string_view label,
                 const std::vector<std::pair<int, char>> &changes) {
  at = PutLineLabel(at, label);
  at = std::copy(rootLetters.begin(), rootLetters.end(), at);
  char *bases = at - rootLetters.size();
  for (const auto &[site, base] : changes) bases[site] = nucleotides[base & 3];
  *at++ = '\n';
  return at;
}

// The lines of the block being written, kept with their room between blocks: a line is written
// into room made once, so its bytes are not cleared before they are set.
std::string blockLines;

}  // namespace

void AppendSequenceLine(std::string &lines, std::string_view label, const char *seq) {
  const std::size_t start = lines.size();
  lines.resize(start + SequenceLineRoom(label));
  char *end = PutSequenceLine(&lines[start], label, seq);
  lines.resize(static_cast<std::size_t>(end - lines.data()));
}

void WriteSequenceBlock(std::FILE *out, const std::string &name, const Record &written) {
  std::fprintf(out, " %d %d\n", params.sampleSize, params.numBases);
  const Rows rows = BuildRows(written);
  rootLetters.resize(static_cast<std::size_t>(params.numBases));
  BasesToLetters(written.root.data(), params.numBases, &rootLetters[0]);
  std::size_t used = 0;
  for (std::size_t i = 0; i < written.written.size(); ++i) {
    const RecordNode &node = written.nodes[static_cast<std::size_t>(written.written[i])];
    const std::string_view label = LabelOf(written, node);
    const std::size_t room = used + SequenceLineRoom(label);
    if (blockLines.size() < room) blockLines.resize(room);
    used = static_cast<std::size_t>(PutRowLine(&blockLines[used], label, rows.changes[i]) -
                                    blockLines.data());
    if (used >= kBatch || i + 1 == written.written.size()) {
      WriteOrFail(out, name, blockLines.data(), used);
      used = 0;
    }
  }
}

std::string ClassicSequenceName(const std::string &stem, int r) {
  return stem + std::to_string(r) + ".txt";
}

std::string ClassicTreeName(const std::string &stem, int r) {
  return params.outputFile ? stem + std::to_string(r) + ".tre" : "bc" + std::to_string(r) + ".tre";
}

Node *StartClassicWalk(const GenealogyState &g, Record &walked) {
  Node *root = g.first;
  walked.replicate = g.repNo;
  // The root sequence is drawn before the site rates: the random stream depends on the order.
  SequencePop(root);
  RandomSequence(root->sequence.data());
  SetCategories();
  StartWalkRecord(walked, root, false);
  return root;
}

void SeqEvolve(GenealogyState &g, RunStreams &streams, const std::string &stem,
               const std::string & /*folder*/) {
  if (params.outputFile && writeSequences) {
    const std::string name = ClassicSequenceName(stem, g.repNo);
    // The progress line goes to the initial standard output, never into a sequence file.
    std::fprintf(streams.initial, "Process: 90%%\n");
    if (!RedirectSequenceOutput(streams, name)) {
      Fatal("Error opening file: '%s'\n", name.c_str());
    }
  }

  Record &record = *g.record;
  Node *root = StartClassicWalk(g, record);
  // The walk keeps the samples' rows only for the writers that read them.
  record.keepsRows = writeSequences || ExtraOutputsReadWholeRows();
  // and finds where the trees of the samples show each mutation for those that read the sites.
  record.findsShown = TreeLabelsKept(g) && ExtraOutputsReadSites();
  // The edges are then read by the writers of rows, trees and tables only.
  record.keepsEdges = !record.findsShown || writeSequences || ExtraOutputsReadWholeRows() ||
                      !tablesPrefix.empty() || !treesFile.empty();
  if (!record.keepsEdges) std::vector<RecordEdge>().swap(record.edges);
  int counter = 0;
  if (root->type == NodeKind::Sample) {
    // A sample of one: the lone sample is the root and carries the root sequence.
    WriteSample(root, 0, record);
  } else {
    EvolveIntoRecord(*g.walk, root, &counter, record);
  }
  Stack(root);
  OrderDemesSamples(record);
  FinishRecord(record);
  // Without a sequence block the tree file comes next: its line is read off the record while the
  // walk has just filled its rows, still in the caches. A sequence block is written first, as it
  // comes first in the output.
  if (writeNetworkTree && !writeSequences) WriteNetworkTree(stem, root, record, streams.sequences);
  // The writers read the record only: the sites the nodes carried make room for their tables.
  ReleaseNodeMaterial();
  if (writeSequences) {
    WriteSequenceBlock(streams.sequences, streams.sequencesName, record);
    if (writeNetworkTree) WriteNetworkTree(stem, root, record, streams.sequences);
  }
  WriteReplicateExtras(record);
  if (std::ferror(streams.sequences)) {
    Fatal("Error writing file: '%s'\n", streams.sequencesName.c_str());
  }
}

}  // namespace coalweave
