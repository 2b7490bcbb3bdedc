#include "nodesort.hpp"

namespace coalweave {

void heapify_Nodelist(std::vector<KeyedNode> & /*list*/, int /*index*/) {}
void heapsort_Nodelist(std::vector<KeyedNode> & /*list*/, int /*last*/) {}
void SortNodesByLabel(std::vector<Node *> & /*nodes*/) {}

}  // namespace coalweave
