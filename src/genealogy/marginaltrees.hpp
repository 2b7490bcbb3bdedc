// The marginal trees of a replicate: for every stretch of sites, the tree of the tips that the
// sites' lineages form, read off the record's edges stretch by stretch (genealogy/treeiter.hpp).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../coalescent/treelabels.hpp"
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
// The edges of the trees are read off the labels kept while the record's genealogy was built
// when `labels` are given and serve these tips (TreeLabelsServe), else off the record's edges.
std::vector<MarginalTree> MarginalTrees(const Record &record, const std::vector<int> &tips,
                                        const TreeLabels *labels = nullptr);
// Whether `labels` hold the trees of the record's genealogy with the tips `tips`: kept through
// every event of it, and their samples are the tips.
bool TreeLabelsServe(const Record &record, const std::vector<int> &tips, const TreeLabels &labels);
// The tips of the marginal trees: the written sample nodes, or every sample node when the
// sequences are drawn from intervals below a starting level or none of the written sequences
// is a sample node.
std::vector<int> TreeTips(const Record &record);
// Writes "//" and a line "[n]tree;" per stretch; `labels` as in MarginalTrees.
void WriteMarginalTrees(std::FILE *out, const Record &record, const std::vector<int> &tips,
                        const TreeLabels *labels = nullptr);

}  // namespace coalweave
