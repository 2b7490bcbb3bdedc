#include "treeiter.hpp"

#include <algorithm>

namespace coalweave {

namespace {

void Insert(TreeIterator &it, const RecordEdge &edge) {
  const int p = edge.parent, c = edge.child;
  it.parent[c] = p;
  const int last = it.lastChild[p];
  it.prevSib[c] = last;
  it.nextSib[c] = -1;
  if (last < 0) {
    it.firstChild[p] = c;
  } else {
    it.nextSib[last] = c;
  }
  it.lastChild[p] = c;
  const int count = it.markedBelow[c];
  if (count != 0) {
    for (int u = p; u >= 0; u = it.parent[u]) it.markedBelow[u] += count;
  }
}

void Remove(TreeIterator &it, const RecordEdge &edge) {
  const int p = edge.parent, c = edge.child;
  const int before = it.prevSib[c], after = it.nextSib[c];
  if (before < 0) {
    it.firstChild[p] = after;
  } else {
    it.nextSib[before] = after;
  }
  if (after < 0) {
    it.lastChild[p] = before;
  } else {
    it.prevSib[after] = before;
  }
  it.parent[c] = -1;
  it.prevSib[c] = it.nextSib[c] = -1;
  const int count = it.markedBelow[c];
  if (count != 0) {
    for (int u = p; u >= 0; u = it.parent[u]) it.markedBelow[u] -= count;
  }
}

}  // namespace

void StartTrees(TreeIterator &it, const Record &record, bool withFill,
                const std::vector<char> &marks) {
  it.record = &record;
  it.extra = withFill ? &record.fillEdges : nullptr;
  const std::size_t n = record.nodes.size();
  for (std::vector<int> *column :
       {&it.parent, &it.firstChild, &it.lastChild, &it.prevSib, &it.nextSib}) {
    column->assign(n, -1);
  }
  it.marked.assign(n, 0);
  it.markedBelow.assign(n, 0);
  for (std::size_t i = 0; i < marks.size() && i < n; ++i) {
    it.marked[i] = marks[i];
    it.markedBelow[i] = marks[i] ? 1 : 0;
  }
  it.byLeft.clear();
  for (const RecordEdge &edge : record.edges) it.byLeft.push_back(&edge);
  if (it.extra != nullptr) {
    for (const RecordEdge &edge : *it.extra) it.byLeft.push_back(&edge);
  }
  it.byRight = it.byLeft;
  std::sort(it.byLeft.begin(), it.byLeft.end(),
            [](const RecordEdge *a, const RecordEdge *b) { return a->left < b->left; });
  std::sort(it.byRight.begin(), it.byRight.end(),
            [](const RecordEdge *a, const RecordEdge *b) { return a->right < b->right; });
  it.nextIn = it.nextOut = 0;
  it.left = it.right = 0;
}

bool NextTree(TreeIterator &it) {
  const int length = it.record->length;
  if (it.right >= length) return false;
  it.left = it.right;
  while (it.nextOut < it.byRight.size() && it.byRight[it.nextOut]->right <= it.left) {
    Remove(it, *it.byRight[it.nextOut++]);
  }
  while (it.nextIn < it.byLeft.size() && it.byLeft[it.nextIn]->left <= it.left) {
    Insert(it, *it.byLeft[it.nextIn++]);
  }
  int right = length;
  if (it.nextIn < it.byLeft.size()) right = std::min(right, it.byLeft[it.nextIn]->left);
  if (it.nextOut < it.byRight.size()) right = std::min(right, it.byRight[it.nextOut]->right);
  it.right = right;
  return true;
}

int TreeRootOf(const TreeIterator &it, int node) {
  while (it.parent[node] >= 0) node = it.parent[node];
  return node;
}

}  // namespace coalweave
