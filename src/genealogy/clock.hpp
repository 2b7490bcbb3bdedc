// Clock adjustment of picked ancestral nodes and the clock periods of all nodes.
#pragma once

#include "../state.hpp"

namespace coalweave {

// Age of the first sample node (the first entry without desc1) of a row of the replicate's
// NodesPerPeriod: the row's sampling time under the clock. 0 for a row without samples.
double RowSamplingTime(const GenealogyState &g, int row);
// Gives `node` the age t and moves every descendant that would be older than its parent to a
// random age between its own row's sampling time and its parent's new age.
void FixInternalNodeClockTime(const GenealogyState &g, Node *node, double t);
// Clock period of every node below the replicate's root (`g.first`): 100-unit blocks counted
// from 200 units above the root, kept below the periods of the node's descendants.
void FixClockPeriods(GenealogyState &g);

}  // namespace coalweave
