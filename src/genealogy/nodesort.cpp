/*
 * Orders node pointers by the number their names start with, sorting a list of parsed keys and
 * copying its nodes back.
 */
#include "nodesort.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace coalweave {

void heapify_Nodelist(std::vector<KeyedNode> &list, int index) {
  int parent = (index - 1) / 2;  // truncated toward zero: index 0 gives 0
  // `parent` never turns negative: the loop ends at position 0 at the latest, where an entry meets
  // itself.
  while (parent >= 0) {
    if (list[index].key > list[parent].key) {
      std::swap(list[index], list[parent]);
      index = parent;
      // The halved parent, not the parent's parent: the order of equal keys depends on it.
      parent = parent / 2;
    } else {
      break;
    }
  }
}

// Needs the largest key in front on entry; an empty list gives `last` -1 and no pass.
void heapsort_Nodelist(std::vector<KeyedNode> &list, int last) {
  for (int count = last; count >= 1; --count) {
    std::swap(list[0], list[count]);
    // Climbs such as 6, 2, 1, 0 leave the tree's parent links, yet a key above all before it still
    // reaches the front.
    for (int i = 0; i < count; ++i) heapify_Nodelist(list, i);
  }
}

void SortNodesByLabel(std::vector<Node *> &nodes) {
  std::vector<KeyedNode> list;
  list.reserve(nodes.size());
  for (Node *node : nodes) list.push_back({std::atof(node->name.c_str()), node});
  const int n = static_cast<int>(list.size());
  for (int i = 0; i < n; ++i) heapify_Nodelist(list, i);
  heapsort_Nodelist(list, n - 1);
  for (std::size_t i = 0; i < list.size(); ++i) nodes[i] = list[i].node;
}

void SortNodesByLabelStably(std::vector<Node *> &nodes) {
  std::vector<KeyedNode> list;
  list.reserve(nodes.size());
  // Names without a leading number read as 0 and tie.
  for (Node *node : nodes) list.push_back({std::atof(node->name.c_str()), node});
  std::stable_sort(list.begin(), list.end(),
                   [](const KeyedNode &a, const KeyedNode &b) { return a.key < b.key; });
  for (std::size_t i = 0; i < list.size(); ++i) nodes[i] = list[i].node;
}

}  // namespace coalweave
