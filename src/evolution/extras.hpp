// The outputs that flags ask for beyond the replicate files: the VCF file of each replicate
// (--vcf), the dates of its written sequences (--dates) and the marginal trees of every
// replicate in one file (--trees).
#pragma once

#include <vector>

#include "../state.hpp"

namespace coalweave {

// Writes what the flags ask for from the written sequences of the replicate whose genealogy
// has the root `root`, then forgets those sequences. The trees file is created by the first
// replicate and written on by the next ones.
void WriteReplicateExtras(Node *root);
// The tips of the marginal trees: the written sample nodes, or every sample node below the root
// when the sequences are drawn from intervals below a starting level or none of the written
// sequences is a sample node.
std::vector<Node *> TreeTips(Node *root);
// Closes the trees file at the end of the run.
void CloseExtraOutputs();

}  // namespace coalweave
