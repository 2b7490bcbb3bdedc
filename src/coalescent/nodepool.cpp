#include "nodepool.hpp"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "../base/fatal.hpp"

namespace coalweave {

namespace {

// The free pool, taken from the back. A stack of pointers rather than a list through the nodes'
// own links: the next free node is known without reading the one taken, which lies anywhere in
// memory, and the nodes further down can be fetched ahead.
std::vector<Node *> &avail = *new std::vector<Node *>();
// Every node ever allocated, in the order they were allocated: the pool owns them for the whole
// run. They sit in blocks whose capacity is reserved once, so a node never moves, and nodes made
// one after another lie next to each other in memory, which the walks over the genealogy read
// much faster than nodes scattered over the heap.
// Never destroyed: at exit the system takes the memory back at once, where destroying millions
// of nodes one by one takes a noticeable time.
std::vector<std::vector<Node>> &blocks = *new std::vector<std::vector<Node>>();
// Blocks double from the first to the largest size: a short run holds little, a long one makes
// few allocations.
constexpr std::size_t kFirstBlock = 16;
constexpr std::size_t kLargestBlock = 4096;

Node *FreshNode() {
  if (blocks.empty() || blocks.back().size() == blocks.back().capacity()) {
    const std::size_t size =
        blocks.empty() ? kFirstBlock : std::min(2 * blocks.back().capacity(), kLargestBlock);
    std::vector<Node> block;
    block.reserve(size);
    blocks.push_back(std::move(block));
  }
  blocks.back().emplace_back();
  return &blocks.back().back();
}
// The room (in stretches) of the materials of the nodes in the pool: a node brings its room when
// it is stacked and takes it when it is taken again, and nothing changes it in between.
std::size_t pooledRoom = 0;
// Sequence buffers not lent to any node.
std::vector<NodeSequence> freeSequences;
long sequencesAllocated = 0;

// How many takes ahead a free node is fetched (an event takes up to two nodes), and how many
// takes ahead its material, whose place is known once the node is at hand.
constexpr std::size_t kFetchAhead = 4;
constexpr std::size_t kFetchMaterialAhead = 2;

// A node of the pool, or a fresh one; with `allSites` it carries every site, otherwise no site
// (the event that makes it sets its material at once, in room of the size it needs).
Node *TakeNode(bool allSites) {
  Node *node = nullptr;
  if (!avail.empty()) {
    node = avail.back();
    avail.pop_back();
    pooledRoom -= node->ancestral.capacity();
    // The pool hands nodes back in the order the walks stacked them, scattered over the blocks:
    // fetching one a few takes ahead saves waiting for it then (its links and its material).
    if (avail.size() >= kFetchAhead) {
      Node *ahead = avail[avail.size() - kFetchAhead];
      __builtin_prefetch(ahead, 1);
      __builtin_prefetch(&ahead->ancestral, 1);
    }
    if (avail.size() >= kFetchMaterialAhead) {
      const Material &material = avail[avail.size() - kFetchMaterialAhead]->ancestral;
      if (material.capacity() > 0) __builtin_prefetch(material.data(), 1);
    }
  } else {
    try {
      node = FreshNode();
      // A node that carries every site comes with room for two stretches of material: it fits
      // the allocator's smallest chunk as one does, and a coalescence then unites two single
      // stretches without growing the material.
      if (allSites) node->ancestral.reserve(2);
    } catch (const std::bad_alloc &) {
      Fatal("Out of memory allocating Node (NodePop)\n");
    }
  }
  node->labelSlot = UINT32_MAX;
  if (!allSites) {
    node->firstSite = -1;
    node->lastSite = -1;
    return node;
  }
  // Every site ancestral.
  try {
    SetSites(&node->ancestral, 0, params.numBases);
  } catch (const std::bad_alloc &) {
    Fatal("Out of memory allocating ancestral gamete (IndiPop)\n");
  }
  node->firstSite = params.numBases > 0 ? 0 : -1;
  node->lastSite = params.numBases - 1;
  return node;
}

}  // namespace

Node *FirstNodePop() {
  Node *node = TakeNode(true);
  node->next = node;
  node->prev = node;
  node->breakpoint = -1;
  node->birthDeme = -1;
  return node;
}

Node *NodePop(Node *at, bool allSites) {
  Node *node = TakeNode(allSites);
  node->next = at;
  at->prev->next = node;
  node->prev = at->prev;
  at->prev = node;
  node->breakpoint = -1;
  node->birthDeme = -1;
  return node;
}

void Stack(Node *node) {
  // Handed back once the walk has read it, its material is at hand: emptied now, the nodes of the
  // pool carry no sites without a pass over them all.
  node->ancestral.clear();
  pooledRoom += node->ancestral.capacity();
  avail.push_back(node);
}

void SequencePop(Node *node) {
  const std::size_t size = static_cast<std::size_t>(params.numBases) + 1;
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

void EmptyNodePool() {
  avail.clear();
  pooledRoom = 0;
}

long NodesAllocated() {
  long count = 0;
  for (const std::vector<Node> &block : blocks) count += static_cast<long>(block.size());
  return count;
}

std::size_t MaterialStretches() {
  std::size_t count = 0;
  for (const std::vector<Node> &block : blocks) {
    for (const Node &node : block) count += node.ancestral.size();
  }
  return count;
}

long SequencesAllocated() { return sequencesAllocated; }

void ReserveNodeStack() { avail.reserve(static_cast<std::size_t>(NodesAllocated())); }

void RestackAllNodes() {
  EmptyNodePool();
  for (std::vector<Node> &block : blocks) {
    for (Node &node : block) Stack(&node);
  }
}

void ReleaseNodeMaterial(std::size_t keptBytes) {
  // Every node in the pool (as after a walk): each material is empty already.
  if (avail.size() == static_cast<std::size_t>(NodesAllocated()) &&
      pooledRoom * sizeof(SiteInterval) <= keptBytes) {
    return;
  }
  std::size_t room = 0;
  for (std::vector<Node> &block : blocks) {
    for (Node &node : block) {
      room += node.ancestral.capacity();
      node.ancestral.clear();
    }
  }
  if (room * sizeof(SiteInterval) <= keptBytes) return;
  for (std::vector<Node> &block : blocks) {
    for (Node &node : block) Material().swap(node.ancestral);
  }
  pooledRoom = 0;
  ReleaseMaterialRoom();
}

void ReleaseNodePool() {
  EmptyNodePool();
  blocks.clear();
  freeSequences.clear();
  ReleaseMaterialRoom();
}

}  // namespace coalweave
