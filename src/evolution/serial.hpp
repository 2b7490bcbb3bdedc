// Output of a serial replicate: FASTA, ancestry list, alignment and tree file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../record/record.hpp"
#include "../state.hpp"
#include "output.hpp"

namespace coalweave {

// Chooses the sampled sequences of the replicate of `g` (from the present through its
// NodesPerPeriod, or from intervals below StartAt), evolves the sequences down the genealogy,
// builds the slim tree and writes the replicate's four files (the sequence file as the sequence
// stream of `streams`, whose initial stream gets the replicate's note). `stem` and `folder` are the
// output name up to its first '.' and its directory part; both are unused without an output
// name.
void SeqEvolveSSBC(GenealogyState &g, RunStreams &streams, const std::string &stem,
                   const std::string &folder);

struct SerialFiles {
  std::string sequence;
  std::string ancestry;
  std::string alignment;
  std::string tree;
};
// The names of the four files of replicate `r`.
SerialFiles SerialFileNames(const std::string &stem, const std::string &folder, int r);

// The steps of a serial replicate, in the order SeqEvolveSSBC runs them around the mutation walk.
// Marks the sampled nodes below `root` (and, from a starting level, prepares the interval draws
// of the walk).
void ChooseSerialSequences(GenealogyState &g, Node *root);
// Builds the slim tree and its ancestor links; returns its top (nullptr when nothing is
// sampled). A top below the root gets the root as its ancestor.
Node *BuildSerialSlimTree(Node *root);
// The retained nodes without the root, sorted by label value.
std::vector<Node *> ListedNodes(Node *root);
// The FASTA records, the ancestry list and the alignment of the listed nodes, the bases read off
// `record` (whose written sequences are the listed nodes that are sampled, in that order), for a
// replicate that writes `numSampled` sequences. A null FASTA or alignment stream is not written.
void WriteSerialRecords(std::FILE *fasta, std::FILE *ancestry, std::FILE *alignment,
                        const Node *root, const std::vector<Node *> &listed, const Record &record,
                        int numSampled);

}  // namespace coalweave
