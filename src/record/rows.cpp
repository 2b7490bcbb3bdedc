#include "rows.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace coalweave {

namespace {

struct Change {
  int site;
  char base;
};
using Changes = std::vector<Change>;

bool BySite(const Change &change, int site) { return change.site < site; }

std::ptrdiff_t Offset(std::size_t i) { return static_cast<std::ptrdiff_t>(i); }

// The first entry of `list` from `from` on whose site is at least `site`: the next few entries,
// then a doubling search, as the next stretch of a node usually starts a few entries on.
inline std::size_t Seek(const Changes &list, std::size_t from, int site) {
  const std::size_t n = list.size();
  for (const std::size_t near = std::min(n, from + 4); from < near; ++from) {
    if (list[from].site >= site) return from;
  }
  if (from >= n || list[from].site >= site) return from;
  // list[low].site < site throughout.
  std::size_t low = from;
  std::size_t step = 1;
  while (low + step < n && list[low + step].site < site) {
    low += step;
    step *= 2;
  }
  const std::size_t high = std::min(n, low + step);
  return static_cast<std::size_t>(
      std::lower_bound(list.begin() + Offset(low + 1), list.begin() + Offset(high), site, BySite) -
      list.begin());
}

// The edges above each node: those of child c are Edge(k) for k in [begin[c], begin[c + 1]).
// The walks add a node's edges right after the node, so the record's table is ordered by child
// already and `order` stays empty; otherwise (fill edges, tables built by hand) it lists the
// edges by child, as positions in the record's edges followed by its fill edges.
struct EdgesAbove {
  const std::vector<RecordEdge> *edges = nullptr;
  const std::vector<RecordEdge> *fill = nullptr;  // or null
  std::vector<std::size_t> begin;
  std::vector<std::size_t> order;
  // Whether every edge's parent has a lower id than its child.
  bool parentsFirst = true;

  std::size_t Count() const { return edges->size() + (fill != nullptr ? fill->size() : 0); }
  const RecordEdge &At(std::size_t i) const {
    return i < edges->size() ? (*edges)[i] : (*fill)[i - edges->size()];
  }
  const RecordEdge &Edge(std::size_t k) const { return At(order.empty() ? k : order[k]); }
};

// The working tables of WrittenChanges.
struct ChangesScratch {
  EdgesAbove up;
  std::vector<std::pair<int, int>> own;
  std::vector<int> readers;
  std::vector<int> kept;
  std::vector<int> slotOf;
  // For ChangesDownTheTrees: the children of each node, the written place of each node, the
  // mutations in site order and the nodes still to visit.
  std::vector<std::size_t> below;
  std::vector<int> children;
  std::vector<int> writtenAt;
  std::vector<int> bySite;
  std::vector<int> stack;

