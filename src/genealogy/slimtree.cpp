#include "slimtree.hpp"

namespace coalweave {

std::vector<Node *> OUTStorage;
int slimNodes;  // entries of OUTStorage in use extern int slimIDs;    // next label number Node
                // *BuildSlimTree(Node *node);
void FixSlimAncestors(Node * /*node*/) {}

}  // namespace coalweave
