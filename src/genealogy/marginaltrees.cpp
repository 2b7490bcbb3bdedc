#include "marginaltrees.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "../base/fatal.hpp"
#include "labelids.hpp"
#include "labels.hpp"
#include "treeiter.hpp"
#include "treewriter.hpp"

namespace coalweave {

namespace {

bool IsPairNode(const Record &record, int node) {
  return record.nodes[static_cast<std::size_t>(node)].kind == NodeKind::Recombination;
}

// Which of the two children of `node` in the genealogy leads to `below`, a node below it (0 or
// 1): past the pair nodes, which the trees leave out.
int SlotOf(const Record &record, const RecordNode &node, int below) {
  if (below == node.child1) return 0;
  if (below == node.child2) return 1;
  int x = node.child1;
  while (x >= 0 && IsPairNode(record, x)) x = record.nodes[static_cast<std::size_t>(x)].child1;
  return x == below ? 0 : 1;
}

// The trees of the tips as edges between the nodes that they write: the tips and the nodes where
// two lineages of tips meet. Every other node of a marginal tree has one lineage of tips below
// it and is passed over in the text, and in the smaller genealogy most nodes of every tree are
// such nodes (the pair nodes, and the coalescences with a lineage that does not carry the
// site): the record's trees change at every edge of theirs, the trees of the tips only where
// their text may change, a few edges at a time.
struct TipEdges {
  std::vector<RecordEdge> edges;
  // Per edge: which of the parent's children in the genealogy (0 or 1) the child lies below.
  std::vector<char> slots;
  // When not empty, the edges name their nodes by new numbers: node k is record node nodes[k].
  std::vector<int> nodes;
};

// Where the tips below a node lie at the sites [left, right): below `node`, the node that writes
// them (a tip or a node where two lineages meet).
struct Segment {
  // Left unset when made for storage that is written next.
  Segment() {}  // NOLINT(modernize-use-equals-default)
  Segment(int l, int r, int n) : left(l), right(r), node(n) {}
  int left, right, node;
};

// What the children of a node have handed up to it so far: a run of segments per child, in the
// order they came, from `begin` on in `segments`; whether every run is in the order of its sites.
struct Handed {
  struct Run {
    std::size_t begin;
    int from;
  };
  std::vector<Segment> segments;
  std::vector<Run> runs;
  bool sorted = true;
};

// The edges up from each node: its edges are together in the record when the walk adds them
// with the node (`numbers` is then empty: edge k is number k); edge numbers
// numbers[first[c]] .. numbers[first[c + 1] - 1] lead up from node c.
struct EdgesUp {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> numbers;
  bool numbered = true;  // every edge's parent has a smaller number than its child
};

EdgesUp EdgesUpOf(const Record &record) {
  const std::size_t n = record.nodes.size();
  EdgesUp up;
  up.first.assign(n + 1, 0);
  bool together = true;
  int last = 0;
  for (const RecordEdge &e : record.edges) {
    ++up.first[static_cast<std::size_t>(e.child) + 1];
    together &= e.child >= last;
    up.numbered &= e.parent < e.child;
    last = e.child;
  }
  for (std::size_t i = 1; i <= n; ++i) up.first[i] += up.first[i - 1];
  if (!together) {
    up.numbers.resize(record.edges.size());
    std::vector<std::uint32_t> at(up.first.begin(), up.first.end() - 1);
    for (std::size_t i = 0; i < record.edges.size(); ++i) {
      up.numbers[at[static_cast<std::size_t>(record.edges[i].child)]++] =
          static_cast<std::uint32_t>(i);
    }
  }
  return up;
}

// The record's nodes children before parents: the walk numbers a node after every parent it
// has, so from the last to the first, unless some edge says otherwise; then each node once the
// nodes below it are done.
std::vector<int> ChildrenFirst(const Record &record, const EdgesUp &up) {
  const std::size_t n = record.nodes.size();
  std::vector<int> order;
  order.reserve(n);
  if (up.numbered) {
    for (std::size_t u = n; u-- > 0;) order.push_back(static_cast<int>(u));
    return order;
  }
  std::vector<int> below(n, 0);  // edges down not yet done
  for (const RecordEdge &e : record.edges) ++below[static_cast<std::size_t>(e.parent)];
  std::vector<int> ready;
  for (std::size_t u = n; u-- > 0;) {
    if (below[u] == 0) ready.push_back(static_cast<int>(u));
  }
  while (!ready.empty()) {
    const int c = ready.back();
    ready.pop_back();
    order.push_back(c);
    const std::size_t cc = static_cast<std::size_t>(c);
    for (std::uint32_t k = up.first[cc]; k < up.first[cc + 1]; ++k) {
      const RecordEdge &e = record.edges[up.numbers.empty() ? k : up.numbers[k]];
      if (--below[static_cast<std::size_t>(e.parent)] == 0) ready.push_back(e.parent);
    }
  }
  return order;
}

// Builds the segments of `node` from those its children handed up (`handed`, two runs or more)
// and adds the edges where two of them meet.
struct Meeting {
  const Record *record = nullptr;
  TipEdges *out = nullptr;
  int node = -1;
  std::size_t edgesBefore = 0;
  std::vector<Segment> *mine = nullptr;

