#include "nodepool.hpp"

#include <memory>
#include <new>
#include <vector>

#include "../base/fatal.hpp"

namespace coalweave {

namespace {

Node *avail = nullptr;  // head of the free pool, linked through `next`
// Every node ever allocated: the pool owns them for the whole run.
std::vector<std::unique_ptr<Node>> allNodes;
// Sequence buffers not lent to any node.
std::vector<std::vector<char>> freeSequences;
long sequencesAllocated = 0;

Node *TakeNode() {
  Node *node = avail;
  if (node != nullptr) {
    avail = node->next;
  } else {
    try {
      allNodes.push_back(std::make_unique<Node>());
      node = allNodes.back().get();
    } catch (const std::bad_alloc &) {
      Fatal("Out of memory allocating Node (NodePop)\n");
    }
  }
  // Every site ancestral.
  try {
    SetSites(&node->ancestral, 0, numBases);
  } catch (const std::bad_alloc &) {
    Fatal("Out of memory allocating ancestral gamete (IndiPop)\n");
  }
  node->firstSite = numBases > 0 ? 0 : -1;
  node->lastSite = numBases - 1;
  return node;
}

}  // namespace

Node *FirstNodePop() {
  Node *node = TakeNode();
  node->next = node;
  node->prev = node;
  node->breakpoint = -1;
  return node;
}

Node *NodePop(Node *at) {
  Node *node = TakeNode();
  node->next = at;
  at->prev->next = node;
  node->prev = at->prev;
  at->prev = node;
  node->breakpoint = -1;
  return node;
}

void Stack(Node *node) {
  node->next = avail;
  avail = node;
}

void SequencePop(Node *node) {
  const std::size_t size = static_cast<std::size_t>(numBases) + 1;
  if (node->sequence.size() == size) return;
  if (!freeSequences.empty()) {
    node->sequence.swap(freeSequences.back());
    freeSequences.pop_back();
    // numBases is fixed for a run; only tests change it between uses.
    if (node->sequence.size() == size) return;
  }
  try {
    node->sequence.assign(size, 0);
    ++sequencesAllocated;
  } catch (const std::bad_alloc &) {
    Fatal("Out of memory allocating sequence (IndiPop)\n");
  }
}

void SequenceStack(Node *node) {
  if (node->sequence.empty()) return;
  freeSequences.emplace_back();
  freeSequences.back().swap(node->sequence);
}

void EmptyNodePool() { avail = nullptr; }

long NodesAllocated() { return static_cast<long>(allNodes.size()); }

long SequencesAllocated() { return sequencesAllocated; }

void RestackAllNodes() {
  avail = nullptr;
  for (const std::unique_ptr<Node> &node : allNodes) Stack(node.get());
}

void ReleaseNodePool() {
  avail = nullptr;
  allNodes.clear();
  freeSequences.clear();
}

}  // namespace coalweave
