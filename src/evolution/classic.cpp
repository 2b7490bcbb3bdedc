#include "classic.hpp"

#include <cstdio>

#include "../base/fatal.hpp"
#include "../coalescent/nodepool.hpp"
#include "../genealogy/labels.hpp"
#include "../genealogy/slimtree.hpp"
#include "../genealogy/treewriter.hpp"
#include "extras.hpp"
#include "marginal.hpp"
#include "mutation.hpp"
#include "output.hpp"
#include "siterates.hpp"
#include "written.hpp"

namespace coalweave {

namespace {

// Sequence lines not yet written. Standard output is line buffered, so a write per line would
// cost a system call per line: the lines go out together once they fill kBatch bytes, and at
// the end of the block.
std::string lines;
constexpr std::size_t kBatch = std::size_t{1} << 16;

}  // namespace

void WriteSequence(int number, const char *seq, Node *node) {
  LabelSample(node, number);
  KeepWrittenSequence(node, seq);
  lines.append(node->name);
  // Padded to 8 characters as a reader sees them: a label of a Demes run may hold any letters,
  // each one code point of one to four bytes.
  const std::size_t shown = CodePoints(node->name);
  if (shown < 8) lines.append(8 - shown, ' ');
  lines.push_back(' ');
  const std::size_t start = lines.size();
  lines.resize(start + static_cast<std::size_t>(numBases) + 1);
  BasesToLetters(seq, numBases, &lines[start]);
  lines.back() = '\n';
  if (lines.size() >= kBatch) FlushSequenceLines();
}

void FlushSequenceLines() {
  if (lines.empty()) return;
  const bool whole = std::fwrite(lines.data(), 1, lines.size(), seqOut) == lines.size();
  // Gone also after a failed write: the run ends, and nothing of it may reach a later one.
  lines.clear();
  if (!whole) Fatal("Error writing file: '%s'\n", seqOutName.c_str());
}

std::string ClassicSequenceName(const std::string &stem, int r) {
  return stem + std::to_string(r) + ".txt";
}

std::string ClassicTreeName(const std::string &stem, int r) {
  return outputFile ? stem + std::to_string(r) + ".tre" : "bc" + std::to_string(r) + ".tre";
}

void SeqEvolve(const std::string &stem, const std::string & /*folder*/) {
  if (outputFile) {
    const std::string name = ClassicSequenceName(stem, repNo);
    // The progress line goes to the initial standard output, never into a sequence file.
    std::fprintf(initialOut, "Process: 90%%\n");
    if (!RedirectSequenceOutput(name)) Fatal("Error opening file: '%s'\n", name.c_str());
  }

  Node *root = first;
  tipNo = 0;
  // The root sequence is drawn before the site rates: the random stream depends on the order.
  SequencePop(root);
  RandomSequence(root->sequence.data());
  KeepRootSequence(root->sequence.data());
  SetCategories();
  // Lines left by a block that an error cut short belong to that block.
  lines.clear();
  std::fprintf(seqOut, " %d %d\n", sampleSize, numBases);

  int counter = 0;
  if (root->type == NodeKind::Sample) {
    // A sample of one: the lone sample is the root and carries the root sequence.
    ++tipNo;
    WriteSequence(tipNo, root->sequence.data(), root);
  } else if (WalkMarginalTrees()) {
    MutateMarginal(root, &counter);
  } else {
    Mutate(root, &counter);
  }
  FlushSequenceLines();
  Stack(root);

  const std::string treeName = ClassicTreeName(stem, repNo);
  std::FILE *tree = OpenOutput(treeName);
  if (tree == nullptr) Fatal("Error opening tree file: '%s'\n", treeName.c_str());

  if (root->type == NodeKind::Sample) {
    std::fprintf(tree, "%s;\n", root->name.c_str());
  } else {
    // Internal nodes are numbered on from the samples.
    slimIDs = tipNo;
    Node *top = BuildSlimTree(root);
    if (top == nullptr || (top->slimChild1 == nullptr && top->slimChild2 == nullptr)) {
      std::fprintf(seqOut, "problem with jumps!\n");
    }
    if (top != nullptr) FixSlimAncestors(top);
    PrintNetworkOrTree(tree, root, root->time);
  }
  CloseOutput(tree, treeName);
  WriteReplicateExtras(root);
  if (std::ferror(seqOut)) Fatal("Error writing file: '%s'\n", seqOutName.c_str());
}

}  // namespace coalweave
