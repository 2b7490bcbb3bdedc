#include "nodepool.hpp"

namespace coalweave {

Node *FirstNodePop() { return nullptr; }
Node *NodePop(Node * /*at*/) { return nullptr; }
void Stack(Node * /*node*/) {}
void EmptyNodePool() {}
long NodesAllocated() { return 0; }

}  // namespace coalweave
