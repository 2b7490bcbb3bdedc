/*
 * Keeps each deme's lineages in a dense array beside a Fenwick tree of their weights, so that
 * adding, removing, reweighing and drawing by weight stay cheap. The array, the tree and each
 * node's lineageEntry must change together, which Append and Remove see to. Removal and reweighing
 * find the lineage through node->deme and node->lineageEntry, so a caller may change node->deme
 * only after the lineage has been taken out or shifted.
 */
#include "demelineages.hpp"

#include <cstddef>

namespace coalweave {

namespace {

DemeSlots &Deme(DemeLineages &lineages, int deme) {
  if (lineages.demes.size() <= static_cast<std::size_t>(deme)) {
    lineages.demes.resize(static_cast<std::size_t>(deme) + 1);
  }
  return lineages.demes[static_cast<std::size_t>(deme)];
}

const DemeSlots *DemeOf(const DemeLineages &lineages, int deme) {
  return static_cast<std::size_t>(deme) < lineages.demes.size()
             ? &lineages.demes[static_cast<std::size_t>(deme)]
             : nullptr;
}

// Isolates the lowest set bit, which is the number of slots an entry covers: 6 (binary 110) gives
// 2, so entry 6 covers slots 5 and 6.
std::size_t LowBit(std::size_t i) { return i & (~i + 1); }

// Sum of the weights of the first `count` slots.
std::int64_t Prefix(const DemeSlots &slots, std::size_t count) {
  std::int64_t sum = 0;
  for (std::size_t i = count; i > 0; i -= LowBit(i)) sum += slots.partial[i];
  return sum;
}

void AddAt(DemeSlots &slots, std::size_t slot, std::int64_t delta) {
  if (delta == 0) return;
  const std::size_t n = slots.slots.size();
  for (std::size_t i = slot + 1; i <= n; i += LowBit(i)) slots.partial[i] += delta;
}

void Append(DemeSlots &slots, Node *node, std::int64_t weight) {
  const std::size_t i = slots.slots.size() + 1;
  slots.slots.push_back({node, weight});
  // Entry i covers the slots (i - lowbit(i), i]: its own weight and the entries i - 1, i - 2,
  // i - 4, ... that cover the rest (a few on average).
  std::int64_t covered = weight;
  // For i = 4 this adds entries 3 and 2, which cover slot 3 and slots 1 to 2. Weights 5, 0, 3, 2
  // thus give the entries 5, 5, 3, 10.
  for (std::size_t k = 1; k < LowBit(i); k *= 2) covered += slots.partial[i - k];
  slots.partial.push_back(covered);
  node->lineageEntry = static_cast<int>(i - 1);
}

// Empties the slot of `node`: the last lineage moves into it, and the last entry, which covers
// no other slot, goes.
void Remove(DemeSlots &slots, const Node *node) {
  const std::size_t slot = static_cast<std::size_t>(node->lineageEntry);
  const std::size_t last = slots.slots.size() - 1;
  if (slot != last) {
    const Slot moved = slots.slots[last];
    // The tree takes the difference of the two weights, so this must run before the slot is
    // overwritten.
    AddAt(slots, slot, moved.weight - slots.slots[slot].weight);
    slots.slots[slot] = moved;
    moved.node->lineageEntry = static_cast<int>(slot);
  }
  slots.slots.pop_back();
  slots.partial.pop_back();
}

}  // namespace

void ClearDemeLineages(DemeLineages &lineages) {
  for (DemeSlots &slots : lineages.demes) {
    slots.slots.clear();
    // Entry 0 stays as an unused zero, which keeps the tree 1-based and one longer than the slots.
    slots.partial.assign(1, 0);
  }
}

void PutLineage(DemeLineages &lineages, Node *node, int deme, std::int64_t weight) {
  Append(Deme(lineages, deme), node, weight);
}

void TakeLineage(DemeLineages &lineages, Node *node) { Remove(Deme(lineages, node->deme), node); }

void ShiftLineage(DemeLineages &lineages, Node *node, int deme) {
  DemeSlots &from = Deme(lineages, node->deme);
  // The weight is read first because Remove gives the slot to another lineage.
  const std::int64_t weight = from.slots[static_cast<std::size_t>(node->lineageEntry)].weight;
  Remove(from, node);
  Append(Deme(lineages, deme), node, weight);
}

void ReweighLineage(DemeLineages &lineages, const Node *node, std::int64_t weight) {
  DemeSlots &slots = Deme(lineages, node->deme);
  const std::size_t slot = static_cast<std::size_t>(node->lineageEntry);
  AddAt(slots, slot, weight - slots.slots[slot].weight);
  slots.slots[slot].weight = weight;
}

int CountInDeme(const DemeLineages &lineages, int deme) {
  const DemeSlots *slots = DemeOf(lineages, deme);
  return slots == nullptr ? 0 : static_cast<int>(slots->slots.size());
}

std::int64_t WeightOfDeme(const DemeLineages &lineages, int deme) {
  const DemeSlots *slots = DemeOf(lineages, deme);
  return slots == nullptr ? 0 : Prefix(*slots, slots->slots.size());
}

Node *LineageInSlot(const DemeLineages &lineages, int deme, int c) {
  return lineages.demes[static_cast<std::size_t>(deme)].slots[static_cast<std::size_t>(c)].node;
}

Node *LineageByWeight(const DemeLineages &lineages, int deme, std::int64_t x, std::int64_t *rest) {
  const DemeSlots &slots = lineages.demes[static_cast<std::size_t>(deme)];
  const std::size_t n = slots.slots.size();
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  // The most slots whose weights add up to at most x; the lineage after them holds x.
  std::size_t count = 0;
  // Descends the tree by halving steps. With weights 5, 0, 3, 2 and x = 6, entry 4 (10) is too
  // large, entry 2 (5) is taken and leaves x = 1, and entry 3 (3) is too large, so slot index 2 is
  // found with rest 1.
  for (; step > 0; step /= 2) {
    if (count + step <= n && slots.partial[count + step] <= x) {
      count += step;
      x -= slots.partial[count];
    }
  }
  // Reached when x is not below the deme's total weight, or when the deme is empty.
  if (count >= n) return nullptr;
  if (rest != nullptr) *rest = x;
  return slots.slots[count].node;
}

}  // namespace coalweave
