#include "treeiter.hpp"

#include <algorithm>
#include <cstdint>

#include "../base/fatal.hpp"

namespace coalweave {

namespace {

void MarkChanged(TreeIterator &it, int node) {
  if (!it.tracking) return;
  // A reader clears only the nodes it reads; with marks it leaves out the subtrees without marks,
  // whose set nodes may then have clear ancestors: the walk goes on to the root.
  for (int u = node; u >= 0 && (it.counting || !it.changed[u]); u = it.links[u].parent) {
    it.changed[u] = 1;
  }
}

void AddCount(TreeIterator &it, int from, int count) {
  for (int u = from; u >= 0; u = it.links[u].parent) it.markedBelow[u] += count;
}

void Insert(TreeIterator &it, std::uint32_t number) {
  const RecordEdge &edge = EdgeAt(it, number);
  const int p = edge.parent, c = edge.child;
  TreeIterator::Links &child = it.links[static_cast<std::size_t>(c)];
  TreeIterator::Links &up = it.links[static_cast<std::size_t>(p)];
  child.parent = p;
  child.prevSib = up.lastChild;
  child.nextSib = -1;
  if (up.lastChild < 0) {
    up.firstChild = c;
  } else {
    it.links[static_cast<std::size_t>(up.lastChild)].nextSib = c;
  }
  up.lastChild = c;
  if (it.withEdgeUp) it.edgeUp[static_cast<std::size_t>(c)] = static_cast<int>(number);
  MarkChanged(it, p);
  if (it.counting && it.markedBelow[static_cast<std::size_t>(c)] != 0) {
    AddCount(it, p, it.markedBelow[static_cast<std::size_t>(c)]);
  }
}

void Remove(TreeIterator &it, std::uint32_t number) {
  const RecordEdge &edge = EdgeAt(it, number);
  const int p = edge.parent, c = edge.child;
  MarkChanged(it, p);
  TreeIterator::Links &child = it.links[static_cast<std::size_t>(c)];
  TreeIterator::Links &up = it.links[static_cast<std::size_t>(p)];
  if (child.prevSib < 0) {
    up.firstChild = child.nextSib;
  } else {
    it.links[static_cast<std::size_t>(child.prevSib)].nextSib = child.nextSib;
  }
  if (child.nextSib < 0) {
    up.lastChild = child.prevSib;
  } else {
    it.links[static_cast<std::size_t>(child.nextSib)].prevSib = child.prevSib;
  }
  child.parent = child.prevSib = child.nextSib = -1;
  if (it.withEdgeUp) it.edgeUp[static_cast<std::size_t>(c)] = -1;
  if (it.counting && it.markedBelow[static_cast<std::size_t>(c)] != 0) {
    AddCount(it, p, -it.markedBelow[static_cast<std::size_t>(c)]);
  }
}

// The numbers of the edges read in the order of `key` (a site from 0 to length), ties in their
// own order: a counting sort, as a genealogy has millions of edges and few distinct ends.
template <typename Key>
void SortBy(const TreeIterator &it, int length, Key key, std::vector<std::uint32_t> &sorted) {
  const std::size_t count = it.edges->size() + (it.extra != nullptr ? it.extra->size() : 0);
  if (count > UINT32_MAX) Fatal("Too many edges in the genealogy (%zu)\n", count);
  std::vector<std::uint32_t> start(static_cast<std::size_t>(length) + 2, 0);
  for (std::size_t i = 0; i < count; ++i) {
    ++start[static_cast<std::size_t>(key(EdgeAt(it, i))) + 1];
  }
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  sorted.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    sorted[start[static_cast<std::size_t>(key(EdgeAt(it, i)))]++] = static_cast<std::uint32_t>(i);
  }
}

void Start(TreeIterator &it, const Record &record, const std::vector<RecordEdge> &edges,
           const std::vector<RecordEdge> *extra, const std::vector<char> &marks) {
  it.record = &record;
  it.edges = &edges;
  it.extra = extra;
  const std::size_t n = record.nodes.size();
  it.links.assign(n, TreeIterator::Links());
  it.edgeUp.assign(it.withEdgeUp ? n : 0, -1);
  it.changed.assign(it.tracking ? n : 0, 1);
  it.counting = !marks.empty();
  it.marked.assign(it.counting ? n : 0, 0);
  it.markedBelow.assign(it.counting ? n : 0, 0);
  for (std::size_t i = 0; i < marks.size() && i < n; ++i) {
    it.marked[i] = marks[i];
    it.markedBelow[i] = marks[i] ? 1 : 0;
  }
  SortBy(
      it, record.length, [](const RecordEdge &e) { return e.left; }, it.byLeft);
  SortBy(
      it, record.length, [](const RecordEdge &e) { return e.right; }, it.byRight);
  it.nextIn = it.nextOut = 0;
  it.left = it.right = 0;
}

// The edges a few places ahead in `order` are fetched while the iterator works on the current
// one: they lie anywhere in the table, and so do the links of their nodes.
void Prefetch(const TreeIterator &it, const std::vector<std::uint32_t> &order, std::size_t next) {
  constexpr std::size_t kEdgeAhead = 16, kLinksAhead = 8;
  if (next + kEdgeAhead < order.size()) __builtin_prefetch(&EdgeAt(it, order[next + kEdgeAhead]));
  if (next + kLinksAhead < order.size()) {
    const RecordEdge &edge = EdgeAt(it, order[next + kLinksAhead]);
    __builtin_prefetch(&it.links[static_cast<std::size_t>(edge.child)]);
    __builtin_prefetch(&it.links[static_cast<std::size_t>(edge.parent)]);
  }
}

}  // namespace

