// Sort of the listed nodes by the value of their labels.
#pragma once

#include <vector>

#include "../state.hpp"

namespace coalweave {

// A listed node with its label's value, computed once per replicate.
struct KeyedNode {
  double key;
  Node *node;
};

void heapify_Nodelist(std::vector<KeyedNode> &list, int index);
void heapsort_Nodelist(std::vector<KeyedNode> &list, int last);
// Keys of `nodes`, heapify of every position, then the sort; the order of equal keys is part of
// the output. These steps take time quadratic in the nodes, and the order they leave equal keys
// in follows no rule simpler than the steps themselves: the full network keeps them for its
// bytes.
void SortNodesByLabel(std::vector<Node *> &nodes);
// The same ascending order of label values in O(n log n), equal keys in the order of `nodes`:
// the order of the smaller genealogy, whose draws differ from the full network's anyway.
void SortNodesByLabelStably(std::vector<Node *> &nodes);

}  // namespace coalweave
