/*
 * Carries one serial replicate from the drawn root sequence to its closed files. SeqEvolveSSBC
 * drives it: the choice of samples is prepared, the walk evolves the sequences into the record,
 * and a slim tree built from the walked genealogy supplies the nodes to list. The sequence and
 * alignment rows are then rebuilt from the record, while the ancestry lines come from the nodes
 * themselves. The steps share global state (OUTStorage, slimNodes, slimIDs, LastPeriod), so the
 * slim tree has to stand before nodes are renumbered or listed, and is reset only after the last
 * output.
 */
#include "serial.hpp"

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "../base/fatal.hpp"
#include "../coalescent/nodepool.hpp"
#include "../genealogy/intervals.hpp"
#include "../genealogy/labels.hpp"
#include "../genealogy/nodesort.hpp"
#include "../genealogy/serialsampling.hpp"
#include "../genealogy/slimtree.hpp"
#include "../genealogy/treewriter.hpp"
#include "../params/report.hpp"
#include "../record/rows.hpp"
#include "../state.hpp"
#include "extras.hpp"
#include "marginal.hpp"
#include "mutation.hpp"
#include "output.hpp"
#include "siterates.hpp"

namespace coalweave {

namespace {

// Scratch row shared by all calls of WriteSerialRecords, which sizes it to one more than the
// number of bases; each sampled node overwrites the row before it.
std::vector<char> codes;

// `message` is used as a format and must hold exactly one %s, which takes the file name.
std::FILE *OpenOrDie(const std::string &name, const char *message) {
  std::FILE *file = OpenOutput(name);
  if (file == nullptr) Fatal(message, name.c_str());
  return file;
}

const char *Label(const Node *node, const Node *root) {
  return (node != nullptr ? node : root)->name.c_str();
}

// A node without a first ancestor is written as a child of the root. Below a recombination both
// parents are given around the breakpoint: node 12.1 with parents 20.2 and 21.2, breakpoint 300,
// time 1.5 and sampled 1 gives "12.1;20.2|300|21.2;1.500000;1 ".
void WriteAncestryLine(std::FILE *out, const Node *node, const Node *root) {
  const Node *parent = SerialOf(node).ancestor1 != nullptr ? SerialOf(node).ancestor1 : root;
  if (IsRecombination(*parent)) {
    std::fprintf(out, "%s;%s|%d|%s;%lf;%d \n", node->name.c_str(), parent->name.c_str(),
                 parent->breakpoint, Label(SerialOf(node).ancestor2, root), node->time,
                 node->sampled);
  } else {
    std::fprintf(out, "%s;%s;%lf;%d \n", node->name.c_str(), parent->name.c_str(), node->time,
                 node->sampled);
  }
}

}  // namespace

// With outputFile at 1, stem "run/x", folder "run/" and number 3 give run/x3.txt, run/A3.txt,
// run/x3.phy and run/x3.tre. With another value both arguments are ignored and the names are
// relative to the working directory.
SerialFiles SerialFileNames(const std::string &stem, const std::string &folder, int number) {
  const std::string r = std::to_string(number);
  if (params.outputFile == 1) {
    return {stem + r + ".txt", folder + "A" + r + ".txt", stem + r + ".phy", stem + r + ".tre"};
  }
  return {"out" + r + ".txt", "A" + r + ".txt", "out" + r + ".phy", "bc" + r + ".tre"};
}

// Has to run before the walk. The interval table is created only when StartAt is positive, and
// SeqEvolveSSBC releases it under the same condition, so the two tests must stay alike.
void ChooseSerialSequences(GenealogyState &g, Node *root) {
  LastPeriod = 0;
  SerialOf(root).ancestor1 = nullptr;
  SerialOf(root).ancestor2 = nullptr;
  if (params.StartAt > 0) {
    CreateIntervalTable();
    if (params.NoClock != 0) {
      StorePeriods1b(root);
    } else {
      StartClockQueue(root);
      StorePeriods1();
    }
    PickPeriods();
  } else {
    LastPeriod = root->period;
    PickPeriods2(g);
  }
}

// Returns null when no slim tree results. Otherwise the link from the top to the root is set
// before FixSlimAncestors runs on the tree.
Node *BuildSerialSlimTree(Node *root) {
  ResetSlimTree();
  Node *top = BuildSlimTree(root);
  if (top == nullptr) return nullptr;
  if (top != root) {
    // The top of the slim tree hangs from the root, which the slim tree passed over.
    SerialOf(top).ancestor1 = root;
    SerialOf(top).ancestor2 = nullptr;
  }
  FixSlimAncestors(top);
  return top;
}

// The slim tree numbers the nodes it keeps afresh, so a sample tip it passed over may still hold
// a number of the walk's that a kept node now has too. Such tips appear only in the marginal
// trees, whose tips must differ: they are numbered on from the slim tree's last number.
void RenumberPassedOverTips(const Record &walked) {
  // Only the first slimNodes entries of OUTStorage belong to the slim tree, so the set is built
  // from that range and not from the whole vector.
  const std::unordered_set<const Node *> kept(OUTStorage.begin(), OUTStorage.begin() + slimNodes);
  for (Node *node : walked.source) {
    if (node == nullptr || node->type != NodeKind::Sample || kept.count(node) != 0) continue;
    ReID(node, slimIDs++);
  }
}

std::vector<Node *> ListedNodes(Node *root) {
  // A copy, so that sorting leaves OUTStorage in its own order. The root is looked for at the end
  // of the list, which works only before the sort.
  std::vector<Node *> listed(OUTStorage.begin(), OUTStorage.begin() + slimNodes);
  // The root is not listed: it has its own lines.
  if (!listed.empty() && listed.back() == root) listed.pop_back();
  if (fullNetwork) {
    SortNodesByLabel(listed);
  } else {
    SortNodesByLabelStably(listed);
  }
  return listed;
}

// `fasta` and `alignment` may each be null; `ancestry` may not. Rows are taken by position, so the
// sampled nodes of `listed` must come in the order that SetWritten received: sampled flags 1, 0, 1
// use rows 0 and 1.
void WriteSerialRecords(std::FILE *fasta, std::FILE *ancestry, std::FILE *alignment,
                        const Node *root, const std::vector<Node *> &listed, const Record &written,
                        int numSampled) {
  const Rows rows = fasta != nullptr || alignment != nullptr ? BuildRows(written) : Rows();
  codes.resize(static_cast<std::size_t>(params.numBases) + 1);
  if (alignment != nullptr) {
    // The root counts as a sequence too: 20 samples of 1000 bases give "21 1000 I O".
    std::fprintf(alignment, "%d %d I O\nO 1 \n", numSampled + 1, params.numBases);
    // Five spaces after the five characters of "000.0" fill the same ten columns that the samples'
    // names are padded to, so the bases line up.
    std::fprintf(alignment, "%s     ", root->name.c_str());
    WriteBases(alignment, written.root.data(), params.numBases);
    std::fputc('\n', alignment);
  }
  std::fprintf(ancestry, "%s;%lf \n", root->name.c_str(), root->time);
  std::size_t row = 0;
  for (const Node *node : listed) {
    WriteAncestryLine(ancestry, node, root);
    if (node->sampled != 1) continue;
    if (fasta == nullptr && alignment == nullptr) continue;
    BuildRow(written, rows, row++, codes.data());
    if (alignment != nullptr) {
      std::fprintf(alignment, "%-10s", node->name.c_str());
      WriteBases(alignment, codes.data(), params.numBases);
      std::fputc('\n', alignment);
    }
    if (fasta != nullptr) {
      std::fprintf(fasta, ">%s\n", node->name.c_str());
      WriteBases(fasta, codes.data(), params.numBases);
      std::fputc('\n', fasta);
    }
  }
}

void SeqEvolveSSBC(GenealogyState &g, RunStreams &streams, const std::string &stem,
                   const std::string &folder) {
  Node *root = g.first;
  Record &record = *g.record;
  record.replicate = g.repNo;
  g.numSampled = 0;
  SequencePop(root);
  RandomSequence(root->sequence.data());
  SetCategories();

  const SerialFiles names = SerialFileNames(stem, folder, g.repNo);
  if (g.repNo == 1) WriteTitle(streams.initial);
  // The tree file lies in the folder of the sequence file, so the line names it without one.
  const std::size_t separator = names.tree.find_last_of("/\\");
  // Either kind of slash ends the folder part: "run/x3.tre" is reported as "x3.tre".
  const std::string treeName =
      separator == std::string::npos ? names.tree : names.tree.substr(separator + 1);
  std::fprintf(streams.initial,
               "Data set replicate #%d is written to %s, tree to %s in same folder.\n", g.repNo,
               names.sequence.c_str(), treeName.c_str());
  if (writeSequences && !RedirectSequenceOutput(streams, names.sequence)) {
    Fatal("Error opening file: '%s'\n", names.sequence.c_str());
  }
  std::FILE *ancestry = OpenOrDie(names.ancestry, "Error opening file: '%s'\n");
  std::FILE *alignment =
      writeSequences ? OpenOrDie(names.alignment, "Error opening file: '%s'\n") : nullptr;
  std::FILE *tree =
      writeNetworkTree ? OpenOrDie(names.tree, "Error opening tree file: '%s'\n") : nullptr;

  ChooseSerialSequences(g, root);

  root->name = "000.0";
  // Ancestral nodes are written whole, also at the sites they do not carry.
  StartWalkRecord(record, root, fullNetwork && (params.StartAt > 0 || params.iNodeProb > 0));
  int counter = 0;
  EvolveIntoRecord(*g.walk, root, &counter, record);
  Stack(root);
  // Sampling from a starting level draws the sequences while the walk labels the nodes.
  if (params.StartAt > 0) g.numSampled = IntervalsDrawn();

  Node *top = BuildSerialSlimTree(root);
  if (top == nullptr) {
    // An empty sample does not end the run: the remaining files are still written and closed.
    std::fprintf(stderr, "No sequence was sampled in replicate %d\n", g.repNo);
  } else {
    if (SerialOf(top).slimChild1 == nullptr && SerialOf(top).slimChild2 == nullptr) {
      std::fprintf(streams.sequences, "problem with jumps!\n");
    }
    if (tree != nullptr) PrintNetworkOrTree(tree, root, root->time);
  }
  RenumberPassedOverTips(record);
  const std::vector<Node *> listed = ListedNodes(root);
  std::vector<Node *> written;
  for (Node *node : listed) {
    if (node->sampled == 1) written.push_back(node);
  }
  // The record takes its written samples in listed order, and before FinishRecord, because
  // WriteSerialRecords fetches the rows by that order.
  SetWritten(record, written);
  FinishRecord(record);
  WriteSerialRecords(writeSequences ? streams.sequences : nullptr, ancestry, alignment, root,
                     listed, record, g.numSampled);

  CloseOutput(ancestry, names.ancestry);
  if (alignment != nullptr) CloseOutput(alignment, names.alignment);
  if (tree != nullptr) CloseOutput(tree, names.tree);
  // Puts the sequence stream back on standard output, where the next replicate's redirection
  // starts from.
  CloseSequenceOutput(streams);
  WriteReplicateExtras(record);
  // Swapping with an empty vector gives the memory back, which clear() would keep as capacity.
  std::vector<Node *>().swap(OUTStorage);
  ResetSlimTree();
  if (params.StartAt > 0) ReleaseIntervalTable();
}

}  // namespace coalweave
