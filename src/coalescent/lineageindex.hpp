// An order-statistics index of the live lineages: per deme, the lineages sorted by a position key
// (their place in the live list), each with a weight, so that the c-th lineage of a deme and the
// lineage in whose share of the deme's total weight a number falls are found in O(log n) steps.
#pragma once

#include <cstdint>
#include <vector>

#include "../state.hpp"

namespace coalweave {

// One lineage in the index: a node of its deme's balanced search tree (a treap, ordered by `key`,
// heap-ordered by `priority`), with the size and the weight of its subtree.
struct LineageEntry {
  Node *node = nullptr;
  std::int64_t key = 0;
  std::int64_t weight = 0;
  std::int64_t subtreeWeight = 0;
  int subtreeCount = 0;
  int deme = -1;  // -1 while the entry is free
  int left = -1;
  int right = -1;
  std::uint32_t priority = 0;
};

// Entries are reused through `freeEntries`, so the storage follows the number of lineages held
// at once; `roots` holds one tree per deme seen so far (at most kMaxDemes).
struct LineageIndex {
  std::vector<LineageEntry> entries;
  std::vector<int> freeEntries;
  std::vector<int> roots;
  std::uint64_t priorityState = 0x9e3779b97f4a7c15u;
};

// Empties the index (its storage is kept for the next use).
void ClearLineageIndex(LineageIndex &index);
// Adds `node` to `deme` at position `key` (keys of one deme are distinct; a smaller key comes
// first) with `weight` >= 0, and returns its handle, valid until the entry is removed.
int InsertLineage(LineageIndex &index, int deme, std::int64_t key, std::int64_t weight, Node *node);
void RemoveLineage(LineageIndex &index, int handle);
// Moves the lineage to `deme`, where it takes the place that its key gives it.
void MoveLineage(LineageIndex &index, int handle, int deme);
void SetLineageWeight(LineageIndex &index, int handle, std::int64_t weight);
int LineagesInDeme(const LineageIndex &index, int deme);
std::int64_t DemeWeight(const LineageIndex &index, int deme);
// Handle of the c-th lineage of `deme` by key, c from 0; requires c < LineagesInDeme.
int SelectLineage(const LineageIndex &index, int deme, int c);
// Handle of the lineage in whose share `x` falls, the shares laid end to end in key order:
// the first lineage whose weight, added to the weights before it, exceeds x. A lineage of weight
// 0 is never found. Requires 0 <= x < DemeWeight. When `rest` is given it receives x less the
// weights before the lineage found (its rank within that lineage's share).
int SelectLineageByWeight(const LineageIndex &index, int deme, std::int64_t x,
                          std::int64_t *rest = nullptr);

inline Node *LineageNode(const LineageIndex &index, int handle) {
  return index.entries[static_cast<std::size_t>(handle)].node;
}

}  // namespace coalweave