  std::size_t Bytes() const {
    return (up.begin.capacity() + up.order.capacity() + below.capacity()) * sizeof(std::size_t) +
           (readers.capacity() + kept.capacity() + slotOf.capacity() + children.capacity() +
            writtenAt.capacity() + bySite.capacity() + stack.capacity()) *
               sizeof(int) +
           own.capacity() * sizeof(std::pair<int, int>);
  }
};

void IndexEdgesAbove(const Record &record, bool withFill, EdgesAbove &up) {
  up.edges = &record.edges;
  up.fill = nullptr;
  up.order.clear();
  if (withFill && !record.fillEdges.empty()) up.fill = &record.fillEdges;
  const std::size_t total = up.Count();
  up.begin.assign(record.nodes.size() + 1, 0);
  bool ordered = true;
  bool parentsFirst = true;
  int lastChild = 0;
  for (const std::vector<RecordEdge> *table : {up.edges, up.fill}) {
    if (table == nullptr) continue;
    for (const RecordEdge &edge : *table) {
      ++up.begin[static_cast<std::size_t>(edge.child) + 1];
      ordered = ordered && edge.child >= lastChild;
      parentsFirst = parentsFirst && edge.parent < edge.child;
      lastChild = edge.child;
    }
  }
  up.parentsFirst = parentsFirst;
  for (std::size_t c = 1; c < up.begin.size(); ++c) up.begin[c] += up.begin[c - 1];
  if (!ordered) {
    std::vector<std::size_t> next(up.begin.begin(), up.begin.end() - 1);
    up.order.resize(total);
    for (std::size_t i = 0; i < total; ++i) {
      up.order[next[static_cast<std::size_t>(up.At(i).child)]++] = i;
    }
  }
}

// The nodes, every parent before its children; empty when that is the order of the ids, as in
// every record of a walk (a node gets its id once the nodes above it have theirs). Otherwise
// depth first from the nodes without parents, so that few nodes wait for their children at once.
std::vector<int> ParentsFirst(const Record &record, const EdgesAbove &up) {
  const std::size_t n = record.nodes.size();
  std::vector<int> order;
  if (up.parentsFirst) return order;
  // The edges below each node, and each node's count of edges from parents not yet placed.
  std::vector<std::size_t> below(n + 1, 0);
  for (std::size_t i = 0; i < up.Count(); ++i) {
    ++below[static_cast<std::size_t>(up.At(i).parent) + 1];
  }
  for (std::size_t p = 1; p <= n; ++p) below[p] += below[p - 1];
  std::vector<std::size_t> children(up.Count());
  std::vector<std::size_t> next(below.begin(), below.end() - 1);
  std::vector<std::size_t> waiting(n, 0);
  for (std::size_t i = 0; i < up.Count(); ++i) {
    children[next[static_cast<std::size_t>(up.At(i).parent)]++] = i;
    ++waiting[static_cast<std::size_t>(up.At(i).child)];
  }
  std::vector<int> ready;
  for (std::size_t u = n; u-- > 0;) {
    if (waiting[u] == 0) ready.push_back(static_cast<int>(u));
  }
  order.reserve(n);
  while (!ready.empty()) {
    const int u = ready.back();
    ready.pop_back();
    order.push_back(u);
    const std::size_t from = below[static_cast<std::size_t>(u)];
    const std::size_t to = below[static_cast<std::size_t>(u) + 1];
    for (std::size_t k = to; k-- > from;) {
      const int c = up.At(children[k]).child;
      if (--waiting[static_cast<std::size_t>(c)] == 0) ready.push_back(c);
    }
  }
  return order;
}

// The changes of every written node: the sites where a mutation lies on its path up the site's
// tree, with the base of the youngest of them, in site order (that base may be the root's again).
// Each node's list is its parents' lists over the stretches of its edges, then its own
// mutations in the order of the record (a parent's mutation at a site comes before its
// descendants', so a younger change overrides an older one).
//
// A node reads its parents run by run, a run being consecutive edges from one parent; a
// parent's list goes once its last run has been read, so that the cost follows the mutations on
// the paths and not the nodes of each site's tree, of which most have one child. Only a node
// with changes holds a list: where mutations are sparse most nodes have none, and such a node
// costs a look at its edges.
//
// The lists of the written nodes go into `rows`, in the written order. `order` is that of
// ParentsFirst and edgeAt(k) is Edge(k) of `up`, read in place where the table allows.
template <typename EdgeAt>
void CollectChanges(const Record &record, const EdgesAbove &up, const std::vector<int> &order,
                    const EdgeAt &edgeAt, ChangesScratch &scratch, std::vector<Changes> &rows) {
  const std::size_t n = record.nodes.size();

  // The mutations by node, each node's in the order of the record: (node, index) pairs.
  std::vector<std::pair<int, int>> &own = scratch.own;
  own.resize(record.mutations.size());
  for (std::size_t i = 0; i < own.size(); ++i)
    own[i] = {record.mutations[i].node, static_cast<int>(i)};
  std::sort(own.begin(), own.end());

  // The runs from each node that are still to be read. Only the runs from a node with a list
  // are counted down: a node without one never gets one, and its children need not tell it.
  std::vector<int> &readers = scratch.readers;
  readers.assign(n, 0);
  for (std::size_t u = 0; u < n; ++u) {
    int last = -1;
    for (std::size_t k = up.begin[u]; k < up.begin[u + 1]; ++k) {
      const int p = edgeAt(k).parent;
      if (p != last) ++readers[static_cast<std::size_t>(p)];
      last = p;
    }
  }
  // The number of times each node is written: its list is kept to the end.
  std::vector<int> &kept = scratch.kept;
  kept.assign(n, 0);
  for (int id : record.written) ++kept[static_cast<std::size_t>(id)];

  // The lists live in slots that are handed on: few are in use at once, and a slot keeps its
  // capacity for the next node. A slot is only added before any list is read for the node.
  std::vector<Changes> slots;
  std::vector<int> freeSlots;
  std::vector<int> &slotOf = scratch.slotOf;
  slotOf.assign(n, -1);
  // A slot keeps the room of a short list only: the long ones near the samples would otherwise
  // stay allocated in the free slots.
  constexpr std::size_t kKeptRoom = 4096;
  const auto Release = [&](std::size_t u) {
    const int slot = slotOf[u];
    if (slot < 0) return;
    Changes &list = slots[static_cast<std::size_t>(slot)];
    if (list.capacity() > kKeptRoom) {
      Changes().swap(list);
    } else {
      list.clear();
    }
    freeSlots.push_back(slot);
    slotOf[u] = -1;
  };
  const auto DoneReading = [&](int p) {
    const std::size_t parent = static_cast<std::size_t>(p);
    if (--readers[parent] == 0 && !kept[parent]) Release(parent);
  };
  std::vector<RecordEdge> stretches;
  std::vector<std::pair<int, std::size_t>> cursors;
  const auto ByLeft = [](const RecordEdge &a, const RecordEdge &b) { return a.left < b.left; };

  std::size_t ownAt = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t u = order.empty() ? i : static_cast<std::size_t>(order[i]);
    const int node = static_cast<int>(u);
    if (!order.empty()) {
      ownAt = static_cast<std::size_t>(
          std::lower_bound(own.begin(), own.end(), std::make_pair(node, -1)) - own.begin());
    }
    while (ownAt < own.size() && own[ownAt].first < node) ++ownAt;
    const bool hasOwn = ownAt < own.size() && own[ownAt].first == node;
    const std::size_t edgesFrom = up.begin[u];
    const std::size_t edgesTo = up.begin[u + 1];
    bool inherits = false;
    for (std::size_t k = edgesFrom; k < edgesTo && !inherits; ++k) {
      inherits = slotOf[static_cast<std::size_t>(edgeAt(k).parent)] >= 0;
    }
    if (!inherits && !hasOwn) continue;
    // The node's edges by left end: read in place where the table holds them so.
    const RecordEdge *edgesBegin = edgesFrom < edgesTo ? &edgeAt(edgesFrom) : nullptr;
    const RecordEdge *edgesEnd = edgesFrom < edgesTo ? edgesBegin + (edgesTo - edgesFrom) : nullptr;
    bool inPlace = true;
    for (std::size_t k = edgesFrom + 1; k < edgesTo && inPlace; ++k) {
      inPlace = &edgeAt(k) == &edgeAt(k - 1) + 1 && edgeAt(k - 1).left <= edgeAt(k).left;
    }
    if (!inPlace) {
      stretches.clear();
      for (std::size_t k = edgesFrom; k < edgesTo; ++k) stretches.push_back(edgeAt(k));
      std::sort(stretches.begin(), stretches.end(), ByLeft);
      edgesBegin = stretches.data();
      edgesEnd = edgesBegin + stretches.size();
    }
    // The stretches from the parent of the first one, when no other parent's come between them:
    // a node that is its last reader takes that parent's list over (the only child of its
    // parent, the second child of a coalescence, a recombination below its left node).
    const RecordEdge *lead = edgesBegin;
    while (lead != edgesEnd && lead->parent == edgesBegin->parent) ++lead;
    bool takes = lead != edgesBegin;
    for (const RecordEdge *edge = lead; edge != edgesEnd && takes; ++edge) {
      takes = edge->parent != edgesBegin->parent;
    }
    const std::size_t p0 = takes ? static_cast<std::size_t>(edgesBegin->parent) : 0;
    takes = takes && readers[p0] == 1 && !kept[p0] && slotOf[p0] >= 0;
    Changes *mine = nullptr;
    const RecordEdge *copied = edgesBegin;
    if (takes) {
      slotOf[u] = slotOf[p0];
      slotOf[p0] = -1;
      mine = &slots[static_cast<std::size_t>(slotOf[u])];
      // Stretch by stretch, the entries it covers move down over those it does not; where the
      // child covers every entry of its parent (most of a chain of single children) none moves.
      Changes &list = *mine;
      std::size_t filled = 0;
      std::size_t at = 0;
      for (const RecordEdge *edge = edgesBegin; edge != lead; ++edge) {
        const std::size_t begin = Seek(list, at, edge->left);
        const std::size_t end = Seek(list, begin, edge->right);
        if (filled != begin) {
          std::copy(list.begin() + Offset(begin), list.begin() + Offset(end),
                    list.begin() + Offset(filled));
        }
        filled += end - begin;
        at = end;
      }
      list.resize(filled);
      copied = lead;
    } else {
      if (freeSlots.empty()) {
        freeSlots.push_back(static_cast<int>(slots.size()));
        slots.emplace_back();
      }
      slotOf[u] = freeSlots.back();
      freeSlots.pop_back();
      mine = &slots[static_cast<std::size_t>(slotOf[u])];
    }
    // The other stretches are copied after them, in site order. Where the last stretch of each
    // parent ended: the next one starts after it.
    cursors.clear();
    for (const RecordEdge *edge = copied; edge != edgesEnd; ++edge) {
      const int from = slotOf[static_cast<std::size_t>(edge->parent)];
      if (from < 0) continue;
      const Changes &above = slots[static_cast<std::size_t>(from)];
      std::size_t *at = nullptr;
      for (auto &cursor : cursors) {
        if (cursor.first == edge->parent) at = &cursor.second;
      }
      if (at == nullptr) {
        cursors.push_back({edge->parent, 0});
        at = &cursors.back().second;
      }
      const std::size_t begin = Seek(above, *at, edge->left);
      const std::size_t end = Seek(above, begin, edge->right);
      if (end > begin) {
        mine->insert(mine->end(), above.begin() + Offset(begin), above.begin() + Offset(end));
      }
      *at = end;
    }
    int last = -1;
    for (std::size_t k = edgesFrom; k < edgesTo; ++k) {
      const int p = edgeAt(k).parent;
      if (p != last) DoneReading(p);
      last = p;
    }
    // A mutation acts on the edge above its node: at a site no edge of the node covers, the node
    // is not in the site's tree.
    for (; ownAt < own.size() && own[ownAt].first == node; ++ownAt) {
      const RecordMutation &m = record.mutations[static_cast<std::size_t>(own[ownAt].second)];
      const RecordEdge *piece =
          std::upper_bound(edgesBegin, edgesEnd, m.site,
                           [](int site, const RecordEdge &edge) { return site < edge.left; });
      if (piece == edgesBegin || (piece - 1)->right <= m.site) continue;
      const auto at = std::lower_bound(mine->begin(), mine->end(), m.site, BySite);
      if (at != mine->end() && at->site == m.site) {
        at->base = m.base;
      } else {
        mine->insert(at, {m.site, m.base});
      }
    }
    if (kept[u]) {
      // A written node's list is final: it keeps no spare room until the end.
      mine->shrink_to_fit();
    } else if (readers[u] == 0 || mine->empty()) {
      Release(u);
    }
  }
  // A node written twice (not done by any walk) gets its list copied.
  for (std::size_t i = record.written.size(); i-- > 0;) {
    const std::size_t u = static_cast<std::size_t>(record.written[i]);
    if (slotOf[u] < 0) continue;
    Changes &list = slots[static_cast<std::size_t>(slotOf[u])];
    if (--kept[u] == 0) {
      rows[i] = std::move(list);
    } else {
      rows[i] = list;
    }
  }
}

