// The live lineages of the smaller genealogy by deme, for the events' draws: per deme an array
// of lineages in no particular order, with a Fenwick tree of their weights (their links), so
// that the c-th lineage is found in one step and the lineage in whose share of the deme's weight
// a number falls in O(log n). A lineage leaves by the last one taking its slot: a uniform draw
// over the slots stays a uniform draw over the lineages, and the share of each lineage stays its
// weight, which is all the draws need.
#pragma once

#include <cstdint>
#include <vector>

#include "../state.hpp"

namespace coalweave {

// A lineage and its weight side by side: a draw that finds the lineage has its weight at hand.
struct Slot {
  Node *node;
  std::int64_t weight;
};

struct DemeSlots {
  std::vector<Slot> slots;
  // Fenwick tree over the slots, 1-based: entry i holds the weights of slots (i - lowbit(i), i].
  std::vector<std::int64_t> partial = std::vector<std::int64_t>(1, 0);
};

struct DemeLineages {
  std::vector<DemeSlots> demes;
};

// Empties every deme (the storage is kept for the next use).
void ClearDemeLineages(DemeLineages &lineages);
// Adds `node` to `deme` with `weight` >= 0; its slot goes into node->lineageEntry.
void PutLineage(DemeLineages &lineages, Node *node, int deme, std::int64_t weight);
// Takes `node` (held in node->deme) out; the deme's last lineage moves into its slot.
void TakeLineage(DemeLineages &lineages, Node *node);
// Moves `node` from node->deme to `deme`, keeping its weight; node->deme is left to the caller.
void ShiftLineage(DemeLineages &lineages, Node *node, int deme);
void ReweighLineage(DemeLineages &lineages, const Node *node, std::int64_t weight);
int CountInDeme(const DemeLineages &lineages, int deme);
std::int64_t WeightOfDeme(const DemeLineages &lineages, int deme);
// The lineage in slot c of `deme` (c from 0; requires c < CountInDeme).
Node *LineageInSlot(const DemeLineages &lineages, int deme, int c);
// The lineage in whose share `x` falls, the shares laid end to end in slot order; a lineage of
// weight 0 is never found. Requires 0 <= x < WeightOfDeme. When `rest` is given it receives x
// less the weights before the lineage found.
Node *LineageByWeight(const DemeLineages &lineages, int deme, std::int64_t x,
                      std::int64_t *rest = nullptr);

}  // namespace coalweave
