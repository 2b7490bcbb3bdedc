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

void Insert(TreeIterator &it, std::size_t k) {
  const int p = it.byLeft[k].parent, c = it.byLeft[k].child;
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
  if (it.withEdgeUp) it.edgeUp[static_cast<std::size_t>(c)] = static_cast<int>(it.numbers[k]);
  MarkChanged(it, p);
  if (it.counting && it.markedBelow[static_cast<std::size_t>(c)] != 0) {
    AddCount(it, p, it.markedBelow[static_cast<std::size_t>(c)]);
  }
}

// Removes the edge up from `c`: the edges of a node are apart, so the one that ends is the one in
// the tree.
void Remove(TreeIterator &it, int c) {
  const int p = it.links[static_cast<std::size_t>(c)].parent;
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

// The sites where some edge read starts or ends, and the rank of each among them: a bit per
// site marks them, and a count per 64 sites with the bits below a site in its word gives its
// rank, so that neither a table per site of counts nor a sort of every edge's ends is needed.
struct EndRanks {
  std::vector<std::uint64_t> bits;
  std::vector<std::uint32_t> below;  // marked sites before each word
  int Rank(int site) const {
    const std::size_t s = static_cast<std::size_t>(site);
    const std::uint64_t under = (std::uint64_t{1} << (s & 63)) - 1;
    return static_cast<int>(below[s >> 6]) + __builtin_popcountll(bits[s >> 6] & under);
  }
};

EndRanks MarkEnds(const TreeIterator &it, int length, std::size_t count, std::vector<int> &ends) {
  EndRanks ranks;
  ranks.bits.assign(static_cast<std::size_t>(length) / 64 + 1, 0);
  auto mark = [&ranks](int site) {
    const std::size_t s = static_cast<std::size_t>(site);
    ranks.bits[s >> 6] |= std::uint64_t{1} << (s & 63);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const RecordEdge &e = EdgeAt(it, i);
    mark(e.left);
    mark(e.right);
  }
  ranks.below.resize(ranks.bits.size());
  std::uint32_t total = 0;
  ends.clear();
  for (std::size_t w = 0; w < ranks.bits.size(); ++w) {
    ranks.below[w] = total;
    total += static_cast<std::uint32_t>(__builtin_popcountll(ranks.bits[w]));
    for (std::uint64_t word = ranks.bits[w]; word != 0; word &= word - 1) {
      ends.push_back(static_cast<int>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(word))));
    }
  }
  return ranks;
}

// The edges read in the order of `key` (the rank of an end among `ends`), ties in their own
// order, as `put` writes them: a counting sort, as a genealogy has millions of edges and few
// distinct ends. `before` gets the count of the edges whose key lies before each rank.
template <typename Key, typename Put>
void SortBy(const TreeIterator &it, std::size_t keys, Key key, std::vector<std::uint32_t> &before,
            Put put) {
  const std::size_t count = it.edges->size() + (it.extra != nullptr ? it.extra->size() : 0);
  before.assign(keys + 1, 0);
  for (std::size_t i = 0; i < count; ++i) {
    ++before[static_cast<std::size_t>(key(EdgeAt(it, i))) + 1];
  }
  for (std::size_t i = 1; i < before.size(); ++i) before[i] += before[i - 1];
  std::vector<std::uint32_t> at(before.begin(), before.end() - 1);
  for (std::size_t i = 0; i < count; ++i) {
    const RecordEdge &e = EdgeAt(it, i);
    put(at[static_cast<std::size_t>(key(e))]++, e, static_cast<std::uint32_t>(i));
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
  const std::size_t count = edges.size() + (extra != nullptr ? extra->size() : 0);
  if (count > UINT32_MAX) Fatal("Too many edges in the genealogy (%zu)\n", count);
  it.byLeft.resize(count);
  it.byRight.resize(count);
  it.numbers.resize(it.withEdgeUp ? count : 0);
  {
    const EndRanks ranks = MarkEnds(it, record.length, count, it.ends);
    SortBy(
        it, it.ends.size(), [&ranks](const RecordEdge &e) { return ranks.Rank(e.left); },
        it.inBefore,
        [&it](std::size_t k, const RecordEdge &e, std::uint32_t number) {
          it.byLeft[k] = {e.parent, e.child};
          if (it.withEdgeUp) it.numbers[k] = number;
        });
    SortBy(
        it, it.ends.size(), [&ranks](const RecordEdge &e) { return ranks.Rank(e.right); },
        it.outBefore,
        [&it](std::size_t k, const RecordEdge &e, std::uint32_t) { it.byRight[k] = e.child; });
  }
  it.nextIn = it.nextOut = it.nextEnd = 0;
  it.left = it.right = 0;
}

// The links of the nodes of the edges a few places ahead are fetched while the iterator works on
// the current one: they lie anywhere.
void PrefetchIn(const TreeIterator &it, std::size_t next) {
  constexpr std::size_t kAhead = 8;
  if (next + kAhead < it.byLeft.size()) {
    __builtin_prefetch(&it.links[static_cast<std::size_t>(it.byLeft[next + kAhead].child)]);
    __builtin_prefetch(&it.links[static_cast<std::size_t>(it.byLeft[next + kAhead].parent)]);
  }
}
void PrefetchOut(const TreeIterator &it, std::size_t next) {
  constexpr std::size_t kAhead = 8;
  if (next + kAhead < it.byRight.size()) {
    __builtin_prefetch(&it.links[static_cast<std::size_t>(it.byRight[next + kAhead])]);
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
  // The ends up to the stretch's first site: the edges that end there go, those that start there
  // come.
  while (it.nextEnd < it.ends.size() && it.ends[it.nextEnd] <= it.left) ++it.nextEnd;
  const std::size_t upTo = it.nextEnd;
  for (const std::size_t out = it.outBefore[upTo]; it.nextOut < out;) {
    PrefetchOut(it, it.nextOut);
    Remove(it, it.byRight[it.nextOut++]);
  }
  for (const std::size_t in = it.inBefore[upTo]; it.nextIn < in;) {
    PrefetchIn(it, it.nextIn);
    Insert(it, it.nextIn++);
  }
  // The stretch ends at the next site where an edge starts or ends.
  it.right = it.nextEnd < it.ends.size() ? std::min(it.ends[it.nextEnd], length) : length;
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
