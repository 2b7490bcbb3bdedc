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

std::size_t AncestralWords() { return (static_cast<std::size_t>(numBases) + 63) / 64; }

Node *TakeNode() {
  Node *node = avail;
  if (node != nullptr) {
    avail = node->next;
    // numBases is fixed for a run; only tests change it between pool uses.
    if (node->ancestral.size() != AncestralWords()) node->ancestral.resize(AncestralWords());
  } else {
    try {
      allNodes.push_back(std::make_unique<Node>());
      node = allNodes.back().get();
    } catch (const std::bad_alloc &) {
      Fatal("Out of memory allocating Node (NodePop)\n");
    }
    try {
      node->ancestral.resize(AncestralWords());
    } catch (const std::bad_alloc &) {
      Fatal("Out of memory allocating ancestral gamete (IndiPop)\n");
    }
  }
  // Every site ancestral; the bits past the last site stay 0 so that word-wise operations
  // never see material beyond the sequence.
  const std::size_t words = node->ancestral.size();
  for (std::size_t w = 0; w < words; ++w) node->ancestral[w] = ~std::uint64_t{0};
  const int tail = numBases & 63;
  if (tail != 0 && words > 0) node->ancestral[words - 1] = (std::uint64_t{1} << tail) - 1;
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
