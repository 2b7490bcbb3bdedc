// The free pool of nodes: nodes are taken from it and handed back, never given to the system.
#pragma once

#include "../state.hpp"

namespace coalweave {

// A fresh node forming a live list of its own.
Node *FirstNodePop();
// A fresh node inserted into the live list just before `at`.
Node *NodePop(Node *at);
// Puts `node` back into the pool (changes only its `next` link).
void Stack(Node *node);
// Forgets the pool (nodes taken so far are not reused); used at start-up and by tests.
void EmptyNodePool();
// Number of nodes allocated so far.
long NodesAllocated();
// Hands every node allocated so far back to the pool (benchmarks and tests between replicates).
void RestackAllNodes();
// Frees every node and empties the pool: a clean start for tests.
void ReleaseNodePool();

}  // namespace coalweave
