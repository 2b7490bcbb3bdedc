// Writer of the slim tree or network as one line of extended Newick: "~" before the name of a node
// that is not a sampled sequence, "#" and the breakpoint for the second appearance of a
// recombination node, branch lengths divided by the root's age.
#pragma once

#include <cstdio>
#include <string>

#include "../record/record.hpp"
#include "../state.hpp"

namespace coalweave {

// Writes the whole tree line for the genealogy below `root`; `scale` is the root's age. Nothing
// is written when the root has no slim child.
void PrintNetworkOrTree(std::FILE *out, Node *root, double scale);
// Writes one node with its subtree and its branch length.
void PrintNode(std::FILE *out, Node *node, double scale);
// Appends the text of PrintNode to `text` (the writer builds each line in memory and writes it
// with one call).
void AppendNode(std::string &text, Node *node, double scale);
// Appends `value` as "%f" writes it.
void AppendFixed(std::string &text, double value);
// Appends the tree line of a classic replicate, read off its record alone: the line that
// PrintNetworkOrTree writes for the replicate's genealogy once BuildSlimTree, with slimIDs at
// `firstNumber`, and FixSlimAncestors have run. A classic replicate keeps every node of its
// record in the slim tree (every node has a sample below it and no internal node is sampled),
// so the record's children, pairs and breakpoints are the slim tree's. Nothing is appended when
// the root has no child.
void AppendRecordNetwork(std::string &text, const Record &record, int firstNumber);
// Writes the same line to `out` a chunk at a time through `buffer`, whose storage it keeps for
// the next replicate; returns the number of characters it handed to `out` (0 when the root has
// no child). A write error is left on `out` for the caller.
std::size_t WriteRecordNetwork(std::FILE *out, std::string &buffer, const Record &record,
                               int firstNumber);

}  // namespace coalweave