// The same changes for sparse mutations, where a mutation reaches few nodes and most nodes none:
// each mutation's base goes down its site's tree from its node to the written nodes below, the
// mutations of a site taken parents first (and a node's own in the order of the record), so
// that a younger change overrides an older one. The cost follows the nodes reached, not the
// edges of the record. Reads a table `up` holds in place, its ids parents first; gives up,
// returning false, once it has visited `budget` nodes.
bool ChangesDownTheTrees(const Record &record, const EdgesAbove &up, std::size_t budget,
                         ChangesScratch &scratch, std::vector<Changes> &rows) {
  const std::size_t n = record.nodes.size();
  const RecordEdge *edges = record.edges.data();
  // The children of each node: child c is listed under p once per run of its edges from p. The
  // table lists the edges by child, so a run is a stretch of the table with one child and parent.
  const std::size_t count = record.edges.size();
  const auto StartsRun = [edges](std::size_t k) {
    return k == 0 || edges[k].child != edges[k - 1].child || edges[k].parent != edges[k - 1].parent;
  };
  std::vector<std::size_t> &below = scratch.below;
  below.assign(n + 1, 0);
  for (std::size_t k = 0; k < count; ++k) {
    if (StartsRun(k)) ++below[static_cast<std::size_t>(edges[k].parent) + 1];
  }
  for (std::size_t p = 1; p <= n; ++p) below[p] += below[p - 1];
  std::vector<int> &children = scratch.children;
  children.resize(below[n]);
  for (std::size_t k = 0; k < count; ++k) {
    if (StartsRun(k)) children[below[static_cast<std::size_t>(edges[k].parent)]++] = edges[k].child;
  }
  // below[p] now ends the children of p: shifted, it starts them.
  for (std::size_t p = n; p > 0; --p) below[p] = below[p - 1];
  below[0] = 0;
  std::vector<int> &writtenAt = scratch.writtenAt;
  writtenAt.assign(n, -1);
  for (std::size_t i = record.written.size(); i-- > 0;) {
    writtenAt[static_cast<std::size_t>(record.written[i])] = static_cast<int>(i);
  }
  std::vector<int> &bySite = scratch.bySite;
  bySite.resize(record.mutations.size());
  for (std::size_t i = 0; i < bySite.size(); ++i) bySite[i] = static_cast<int>(i);
  std::stable_sort(bySite.begin(), bySite.end(), [&record](int a, int b) {
    const RecordMutation &x = record.mutations[static_cast<std::size_t>(a)];
    const RecordMutation &y = record.mutations[static_cast<std::size_t>(b)];
    return x.site != y.site ? x.site < y.site : x.node < y.node;
  });
  // The edge above node `u` over `site`, or null.
  const auto EdgeOver = [&up, edges](int u, int site) -> const RecordEdge * {
    const std::size_t node = static_cast<std::size_t>(u);
    for (std::size_t k = up.begin[node]; k < up.begin[node + 1]; ++k) {
      if (edges[k].left <= site && site < edges[k].right) return edges + k;
    }
    return nullptr;
  };
  std::vector<int> &stack = scratch.stack;
  std::size_t visits = 0;
  for (const int index : bySite) {
    const RecordMutation &m = record.mutations[static_cast<std::size_t>(index)];
    // A mutation acts on the edge above its node: at a site no edge of the node covers, the node
    // is not in the site's tree.
    if (EdgeOver(m.node, m.site) == nullptr) continue;
    stack.assign(1, m.node);
    while (!stack.empty()) {
      const int u = stack.back();
      stack.pop_back();
      if (++visits > budget) return false;
      const int at = writtenAt[static_cast<std::size_t>(u)];
      if (at >= 0) {
        Changes &row = rows[static_cast<std::size_t>(at)];
        if (!row.empty() && row.back().site == m.site) {
          row.back().base = m.base;
        } else {
          row.push_back({m.site, m.base});
        }
      }
      const std::size_t node = static_cast<std::size_t>(u);
      for (std::size_t j = below[node]; j < below[node + 1]; ++j) {
        const RecordEdge *edge = EdgeOver(children[j], m.site);
        if (edge != nullptr && edge->parent == u) stack.push_back(children[j]);
      }
    }
  }
  // A node written twice (not done by any walk) gets its list copied.
  for (std::size_t i = 0; i < record.written.size(); ++i) {
    const int first = writtenAt[static_cast<std::size_t>(record.written[i])];
    if (first != static_cast<int>(i)) rows[i] = rows[static_cast<std::size_t>(first)];
  }
  return true;
}

