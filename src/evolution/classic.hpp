// Output of a classic replicate: sequence block and tree file.
#pragma once

#include <string>

#include "../state.hpp"

namespace coalweave {

// Evolves the sequences of the current genealogy (root `first`) and writes the replicate's
// sequence block to the sequence stream and its tree file.
void SeqEvolve(const std::string &stem, const std::string &folder);
// The names of the sequence file (with an output name) and of the tree file of replicate `r`.
std::string ClassicSequenceName(const std::string &stem, int r);
std::string ClassicTreeName(const std::string &stem, int r);
// Labels `node` as sample `number` and writes its sequence line: the label padded to 8, a
// space, the bases. Lines are written in batches: FlushSequenceLines writes what is left.
void WriteSequence(int number, const char *seq, Node *node);
void FlushSequenceLines();

}  // namespace coalweave
