#include "classic.hpp"

#include <cstdio>

#include "../base/fatal.hpp"
#include "../coalescent/nodepool.hpp"
#include "../genealogy/labels.hpp"
#include "../genealogy/slimtree.hpp"
#include "../genealogy/treewriter.hpp"
#include "../record/rows.hpp"
#include "extras.hpp"
#include "marginal.hpp"
#include "mutation.hpp"
#include "output.hpp"
#include "siterates.hpp"

namespace coalweave {

namespace {

std::string line;  // one sequence line, written with a single fwrite
std::vector<char> codes;

// The record of the replicate being written; its tables keep their capacity between replicates.
Record record;

}  // namespace

void WriteSequenceLine(std::FILE *out, const std::string &label, const char *seq) {
  line.assign(label);
  if (line.size() < 8) line.append(8 - line.size(), ' ');
  line.push_back(' ');
  const std::size_t start = line.size();
  line.resize(start + static_cast<std::size_t>(numBases) + 1);
  BasesToLetters(seq, numBases, &line[start]);
  line.back() = '\n';
  if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
    Fatal("Error writing file: '%s'\n", seqOutName.c_str());
  }
}

void WriteSequenceBlock(std::FILE *out, const Record &written) {
  std::fprintf(out, " %d %d\n", sampleSize, numBases);
  const Rows rows = BuildRows(written);
  codes.resize(static_cast<std::size_t>(numBases) + 1);
  for (std::size_t i = 0; i < written.written.size(); ++i) {
    BuildRow(written, rows, i, codes.data());
    const RecordNode &node = written.nodes[static_cast<std::size_t>(written.written[i])];
    WriteSequenceLine(out, node.label, codes.data());
  }
}

std::string ClassicSequenceName(const std::string &stem, int r) {
  return stem + std::to_string(r) + ".txt";
}

std::string ClassicTreeName(const std::string &stem, int r) {
  return outputFile ? stem + std::to_string(r) + ".tre" : "bc" + std::to_string(r) + ".tre";
}

void SeqEvolve(const std::string &stem, const std::string & /*folder*/) {
  if (outputFile && writeSequences) {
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
  SetCategories();
  StartWalkRecord(record, root, false);

  int counter = 0;
  if (root->type == 2) {
    // A sample of one: the lone sample is the root and carries the root sequence.
    WriteSample(root, 0, record);
  } else if (WalkMarginalTrees()) {
    MutateMarginal(root, &counter, record);
  } else {
    Mutate(root, 0, &counter, record);
  }
  Stack(root);
  FinishRecord(record);
  if (writeSequences) WriteSequenceBlock(seqOut, record);

  if (writeNetworkTree) {
    const std::string treeName = ClassicTreeName(stem, repNo);
    std::FILE *tree = OpenOutput(treeName);
    if (tree == nullptr) Fatal("Error opening tree file: '%s'\n", treeName.c_str());
    if (root->type == 2) {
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
  }
  WriteReplicateExtras(record);
  if (std::ferror(seqOut)) Fatal("Error writing file: '%s'\n", seqOutName.c_str());
}

}  // namespace coalweave
