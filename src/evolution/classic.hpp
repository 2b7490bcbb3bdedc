// Output of a classic replicate: sequence block and tree file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "../record/record.hpp"
#include "../state.hpp"
#include "output.hpp"

namespace coalweave {

// Evolves the sequences of the genealogy of `g` (root `g.first`) and writes the replicate's
// sequence block to the sequence stream of `streams` and its tree file.
void SeqEvolve(GenealogyState &g, RunStreams &streams, const std::string &stem,
               const std::string &folder);
// Gives the root of the genealogy of `g` its sequence, draws the site rates and starts
// `walked` at the root, as every classic replicate does before its walk; returns the root.
Node *StartClassicWalk(const GenealogyState &g, Record &walked);
// The names of the sequence file (with an output name) and of the tree file of replicate `r`.
std::string ClassicSequenceName(const std::string &stem, int r);
std::string ClassicTreeName(const std::string &stem, int r);
// Appends one sequence line to `lines`: the label padded to 8 characters, a space, the numBases
// bases of `seq` (base codes) as letters.
void AppendSequenceLine(std::string &lines, std::string_view label, const char *seq);
// Writes the sequence block of `record` to `out`: the header line and the row of every written
// sequence, built one at a time. A failed write ends the run with the stream's `name`.
void WriteSequenceBlock(std::FILE *out, const std::string &name, const Record &record);

}  // namespace coalweave
