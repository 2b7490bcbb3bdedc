// The sequences a replicate writes, kept in the order its sequence file lists them, for the
// outputs that are read off them after the walk (the variable sites, the marginal trees).
#pragma once

#include <string>
#include <vector>

#include "../state.hpp"

namespace coalweave {

struct WrittenSequences {
  // The root's letters, the labels and the rows are kept only for the outputs that read rows
  // (ExtraOutputsReadRows).
  std::string root;                 // the root's bases as drawn, as letters
  std::vector<Node *> nodes;        // the written nodes, labelled, in file order
  std::vector<std::string> labels;  // their labels
  std::vector<std::string> bases;   // their bases as letters
};

extern WrittenSequences written;
// The replicate's sample nodes in the order they were created (classic runs): the diploid VCF
// pairs samples by this order, which is not the written one.
extern std::vector<Node *> createdSamples;

// True when a flag asks for an output that reads the written sequences.
bool KeepWrittenSequences();
// Empties `written` and keeps a copy of the root sequence (base codes, numBases of them).
void KeepRootSequence(const char *seq);
// Appends a written node with its label and its bases (base codes, numBases of them): the
// walk lends the sequence buffer only until the node is written.
void KeepWrittenSequence(Node *node, const char *seq);
// Frees what `written` holds.
void ResetWrittenSequences();

}  // namespace coalweave
