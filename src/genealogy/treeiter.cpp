#include "treeiter.hpp"

#include <algorithm>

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

void Insert(TreeIterator &it, const RecordEdge &edge) {
  const int p = edge.parent, c = edge.child;
  TreeIterator::Links &child = it.links[c];
  TreeIterator::Links &up = it.links[p];
  child.parent = p;
  child.prevSib = up.lastChild;
  child.nextSib = -1;
  if (up.lastChild < 0) {
    up.firstChild = c;
  } else {
    it.links[up.lastChild].nextSib = c;
  }
  up.lastChild = c;
  MarkChanged(it, p);
  if (it.counting && it.markedBelow[c] != 0) AddCount(it, p, it.markedBelow[c]);
}

void Remove(TreeIterator &it, const RecordEdge &edge) {
  const int p = edge.parent, c = edge.child;
  MarkChanged(it, p);
  TreeIterator::Links &child = it.links[c];
  TreeIterator::Links &up = it.links[p];
  if (child.prevSib < 0) {
    up.firstChild = child.nextSib;
  } else {
    it.links[child.prevSib].nextSib = child.nextSib;
  }
  if (child.nextSib < 0) {
    up.lastChild = child.prevSib;
  } else {
    it.links[child.nextSib].prevSib = child.prevSib;
  }
  child.parent = child.prevSib = child.nextSib = -1;
  if (it.counting && it.markedBelow[c] != 0) AddCount(it, p, -it.markedBelow[c]);
}

// The edges in the order of `key` (a site from 0 to length): a counting sort, as a genealogy
// has millions of edges and few distinct ends.
template <typename Key>
void SortBy(const std::vector<const std::vector<RecordEdge> *> &tables, int length, Key key,
            std::vector<RecordEdge> &sorted) {
  std::vector<std::size_t> start(static_cast<std::size_t>(length) + 2, 0);
  std::size_t count = 0;
  for (const std::vector<RecordEdge> *table : tables) {
    for (const RecordEdge &edge : *table) ++start[static_cast<std::size_t>(key(edge)) + 1];
    count += table->size();
  }
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  sorted.resize(count);
  for (const std::vector<RecordEdge> *table : tables) {
    for (const RecordEdge &edge : *table)
      sorted[start[static_cast<std::size_t>(key(edge))]++] = edge;
  }
}

}  // namespace

namespace {

void Start(TreeIterator &it, const Record &record,
           const std::vector<const std::vector<RecordEdge> *> &tables,
           const std::vector<char> &marks) {
  it.record = &record;
  const std::size_t n = record.nodes.size();
  it.links.assign(n, TreeIterator::Links());
  it.changed.assign(it.tracking ? n : 0, 1);
  it.counting = !marks.empty();
  it.marked.assign(it.counting ? n : 0, 0);
  it.markedBelow.assign(it.counting ? n : 0, 0);
  for (std::size_t i = 0; i < marks.size() && i < n; ++i) {
    it.marked[i] = marks[i];
    it.markedBelow[i] = marks[i] ? 1 : 0;
  }
  SortBy(
      tables, record.length, [](const RecordEdge &e) { return e.left; }, it.byLeft);
  SortBy(
      tables, record.length, [](const RecordEdge &e) { return e.right; }, it.byRight);
  it.nextIn = it.nextOut = 0;
  it.left = it.right = 0;
}

}  // namespace

void StartTrees(TreeIterator &it, const Record &record, bool withFill,
                const std::vector<char> &marks) {
  it.extra = withFill ? &record.fillEdges : nullptr;
  std::vector<const std::vector<RecordEdge> *> tables{&record.edges};
  if (it.extra != nullptr) tables.push_back(it.extra);
  Start(it, record, tables, marks);
}

void StartTreesOf(TreeIterator &it, const Record &record, const std::vector<RecordEdge> &edges,
                  const std::vector<char> &marks) {
  it.extra = nullptr;
  Start(it, record, {&edges}, marks);
}

bool NextTree(TreeIterator &it) {
  const int length = it.record->length;
  if (it.right >= length) return false;
  it.left = it.right;
  while (it.nextOut < it.byRight.size() && it.byRight[it.nextOut].right <= it.left) {
    Remove(it, it.byRight[it.nextOut++]);
  }
  while (it.nextIn < it.byLeft.size() && it.byLeft[it.nextIn].left <= it.left) {
    Insert(it, it.byLeft[it.nextIn++]);
  }
  int right = length;
  if (it.nextIn < it.byLeft.size()) right = std::min(right, it.byLeft[it.nextIn].left);
  if (it.nextOut < it.byRight.size()) right = std::min(right, it.byRight[it.nextOut].right);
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