// The changes of every written node, as CollectChanges finds them (or ChangesDownTheTrees, when
// the mutations are few beside the nodes).
std::vector<Changes> WrittenChanges(const Record &record) {
  std::vector<Changes> rows(record.written.size());
  if (record.mutations.empty() || record.written.empty()) return rows;
  // Tables of this size taken and freed anew for every replicate cost the allocator more than
  // their use: they keep their room for the next one unless they are large.
  static ChangesScratch scratch;
  IndexEdgesAbove(record, record.keepsFill, scratch.up);
  const EdgesAbove &up = scratch.up;
  const std::vector<int> order = ParentsFirst(record, up);
  const bool inPlace = up.order.empty() && up.fill == nullptr;
  // A mutation reaches a share of its site's tree, whose nodes are a share of the record's: with
  // few mutations beside the nodes the trees are cheaper to go down than the lists to hand on
  // over every node and edge. The budget, half of what the lists would read, bounds what a
  // wrong guess costs before the lists take over.
  constexpr std::size_t kNodesPerMutation = 64;
  const bool sparse = record.mutations.size() * kNodesPerMutation < record.nodes.size();
  if (inPlace && order.empty() && sparse &&
      ChangesDownTheTrees(record, up, (record.nodes.size() + record.edges.size()) / 2, scratch,
                          rows)) {
    // Done.
  } else if (inPlace) {
    rows.assign(record.written.size(), Changes());
    const RecordEdge *table = record.edges.data();
    CollectChanges(
        record, up, order, [table](std::size_t k) -> const RecordEdge & { return table[k]; },
        scratch, rows);
  } else {
    CollectChanges(
        record, up, order, [&up](std::size_t k) -> const RecordEdge & { return up.Edge(k); },
        scratch, rows);
  }
  constexpr std::size_t kKeptScratchBytes = std::size_t{8} << 20;
  if (scratch.Bytes() > kKeptScratchBytes) scratch = ChangesScratch();
  return rows;
}

}  // namespace