  void Carry(int left, int right, int writer) {
    if (!mine->empty() && mine->back().right == left && mine->back().node == writer) {
      mine->back().right = right;
    } else {
      mine->push_back({left, right, writer});
    }
  }
  // An edge from the node to `child` over [left, right), below its child `slot`: the edge to
  // the same child from the stretch before goes on.
  void Join(int left, int right, int child, char slot) {
    for (std::size_t k = out->edges.size(); k-- > edgesBefore;) {
      RecordEdge &e = out->edges[k];
      if (e.right < left) break;
      if (e.right == left && e.child == child && out->slots[k] == slot) {
        e.right = right;
        return;
      }
    }
    out->edges.push_back({left, right, node, child});
    out->slots.push_back(slot);
  }
  // Two lineages meet over [left, right).
  void Meet(int left, int right, int child1, char slot1, int child2, char slot2) {
    Carry(left, right, node);
    Join(left, right, child1, slot1);
    Join(left, right, child2, slot2);
  }
};

// Two runs, each in the order of its sites: walked side by side.
void MeetTwo(Meeting &m, std::vector<Segment> &a, std::size_t split, char slotA, char slotB) {
  std::size_t i = 0, j = split;
  const std::size_t endA = split, endB = a.size();
  while (i < endA || j < endB) {
    if (j == endB || (i < endA && a[i].right <= a[j].left)) {
      m.Carry(a[i].left, a[i].right, a[i].node);
      ++i;
    } else if (i == endA || a[j].right <= a[i].left) {
      m.Carry(a[j].left, a[j].right, a[j].node);
      ++j;
    } else {
      Segment &x = a[i];
      Segment &y = a[j];
      if (x.left < y.left) {
        m.Carry(x.left, y.left, x.node);
        x.left = y.left;
      } else if (y.left < x.left) {
        m.Carry(y.left, x.left, y.node);
        y.left = x.left;
      }
      const int end = std::min(x.right, y.right);
      m.Meet(x.left, end, x.node, slotA, y.node, slotB);
      x.left = y.left = end;
      if (x.left == x.right) ++i;
      if (y.left == y.right) ++j;
    }
  }
}

// Any runs: sorted together, then the stretches where the same segments overlap, left to right.
void MeetMany(Meeting &m, const Handed &handed) {
  struct Piece {
    Segment segment;
    char slot;
  };
  std::vector<Piece> pieces;
  const RecordNode &row = m.record->nodes[static_cast<std::size_t>(m.node)];
  for (std::size_t r = 0; r < handed.runs.size(); ++r) {
    const std::size_t end =
        r + 1 < handed.runs.size() ? handed.runs[r + 1].begin : handed.segments.size();
    const char slot = static_cast<char>(SlotOf(*m.record, row, handed.runs[r].from));
    for (std::size_t k = handed.runs[r].begin; k < end; ++k) {
      pieces.push_back({handed.segments[k], slot});
    }
  }
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece &a, const Piece &b) { return a.segment.left < b.segment.left; });
  std::vector<Piece> active;
  std::size_t next = 0;
  int at = pieces[0].segment.left;
  while (next < pieces.size() || !active.empty()) {
    if (active.empty()) at = std::max(at, pieces[next].segment.left);
    while (next < pieces.size() && pieces[next].segment.left <= at) {
      active.push_back(pieces[next++]);
    }
    int end = next < pieces.size() ? pieces[next].segment.left : m.record->length;
    for (const Piece &p : active) end = std::min(end, p.segment.right);
    if (active.size() == 1) {
      m.Carry(at, end, active[0].segment.node);
    } else {
      m.Carry(at, end, m.node);
      for (const Piece &p : active) m.Join(at, end, p.segment.node, p.slot);
    }
    at = end;
    active.erase(std::remove_if(active.begin(), active.end(),
                                [at](const Piece &p) { return p.segment.right <= at; }),
                 active.end());
  }
}

