#include "extras.hpp"

#include <cstdio>

#include "../base/fatal.hpp"
#include "../genealogy/marginaltrees.hpp"
#include "dates.hpp"
#include "output.hpp"
#include "vcf.hpp"
#include "written.hpp"

namespace coalweave {

namespace {

std::FILE *treesOut = nullptr;

}  // namespace

std::vector<Node *> TreeTips(Node *root) {
  // Drawn from intervals, the written sequences are nodes anywhere in the genealogy, a few of
  // them samples: they all lie on the tree of the samples.
  if (StartAt > 0) return SampleNodesBelow(root);
  std::vector<Node *> tips;
  for (Node *node : written.nodes) {
    if (node->type == 2) tips.push_back(node);
  }
  return tips.empty() ? SampleNodesBelow(root) : tips;
}

void WriteReplicateExtras(Node *root) {
  if (!vcfPrefix.empty()) WriteReplicateVcf();
  if (!datesPrefix.empty()) WriteReplicateDates();
  if (!treesFile.empty()) {
    if (treesOut == nullptr) {
      treesOut = OpenOutput(treesFile);
      if (treesOut == nullptr) Fatal("Error opening tree file: '%s'\n", treesFile.c_str());
    }
    WriteMarginalTrees(treesOut, root, TreeTips(root));
  }
  ResetWrittenSequences();
}

void CloseExtraOutputs() {
  if (treesOut != nullptr) CloseOutput(treesOut, treesFile);
  treesOut = nullptr;
}

}  // namespace coalweave