void ForEachChangedSite(
    const Record &record,
    const std::function<void(int site, const std::vector<char> &bases)> &visit) {
  const std::vector<Changes> rows = WrittenChanges(record);
  // Each row waits in the bucket of the site of its next entry, the buckets covering a window of
  // sites at a time: a site costs the rows changed there, not every row.
  constexpr int kWindow = 1 << 16;
  constexpr int kNone = -1;
  std::vector<std::size_t> next(rows.size(), 0);
  std::vector<int> link(rows.size(), kNone);
  std::vector<int> bucket(kWindow, kNone);
  std::vector<char> bases(rows.size());
  for (std::int64_t start = 0; start < record.length; start += kWindow) {
    const int windowStart = static_cast<int>(start);
    const int end = static_cast<int>(std::min<std::int64_t>(record.length, start + kWindow));
    const auto Wait = [&](int row) {
      const Changes &changes = rows[static_cast<std::size_t>(row)];
      const std::size_t at = next[static_cast<std::size_t>(row)];
      if (at >= changes.size() || changes[at].site >= end) return;
      int &head = bucket[static_cast<std::size_t>(changes[at].site - windowStart)];
      link[static_cast<std::size_t>(row)] = head;
      head = row;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) Wait(static_cast<int>(i));
    for (int b = 0; b < end - windowStart; ++b) {
      int row = bucket[static_cast<std::size_t>(b)];
      if (row == kNone) continue;
      bucket[static_cast<std::size_t>(b)] = kNone;
      const int site = windowStart + b;
      std::fill(bases.begin(), bases.end(), record.root[static_cast<std::size_t>(site)]);
      while (row != kNone) {
        const std::size_t i = static_cast<std::size_t>(row);
        row = link[i];
        bases[i] = rows[i][next[i]++].base;
        Wait(static_cast<int>(i));
      }
      visit(site, bases);
    }
  }
}