// The list of node `p` in `lists` (a new one when it has none).
Handed &ListOf(std::size_t p, std::vector<int> &waiting, std::vector<Handed> &lists,
               std::vector<int> &spare) {
  if (waiting[p] < 0) {
    if (spare.empty()) {
      waiting[p] = static_cast<int>(lists.size());
      lists.emplace_back();
    } else {
      waiting[p] = spare.back();
      spare.pop_back();
    }
  }
  return lists[static_cast<std::size_t>(waiting[p])];
}

// The edges of the trees of `tips`, read once off the record's edges from the tips up: each
// node learns, stretch by stretch, which node writes the tips below it (its own where the
// lineages of two children meet, else its one child's) and hands that on to its parents over
// the sites of its edges to them; where two meet it gets an edge to each. Below a tip nothing is
// read.
TipEdges EdgesOfTips(const Record &record, const std::vector<char> &isTip) {
  const std::size_t n = record.nodes.size();
  const EdgesUp up = EdgesUpOf(record);
  const std::vector<int> order = ChildrenFirst(record, up);

  TipEdges out;
  // The nodes whose children have handed up segments: their lists in `lists`, whose storage is
  // used again once read.
  std::vector<int> waiting(n, -1);
  std::vector<Handed> lists;
  std::vector<int> spare;
  std::vector<Segment> mine;
  // The segments of `mine` over an edge to the parent at hand, and the edge's sites.
  struct Span {
    std::uint32_t from, to;
    int left, right;
  };
  std::vector<Span> spans;
  // The pair nodes that are not tips: one child, and nothing to write.
  std::vector<char> relay(n, 0);
  for (std::size_t u = 0; u < n; ++u) {
    relay[u] = !isTip[u] && IsPairNode(record, static_cast<int>(u));
  }
  auto edgeUp = [&](std::uint32_t k) -> const RecordEdge & {
    return record.edges[up.numbers.empty() ? k : up.numbers[k]];
  };
  Meeting meeting;
  meeting.record = &record;
  meeting.out = &out;
  meeting.mine = &mine;
  for (std::size_t at = 0; at < order.size(); ++at) {
    const int u = order[at];
    const std::size_t uu = static_cast<std::size_t>(u);
    mine.clear();
    Handed *handed = waiting[uu] >= 0 ? &lists[static_cast<std::size_t>(waiting[uu])] : nullptr;
    if (isTip[uu]) {
      mine.push_back({0, record.length, u});
    } else if (handed != nullptr && handed->runs.size() == 1 && handed->sorted) {
      // One lineage below at every site: the node writes nothing.
      mine.swap(handed->segments);
    } else if (handed != nullptr && !handed->runs.empty()) {
      meeting.node = u;
      meeting.edgesBefore = out.edges.size();
      if (handed->runs.size() == 2 && handed->sorted) {
        const RecordNode &row = record.nodes[uu];
        MeetTwo(meeting, handed->segments, handed->runs[1].begin,
                static_cast<char>(SlotOf(record, row, handed->runs[0].from)),
                static_cast<char>(SlotOf(record, row, handed->runs[1].from)));
      } else {
        MeetMany(meeting, *handed);
      }
    }
    if (handed != nullptr) {
      handed->segments.clear();
      handed->runs.clear();
      handed->sorted = true;
      spare.push_back(waiting[uu]);
      waiting[uu] = -1;
    }
    // Handed up through the edges to each parent: the segments of `mine` cut to the edges. A
    // node's edges to one parent come together and in the order of their sites, as the walk
    // adds them: the segments over each edge are found going on from the edge before, then
    // copied at once.
    const std::uint32_t end = up.first[uu + 1];
    const Segment *const base = mine.data();
    const std::uint32_t size = static_cast<std::uint32_t>(mine.size());
    for (std::uint32_t k = up.first[uu]; k < end && size != 0;) {
      const int parent = edgeUp(k).parent;
      const std::uint32_t groupFirst = k;
      spans.clear();
      std::uint32_t g = 0;
      std::size_t count = 0;
      int before = 0;
      bool inOrder = true;
      for (; k < end; ++k) {
        const RecordEdge &e = edgeUp(k);
        if (e.parent != parent) break;
        if (e.left < before) {
          inOrder = false;
          g = 0;
        }
        before = e.right;
        while (g != size && base[g].right <= e.left) ++g;
        std::uint32_t h = g;
        while (h != size && base[h].left < e.right) ++h;
        if (h == g) continue;
        spans.push_back({g, h, e.left, e.right});
        count += h - g;
        g = h - 1;
      }
      if (count == 0) continue;
      // A pair node whose edges up are the edges to it (it carries what it is handed, to one
      // parent) hands it all on: the segments go on to the parent, as from the pair node.
      int to = parent, via = u;
      while (relay[static_cast<std::size_t>(to)]) {
        const std::size_t t = static_cast<std::size_t>(to);
        const std::uint32_t from = up.first[t], count2 = up.first[t + 1] - from;
        if (count2 != k - groupFirst) break;
        const int next = edgeUp(from).parent;
        bool same = true;
        for (std::uint32_t j = 0; j < count2 && same; ++j) {
          const RecordEdge &a = edgeUp(from + j), &b = edgeUp(groupFirst + j);
          same = a.parent == next && a.left == b.left && a.right == b.right;
        }
        if (!same) break;
        via = to;
        to = next;
      }
      Handed &theirs = ListOf(static_cast<std::size_t>(to), waiting, lists, spare);
      std::vector<Segment> &list = theirs.segments;
      const std::size_t start = list.size();
      list.resize(start + count);
      Segment *put = list.data() + start;
      for (const Span &span : spans) {
        std::copy(base + span.from, base + span.to, put);
        put->left = std::max(put->left, span.left);
        put += span.to - span.from;
        put[-1].right = std::min(put[-1].right, span.right);
      }
      if (theirs.runs.empty() || theirs.runs.back().from != via) {
        theirs.runs.push_back({start, via});
      } else if (list[start - 1].right > list[start].left) {
        inOrder = false;
      }
      theirs.sorted = theirs.sorted && inOrder;
    }
  }
  return out;
}

