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
// the output.
void SortNodesByLabel(std::vector<Node *> &nodes);

}  // namespace coalweave