bool IsVariable(const std::vector<char> &bases) {
  // All the bases are one when each equals the next.
  return bases.size() > 1 && std::memcmp(bases.data(), bases.data() + 1, bases.size() - 1) != 0;
}

namespace {

// The rows of the written nodes from the changes the walk kept, or false when it did not keep
// those of every written node.
bool KeptRows(const Record &record, Rows &rows) {
  const std::vector<std::pair<int, std::size_t>> &kept = record.keptRows;
  if (record.keptDropped || kept.size() < record.written.size()) return false;
  // The walk keeps them in the order it writes the samples, which the written list keeps unless
  // it was ordered anew (a Demes run's samples): then they are found by id.
  std::vector<std::pair<int, std::size_t>> byId;
  bool inOrder = kept.size() == record.written.size();
  for (std::size_t i = 0; i < record.written.size() && inOrder; ++i) {
    inOrder = kept[i].first == record.written[i];
  }
  if (!inOrder) {
    byId.resize(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) byId[k] = {kept[k].first, k};
    std::sort(byId.begin(), byId.end());
  }
  std::vector<std::size_t> entry(record.written.size());
  for (std::size_t i = 0; i < record.written.size(); ++i) {
    if (inOrder) {
      entry[i] = i;
      continue;
    }
    const auto found = std::lower_bound(byId.begin(), byId.end(),
                                        std::make_pair(record.written[i], std::size_t{0}));
    if (found == byId.end() || found->first != record.written[i]) return false;
    entry[i] = found->second;
  }
  rows.changes.resize(record.written.size());
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const std::size_t k = entry[i];
    const std::size_t end = k + 1 < kept.size() ? kept[k + 1].second : record.keptChanges.size();
    rows.changes[i].assign(record.keptChanges.begin() + Offset(kept[k].second),
                           record.keptChanges.begin() + Offset(end));
  }
  return true;
}

}  // namespace

Rows BuildRows(const Record &record) {
  Rows rows;
  if (KeptRows(record, rows)) return rows;
  std::vector<Changes> changes = WrittenChanges(record);
  rows.changes.resize(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    for (const Change &change : changes[i]) {
      if (change.base != record.root[static_cast<std::size_t>(change.site)]) {
        rows.changes[i].push_back({change.site, change.base});
      }
    }
    Changes().swap(changes[i]);
  }
  return rows;
}

void BuildRow(const Record &record, const Rows &rows, std::size_t i, char *codes) {
  std::copy(record.root.begin(), record.root.end(), codes);
  for (const auto &[site, base] : rows.changes[i]) codes[site] = base;
}

}  // namespace coalweave
