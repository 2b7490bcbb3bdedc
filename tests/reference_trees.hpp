// The marginal trees read off the genealogy's nodes by a walk from the tips for every stretch:
// the way the trees file was written before the record's edges were walked stretch by stretch.
// The tests hold the new iteration to it.
#pragma once

#include <string>
#include <vector>

#include "genealogy/marginaltrees.hpp"
#include "state.hpp"

namespace reference {

// The trees of the stretches of numBases sites, left to right, neighbours with the same tree as
// one stretch; stretches end at the breakpoints of the recombination nodes below `root`.
std::vector<coalweave::MarginalTree> MarginalTrees(coalweave::Node *root,
                                                   const std::vector<coalweave::Node *> &tips);
// The sample nodes (type 2) below `root`.
std::vector<coalweave::Node *> SampleNodesBelow(coalweave::Node *root);

}  // namespace reference