// The node ids of `tips` in order, each once.
std::vector<int> Distinct(std::vector<int> tips) {
  std::sort(tips.begin(), tips.end());
  tips.erase(std::unique(tips.begin(), tips.end()), tips.end());
  return tips;
}

// The same edges from the labels kept while the genealogy was built: the labels' nodes in the
// record's ids. False when the labels do not serve: not kept through the whole genealogy, or
// not of this record (a node they name is not in it, or is a node of a pair), or the tips
// (`tips`, in order and each once) are not exactly their samples. The edges name their nodes by
// new numbers, in the order they come: the tip `first`, then each edge's parent and child.
bool EdgesOfLabels(const Record &record, const std::vector<int> &tips, int first,
                   const TreeLabels &labels, TipEdges *out) {
  if (!labels.complete || labels.samples.size() != tips.size()) {
    return false;
  }
  // Every node the trees show has an edge to each of its two lineages, and every child of an
  // edge is a sample or a node shown: the nodes are at most the samples and half the edges.
  // Labels that name more are not the labels of a genealogy.
  LabelIds id(labels.samples.size() + labels.edges.size() / 2);
  for (const Node *sample : labels.samples) {
    if (!id.Add(sample)) return false;
  }
  for (const ShownEdge &e : labels.edges) {
    if (!id.Add(e.parent) || !id.Add(e.child)) return false;
  }
  // Each node the labels name has its row in the record from the walk. A node the record does
  // not hold (its row is another node's), or a node of a pair, which no tree shows, leaves the
  // trees to the record's edges.
  for (LabelIds::Entry &entry : id.entries) {
    if (entry.node == nullptr) continue;
    const std::size_t row = static_cast<std::size_t>(entry.node->recordId);
    if (row >= record.source.size() || record.source[row] != entry.node ||
        record.nodes[row].kind == NodeKind::Recombination) {
      return false;
    }
    entry.id = static_cast<int>(row);
  }
  for (const Node *sample : labels.samples) {
    if (!std::binary_search(tips.begin(), tips.end(), id.Find(sample)->id)) return false;
  }
  out->edges.clear();
  out->slots.clear();
  out->nodes.clear();
  out->edges.reserve(labels.edges.size());
  out->slots.reserve(labels.edges.size());
  auto number = [&](const Node *node) {
    LabelIds::Entry &entry = *id.Find(node);
    if (entry.number < 0) {
      entry.number = static_cast<int>(out->nodes.size());
      out->nodes.push_back(entry.id);
    }
    return entry.number;
  };
  number(record.source[static_cast<std::size_t>(first)]);
  for (const ShownEdge &e : labels.edges) {
    const int parent = number(e.parent);
    out->edges.push_back({e.left, e.right, parent, number(e.child)});
    out->slots.push_back(static_cast<char>(e.slot));
  }
  return true;
}

