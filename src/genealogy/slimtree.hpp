// The slim tree: the part of the genealogy that the output shows (sampled nodes, meeting points of
// two retained lineages, recombination nodes above a retained node), stored in the nodes' slim
// children and ancestor links.
#pragma once

#include <vector>

#include "../state.hpp"

namespace coalweave {

// Retained nodes of a serial replicate in post-order (the last one is the slim tree's top).
extern std::vector<Node *> OUTStorage;
extern int slimNodes;  // entries of OUTStorage in use
extern int slimIDs;    // next label number

// Empties OUTStorage, sets slimNodes and slimIDs to 0 and starts a new build of the slim tree.
void ResetSlimTree();

// Builds the slim tree below `node` and returns the node that stands for that subtree (the node,
// one of its retained descendants, or nullptr). Retained nodes are labelled in post-order and, in
// serial replicates, appended to OUTStorage.
Node *BuildSlimTree(Node *node);
// Sets ancestor1 (and, below a recombination pair, ancestor2) of every node below `node` in the
// slim tree; the links of `node` itself are left as they are.
void FixSlimAncestors(Node *node);

}  // namespace coalweave
