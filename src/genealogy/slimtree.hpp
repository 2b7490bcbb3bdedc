// The slim tree: the part of the genealogy that the output shows.
#pragma once

#include <vector>

#include "../state.hpp"

namespace coalweave {

// Retained nodes of a serial replicate in post-order (the last one is the slim tree's top).
extern std::vector<Node *> OUTStorage;
extern int slimNodes;  // entries of OUTStorage in use
extern int slimIDs;    // next label number

Node *BuildSlimTree(Node *node);
void FixSlimAncestors(Node *node);

}  // namespace coalweave
