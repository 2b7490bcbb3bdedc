// The marginal trees of a replicate: for every stretch of sites between two breakpoints, the
// tree of the tips that the sites' lineages form, read off the genealogy without changing it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../state.hpp"

namespace coalweave {

struct MarginalTree {
  int sites = 0;       // length of the stretch
  std::string newick;  // the tree without the closing ';'
};

// The trees of the stretches of numBases sites, left to right; neighbours with the same tree
// are one stretch. Tips are named by their labels, branch lengths are age differences.
// Stretches end at the breakpoints of the recombination nodes below `root`; at a site, a
// lineage that meets a recombination pair goes up through the node of the pair that carries the
// site, and the tree's root is where the lineages of all tips have met.
std::vector<MarginalTree> MarginalTrees(Node *root, const std::vector<Node *> &tips);
// The sample nodes (NodeKind::Sample) below `root`, in the order a walk down from the root finds
// them.
std::vector<Node *> SampleNodesBelow(Node *root);
// Writes "//" and a line "[n]tree;" per stretch.
void WriteMarginalTrees(std::FILE *out, Node *root, const std::vector<Node *> &tips);

}  // namespace coalweave
