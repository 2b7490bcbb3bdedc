// The outputs that flags ask for beyond the replicate files: the VCF file of each replicate
// (--vcf) and the marginal trees of every replicate in one file (--trees).
#pragma once

#include <vector>

#include "../state.hpp"

namespace coalweave {

// Writes what the flags ask for from the written sequences of the replicate whose genealogy
// has the root `root`, then forgets those sequences. The trees file is created by the first
// replicate and written on by the next ones.
void WriteReplicateExtras(Node *root);
// The tips of the marginal trees: the written sample nodes; when a replicate writes no sample
// node (only ancestral sequences), every sample node below the root.
std::vector<Node *> TreeTips(Node *root);
// Closes the trees file at the end of the run.
void CloseExtraOutputs();

}  // namespace coalweave