void StartTrees(TreeIterator &it, const Record &record, bool withFill,
                const std::vector<char> &marks) {
  Start(it, record, record.edges, withFill ? &record.fillEdges : nullptr, marks);
}

void StartTreesOf(TreeIterator &it, const Record &record, const std::vector<RecordEdge> &edges,
                  const std::vector<char> &marks) {
  Start(it, record, edges, nullptr, marks);
}

bool NextTree(TreeIterator &it) {
  const int length = it.record->length;
  if (it.right >= length) return false;
  it.left = it.right;
  while (it.nextOut < it.byRight.size() && EdgeAt(it, it.byRight[it.nextOut]).right <= it.left) {
    Prefetch(it, it.byRight, it.nextOut);
    Remove(it, it.byRight[it.nextOut++]);
  }
  while (it.nextIn < it.byLeft.size() && EdgeAt(it, it.byLeft[it.nextIn]).left <= it.left) {
    Prefetch(it, it.byLeft, it.nextIn);
    Insert(it, it.byLeft[it.nextIn++]);
  }
  int right = length;
  if (it.nextIn < it.byLeft.size()) right = std::min(right, EdgeAt(it, it.byLeft[it.nextIn]).left);
  if (it.nextOut < it.byRight.size()) {
    right = std::min(right, EdgeAt(it, it.byRight[it.nextOut]).right);
  }
  it.right = right;
  return true;
}

std::vector<char> MarksFor(const Record &record, const std::vector<int> &nodes) {
  std::vector<char> marks(record.nodes.size(), 0);
  std::size_t marked = 0;
  bool onlySamples = true;
  for (int node : nodes) {
    char &mark = marks[static_cast<std::size_t>(node)];
    if (!mark) ++marked;
    mark = 1;
    onlySamples =
        onlySamples && record.nodes[static_cast<std::size_t>(node)].kind == NodeKind::Sample;
  }
  std::size_t samples = 0;
  for (const RecordNode &node : record.nodes) samples += node.kind == NodeKind::Sample;
  if (onlySamples && marked == samples) marks.clear();
  return marks;
}

int TreeRootOf(const TreeIterator &it, int node) {
  while (Parent(it, node) >= 0) node = Parent(it, node);
  return node;
}

}  // namespace coalweave
