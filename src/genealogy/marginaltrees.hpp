// The marginal trees of a replicate: for every stretch of sites, the tree of the tips that the
// sites' lineages form, read off the record's edges stretch by stretch (genealogy/treeiter.hpp).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../record/record.hpp"

namespace coalweave {

struct MarginalTree {
  int sites = 0;       // length of the stretch
  std::string newick;  // the tree without the closing ';'
};

// The trees of the stretches of the record's sites, left to right; neighbours with the same tree
// are one stretch. Tips (node ids) are named by their labels, branch lengths are age
// differences (a length of 0 is written 0); nodes with one lineage below them are passed over,
// and a node's two lineages come in the genealogy's order. The tree's root is where the
// lineages of all tips have met. Ends the run when they never meet at some site.
std::vector<MarginalTree> MarginalTrees(const Record &record, const std::vector<int> &tips);
// The tips of the marginal trees: the written sample nodes, or every sample node when the
// sequences are drawn from intervals below a starting level or none of the written sequences
// is a sample node.
std::vector<int> TreeTips(const Record &record);
// Writes "//" and a line "[n]tree;" per stretch.
void WriteMarginalTrees(std::FILE *out, const Record &record, const std::vector<int> &tips);

}  // namespace coalweave
