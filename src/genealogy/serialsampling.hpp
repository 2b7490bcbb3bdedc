// Choice of the sampled sequences of a serial replicate that starts at the present.
#pragma once

#include "../state.hpp"

namespace coalweave {

// Marks the sampled nodes of the replicate's NodesPerPeriod (rows 0 .. LastPeriod - 1; the root
// `g.first` is the only node of row LastPeriod) and renumbers every node's period into a level
// counted down from the root, or into its clock period when the clock is on. Adds the marked nodes
// to `g.numSampled`.
void PickPeriods2(GenealogyState &g);

}  // namespace coalweave