// The text of the subtree below a node where two lineages meet (its branch length left out)
// and its number of tips, kept while the subtree is unchanged: from one stretch to the next
// most subtrees stay the same.
struct Writer {
  TreeIterator it;
  const Record *record = nullptr;
  const TipEdges *edges = nullptr;
  std::vector<std::string> texts;  // per node
  std::vector<int> tipsIn;
  std::vector<char> read;  // whether the text was ever read

  // Appends the subtree of `node`; `above` is the age the branch is measured from (negative:
  // the root). Adds its tips to `tips`.
  void Append(std::string &text, int node, double above, int *tips) {
    const std::size_t u = static_cast<std::size_t>(node);
    const RecordNode &row = record->nodes[u];
    const int first = FirstChild(it, node);
    if (first < 0) {
      text += LabelOf(*record, row);
      ++*tips;
    } else {
      const std::size_t k = u;
      if (it.changed[u] != 0 || !read[k]) {
        it.changed[u] = 0;
        read[k] = 1;
        int a = first, b = NextSibling(it, first);
        if (edges->slots[static_cast<std::size_t>(it.edgeUp[static_cast<std::size_t>(a)])] >
            edges->slots[static_cast<std::size_t>(it.edgeUp[static_cast<std::size_t>(b)])]) {
          std::swap(a, b);
        }
        std::string &mine = texts[k];
        int found = 0;
        mine.clear();
        mine += '(';
        Append(mine, a, row.time, &found);
        mine += ',';
        Append(mine, b, row.time, &found);
        mine += ')';
        tipsIn[k] = found;
      }
      text += texts[k];
      *tips += tipsIn[k];
    }
    if (above >= 0) {
      const double length = above - row.time;
      if (length == 0.0) {
        text += ":0";
      } else {
        text += ':';
        AppendFixed(text, length);
      }
    }
  }
};

// Calls `stretch(sites, newick)` for the stretches of the record's sites, left to right, with
// neighbours of the same tree as one stretch.
// `labels`, when given and when they serve, give the edges of the trees; else the record's
// edges do.
template <typename Stretch>
void ForEachStretch(const Record &record, const std::vector<int> &tips, const TreeLabels *labels,
                    Stretch stretch) {
  if (tips.empty() || record.length <= 0) return;
  // The labels are checked against the tips themselves: only the record's edges are read with
  // a table of every node.
  const std::vector<int> distinctTips = Distinct(tips);
  const int distinct = static_cast<int>(distinctTips.size());
  TipEdges edges;
  if (labels == nullptr || !EdgesOfLabels(record, distinctTips, tips[0], *labels, &edges)) {
    std::vector<char> isTip(record.nodes.size(), 0);
    for (int tip : tips) isTip[static_cast<std::size_t>(tip)] = 1;
    edges = EdgesOfTips(record, isTip);
  }
  // The trees are read among the nodes they write only, numbered anew: the iterator's and the
  // writer's tables are then a few per tree, not a few per node of the genealogy.
  Record written;
  written.length = record.length;
  // The rows copied keep their labels' entries.
  written.labels = record.labels;
  int top = 0;  // the first tip
  if (!edges.nodes.empty()) {
    written.nodes.reserve(edges.nodes.size());
    for (int id : edges.nodes) written.nodes.push_back(record.nodes[static_cast<std::size_t>(id)]);
  } else {
    std::vector<int> place(record.nodes.size(), -1);
    auto number = [&](int id) {
      int &k = place[static_cast<std::size_t>(id)];
      if (k < 0) {
        k = static_cast<int>(written.nodes.size());
        written.nodes.push_back(record.nodes[static_cast<std::size_t>(id)]);
      }
      return k;
    };
    top = number(tips[0]);
    for (RecordEdge &e : edges.edges) {
      e.parent = number(e.parent);
      e.child = number(e.child);
    }
  }
  // Few edges over a long sequence (the trees' edges of a genome): they are read between the
  // sites where some edge starts or ends, numbered anew, as the iterator keeps two counts per
  // site it reads. cuts[k] is the site of place k.
  std::vector<int> cuts;
  if (2 * edges.edges.size() < static_cast<std::size_t>(record.length)) {
    cuts.reserve(2 * edges.edges.size() + 2);
    cuts.push_back(0);
    cuts.push_back(record.length);
    for (const RecordEdge &e : edges.edges) {
      cuts.push_back(e.left);
      cuts.push_back(e.right);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    auto place = [&cuts](int site) {
      return static_cast<int>(std::lower_bound(cuts.begin(), cuts.end(), site) - cuts.begin());
    };
    for (RecordEdge &e : edges.edges) {
      e.left = place(e.left);
      e.right = place(e.right);
    }
    written.length = static_cast<int>(cuts.size()) - 1;
  }
  auto site = [&cuts](int at) { return cuts.empty() ? at : cuts[static_cast<std::size_t>(at)]; };
  const std::size_t m = written.nodes.size();
  Writer writer;
  writer.record = &written;
  writer.edges = &edges;
  writer.texts.resize(m);
  writer.tipsIn.assign(m, 0);
  writer.read.assign(m, 0);
  TreeIterator &it = writer.it;
  it.tracking = true;
  it.withEdgeUp = true;
  StartTreesOf(it, written, edges.edges, {});
  // A node's text is kept while the trees to come may hold it: until the last of its edges down
  // ends. With a thousand tips the texts of every node ever shown would take hundreds of
  // megabytes.
  std::vector<int> lastEnd(m, 0);
  for (const RecordEdge &e : edges.edges) {
    int &end = lastEnd[static_cast<std::size_t>(e.parent)];
    end = std::max(end, e.right);
  }
  std::vector<int> byEnd(m);
  for (std::size_t u = 0; u < m; ++u) byEnd[u] = static_cast<int>(u);
  std::sort(byEnd.begin(), byEnd.end(), [&lastEnd](int a, int b) {
    return lastEnd[static_cast<std::size_t>(a)] < lastEnd[static_cast<std::size_t>(b)];
  });
  std::size_t done = 0;
  std::string newick, last;
  int sites = 0;
  while (NextTree(it)) {
    newick.clear();
    int found = 0;
    writer.Append(newick, TreeRootOf(it, top), -1.0, &found);
    if (found != distinct) {
      Fatal("The lineages of site %d never meet in the genealogy\n", site(it.left) + 1);
    }
    for (; done < m && lastEnd[static_cast<std::size_t>(byEnd[done])] <= it.right; ++done) {
      std::string().swap(writer.texts[static_cast<std::size_t>(byEnd[done])]);
    }
    if (sites > 0 && newick != last) {
      stretch(sites, last);
      sites = 0;
    }
    if (sites == 0) std::swap(last, newick);
    sites += site(it.right) - site(it.left);
  }
  if (sites > 0) stretch(sites, last);
}

}  // namespace

std::vector<int> TreeTips(const Record &record) {
  std::vector<int> tips;
  // Drawn from intervals, the written sequences are nodes anywhere in the genealogy, a few of
  // them samples: they all lie on the tree of the samples.
  if (params.StartAt == 0) {
    for (int id : record.written) {
      if (record.nodes[static_cast<std::size_t>(id)].kind == NodeKind::Sample) tips.push_back(id);
    }
  }
  if (tips.empty()) {
    for (std::size_t i = 0; i < record.nodes.size(); ++i) {
      if (record.nodes[i].kind == NodeKind::Sample) tips.push_back(static_cast<int>(i));
    }
  }
  return tips;
}

std::vector<MarginalTree> MarginalTrees(const Record &record, const std::vector<int> &tips,
                                        const TreeLabels *labels) {
  std::vector<MarginalTree> trees;
  ForEachStretch(record, tips, labels, [&](int sites, const std::string &newick) {
    trees.push_back({sites, newick});
  });
  return trees;
}

bool TreeLabelsServe(const Record &record, const std::vector<int> &tips, const TreeLabels &labels) {
  TipEdges edges;
  return !tips.empty() && EdgesOfLabels(record, Distinct(tips), tips[0], labels, &edges);
}

void WriteMarginalTrees(std::FILE *out, const Record &record, const std::vector<int> &tips,
                        const TreeLabels *labels) {
  // Written a block at a time: the trees of a long genome take tens of megabytes of text.
  constexpr std::size_t kBlock = 1 << 16;
  std::string text = "//\n";
  ForEachStretch(record, tips, labels, [&](int sites, const std::string &newick) {
    text += '[';
    AppendDecimal(text, sites);
    text += ']';
    text += newick;
    text += ";\n";
    if (text.size() >= kBlock) {
      std::fwrite(text.data(), 1, text.size(), out);
      text.clear();
    }
  });
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace coalweave
