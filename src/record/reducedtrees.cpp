#include "reducedtrees.hpp"

#include <algorithm>
#include <climits>
#include <utility>

namespace coalweave {

namespace {

// On reduced sites [left, right) a node's lines lead down to `node` of the reduced trees: the
// first node below it there that is written or where two lines to written nodes meet.
struct Piece {
  int left;
  int right;
  int node;
};

bool ByLeft(const Piece &a, const Piece &b) { return a.left < b.left; }

// The pieces one node's children hand up to it: those of the child that came first, then from
// `split` on those of the next (0 while there is one); `many` once a third child came, or a
// child's pieces came out of order.
struct Slot {
  std::vector<Piece> pieces;
  int from = -1;
  std::size_t split = 0;
  bool many = false;
};

// The working tables, kept with their room from one replicate to the next unless large.
struct ReduceScratch {
  std::vector<int> rankOf;
  std::vector<char> isWritten;
  std::vector<int> slotOf;
  std::vector<Slot> slots;
  std::vector<Piece> mine;
  std::vector<int> freeSlots;
  std::vector<std::pair<int, int>> own;
  std::vector<int> mapped;
  std::vector<RecordEdge> found;
  std::vector<int> newId;
  std::vector<std::size_t> begin;

  std::size_t Bytes() const {
    return (rankOf.capacity() + slotOf.capacity() + mapped.capacity() + newId.capacity()) *
               sizeof(int) +
           isWritten.capacity() + own.capacity() * sizeof(std::pair<int, int>) +
           found.capacity() * sizeof(RecordEdge) + begin.capacity() * sizeof(std::size_t);
  }
};

// Whether pieces [begin, end) of `pieces` are in order of left end and do not overlap.
bool Apart(const std::vector<Piece> &pieces, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin + 1; i < end; ++i) {
    if (pieces[i].left < pieces[i - 1].right) return false;
  }
  return true;
}

void AddPiece(std::vector<Piece> &mine, int left, int right, int node) {
  if (!mine.empty() && mine.back().right == left && mine.back().node == node) {
    mine.back().right = right;
  } else {
    mine.push_back({left, right, node});
  }
}

// An edge from `child` up to `u` over [left, right), joined to the edge `last` of `found` when
// that one ends at `left` with the same nodes; returns the edge's place.
std::size_t AddEdge(std::vector<RecordEdge> &found, std::size_t last, int left, int right, int u,
                    int child) {
  if (last < found.size() && found[last].child == child && found[last].parent == u &&
      found[last].right == left) {
    found[last].right = right;
    return last;
  }
  found.push_back({left, right, u, child});
  return found.size() - 1;
}

// The pieces of node `u`, not written, from the two runs of pieces [0, split) and [split, end)
// of its children, each in order: where one child's line is alone, the node passes it on; where
// both meet, the node is in the reduced tree, and an edge goes from each of them up to it.
void MeetTwo(int u, const std::vector<Piece> &in, std::size_t split, std::vector<Piece> &mine,
             std::vector<RecordEdge> &found) {
  std::size_t ia = 0;
  std::size_t ib = split;
  const std::size_t na = split;
  const std::size_t nb = in.size();
  std::size_t lastA = SIZE_MAX;
  std::size_t lastB = SIZE_MAX;
  int x = INT_MIN;  // the sites before x are done
  while (ia < na && ib < nb) {
    const Piece &a = in[ia];
    const Piece &b = in[ib];
    const int al = std::max(a.left, x);
    const int bl = std::max(b.left, x);
    if (al < bl) {
      const int y = std::min(a.right, bl);
      AddPiece(mine, al, y, a.node);
      x = y;
      if (y == a.right) ++ia;
    } else if (bl < al) {
      const int y = std::min(b.right, al);
      AddPiece(mine, bl, y, b.node);
      x = y;
      if (y == b.right) ++ib;
    } else {
      const int y = std::min(a.right, b.right);
      AddPiece(mine, al, y, u);
      lastA = AddEdge(found, lastA, al, y, u, a.node);
      lastB = AddEdge(found, lastB, al, y, u, b.node);
      x = y;
      if (y == a.right) ++ia;
      if (y == b.right) ++ib;
    }
  }
  for (; ia < na; ++ia) AddPiece(mine, std::max(in[ia].left, x), in[ia].right, in[ia].node);
  for (; ib < nb; ++ib) AddPiece(mine, std::max(in[ib].left, x), in[ib].right, in[ib].node);
}

// The same for pieces in any order from any number of children (not met in a walk's record).
struct Meeting {
  std::vector<Piece> active;
  std::vector<std::size_t> open, nextOpen;
};
void MeetAny(int u, std::vector<Piece> &in, std::vector<Piece> &mine,
             std::vector<RecordEdge> &found, Meeting &meeting) {
  std::sort(in.begin(), in.end(), ByLeft);
  // Stretch by stretch over which the same pieces cover the sites; `open` holds the edges found
  // over the last stretch, which the next one extends where the same line goes on.
  std::vector<Piece> &active = meeting.active;
  std::vector<std::size_t> &open = meeting.open;
  std::vector<std::size_t> &nextOpen = meeting.nextOpen;
  active.clear();
  open.clear();
  std::size_t i = 0;
  int x = 0;
  while (i < in.size() || !active.empty()) {
    if (active.empty()) x = in[i].left;
    while (i < in.size() && in[i].left == x) active.push_back(in[i++]);
    int y = i < in.size() ? in[i].left : INT_MAX;
    for (const Piece &piece : active) y = std::min(y, piece.right);
    if (active.size() == 1) {
      AddPiece(mine, x, y, active[0].node);
      open.clear();
    } else {
      AddPiece(mine, x, y, u);
      nextOpen.clear();
      for (const Piece &piece : active) {
        std::size_t at = found.size();
        for (std::size_t e : open) {
          if (found[e].child == piece.node && found[e].right == x) at = e;
        }
        nextOpen.push_back(AddEdge(found, at, x, y, u, piece.node));
      }
      std::swap(open, nextOpen);
    }
    active.erase(std::remove_if(active.begin(), active.end(),
                                [y](const Piece &piece) { return piece.right == y; }),
                 active.end());
    x = y;
  }
}

}  // namespace

bool ReduceTrees(const Record &record, ReducedTrees &reduced) {
  const std::vector<RecordEdge> &edges = record.edges;
  if (record.keepsFill && !record.fillEdges.empty()) return false;
  const std::size_t n = record.nodes.size();
  static ReduceScratch scratch;

  // The sites of the mutations, and the reduced site of each site: rankOf[x] counts the sites
  // of mutations below x, so that an edge's stretch [left, right) holds the reduced sites
  // [rankOf[left], rankOf[right]).
  std::vector<int> &sites = reduced.sites;
  sites.clear();
  for (const RecordMutation &m : record.mutations) sites.push_back(m.site);
  std::sort(sites.begin(), sites.end());
  sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
  const int count = static_cast<int>(sites.size());
  std::vector<int> &rankOf = scratch.rankOf;
  rankOf.resize(static_cast<std::size_t>(record.length) + 1);
  {
    int rank = 0;
    for (int x = 0; x <= record.length; ++x) {
      rankOf[static_cast<std::size_t>(x)] = rank;
      if (rank < count && sites[static_cast<std::size_t>(rank)] == x) ++rank;
    }
  }
  std::vector<char> &isWritten = scratch.isWritten;
  isWritten.assign(n, 0);
  for (int id : record.written) isWritten[static_cast<std::size_t>(id)] = 1;
  // The mutations by node, each node's in the order of the record.
  std::vector<std::pair<int, int>> &own = scratch.own;
  own.resize(record.mutations.size());
  for (std::size_t i = 0; i < own.size(); ++i) {
    own[i] = {record.mutations[i].node, static_cast<int>(i)};
  }
  std::sort(own.begin(), own.end());
  std::vector<int> &mapped = scratch.mapped;
  mapped.assign(record.mutations.size(), -1);

  // Children before parents: each node's pieces come from those its children handed up over
  // their edges to it. They wait in slots that are handed on, few being in use at once.
  std::vector<Slot> &slots = scratch.slots;
  std::vector<int> &freeSlots = scratch.freeSlots;
  freeSlots.clear();
  for (std::size_t s = slots.size(); s-- > 0;) {
    slots[s] = Slot();
    freeSlots.push_back(static_cast<int>(s));
  }
  std::vector<int> &slotOf = scratch.slotOf;
  slotOf.assign(n, -1);
  std::vector<RecordEdge> &found = scratch.found;
  found.clear();
  std::vector<Piece> &mine = scratch.mine;
  Meeting meeting;
  const RecordEdge *table = edges.data();
  std::size_t k = edges.size();
  std::size_t ownAt = own.size();
  for (std::size_t u = n; u-- > 0;) {
    const int node = static_cast<int>(u);
    const std::size_t to = k;
    while (k > 0 && table[k - 1].child == node) --k;
    // The table must list the edges by child.
    if (k > 0 && table[k - 1].child > node) return false;
    const std::size_t from = k;
    mine.clear();
    const int slot = slotOf[u];
    if (slot >= 0) {
      Slot &in = slots[static_cast<std::size_t>(slot)];
      std::vector<Piece> &pieces = in.pieces;
      if (isWritten[u]) {
        // A written node is in the reduced tree wherever it is in the record's.
        std::size_t last = SIZE_MAX;
        for (const Piece &piece : pieces) {
          last = AddEdge(found, last, piece.left, piece.right, node, piece.node);
        }
      } else if (in.many) {
        MeetAny(node, pieces, mine, found, meeting);
      } else if (in.split == 0 || Apart(pieces, 0, pieces.size())) {
        // Most nodes have one child over their sites (a recombination node, or a coalescence
        // node whose other child lies elsewhere): they pass its pieces on as they are.
        std::swap(mine, pieces);
      } else {
        MeetTwo(node, pieces, in.split, mine, found);
      }
      // A slot keeps the room of a short list only.
      if (pieces.capacity() > 4096) {
        std::vector<Piece>().swap(pieces);
      } else {
        pieces.clear();
      }
      in.from = -1;
      in.split = 0;
      in.many = false;
      freeSlots.push_back(slot);
      slotOf[u] = -1;
    }
    if (isWritten[u]) mine.assign(1, {0, count, node});
    // The node's own mutations, on the edges above it, go down to the reduced node below it.
    for (; ownAt > 0 && own[ownAt - 1].first == node; --ownAt) {
      const int index = own[ownAt - 1].second;
      const int site = record.mutations[static_cast<std::size_t>(index)].site;
      bool onEdge = false;
      for (std::size_t e = from; e < to && !onEdge; ++e) {
        onEdge = edges[e].left <= site && site < edges[e].right;
      }
      if (!onEdge) continue;
      const int at = rankOf[static_cast<std::size_t>(site)];
      const auto piece = std::upper_bound(mine.begin(), mine.end(), at,
                                          [](int s, const Piece &p) { return s < p.left; });
      if (piece != mine.begin() && at < (piece - 1)->right) {
        mapped[static_cast<std::size_t>(index)] = (piece - 1)->node;
      }
    }
    if (mine.empty()) continue;
    // Over each edge up, the pieces it covers go to the parent. The edges usually come by left
    // end: the first piece of the next one is found from where the last one ended.
    // A last piece past every site ends the searches below.
    mine.push_back({INT_MAX, INT_MAX, -1});
    const Piece *first = mine.data();
    std::size_t at = 0;
    int lastRight = INT_MIN;
    for (std::size_t e = from; e < to;) {
      const int parent = table[e].parent;
      if (parent >= node) return false;
      const int lo = rankOf[static_cast<std::size_t>(table[e].left)];
      int hi = rankOf[static_cast<std::size_t>(table[e].right)];
      // The next edges to the same parent with no site of a mutation between: one stretch here.
      // (A node's material is in many stretches, most gaps between them without mutations.)
      for (++e; e < to && table[e].parent == parent &&
                rankOf[static_cast<std::size_t>(table[e].left)] == hi;
           ++e) {
        hi = rankOf[static_cast<std::size_t>(table[e].right)];
      }
      if (lo >= hi) continue;
      if (lo < lastRight) at = 0;
      lastRight = hi;
      while (first[at].right <= lo) ++at;
      if (first[at].left >= hi) continue;
      std::size_t end = at + 1;
      while (first[end].left < hi) ++end;
      const std::size_t up = static_cast<std::size_t>(parent);
      if (slotOf[up] < 0) {
        if (freeSlots.empty()) {
          freeSlots.push_back(static_cast<int>(slots.size()));
          slots.emplace_back();
        }
        slotOf[up] = freeSlots.back();
        freeSlots.pop_back();
      }
      Slot &toParent = slots[static_cast<std::size_t>(slotOf[up])];
      std::vector<Piece> &pieces = toParent.pieces;
      const int left = std::max(first[at].left, lo);
      std::size_t i = at;
      if (toParent.from != node) {
        if (toParent.from < 0) {
        } else if (toParent.split == 0) {
          toParent.split = pieces.size();
        } else {
          toParent.many = true;
        }
        toParent.from = node;
      } else if (!pieces.empty()) {
        Piece &last = pieces.back();
        if (last.right > left) {
          toParent.many = true;
        } else if (last.right == left && last.node == first[i].node) {
          // The first piece goes on from the last one handed up (over an edge just before).
          last.right = std::min(first[i].right, hi);
          ++i;
        }
      }
      if (i < end) {
        pieces.push_back({left, std::min(first[i].right, hi), first[i].node});
        for (++i; i < end; ++i) pieces.push_back(first[i]);
        if (pieces.back().right > hi) pieces.back().right = hi;
      }
      // The last piece may go on into the next edge.
      at = end - 1;
    }
  }

  // The nodes of the reduced tables, numbered in the order of the record's ids.
  std::vector<int> &newId = scratch.newId;
  newId.assign(n, -1);
  for (int id : record.written) newId[static_cast<std::size_t>(id)] = 0;
  for (const RecordEdge &edge : found) {
    newId[static_cast<std::size_t>(edge.parent)] = 0;
    newId[static_cast<std::size_t>(edge.child)] = 0;
  }
  for (int id : mapped) {
    if (id >= 0) newId[static_cast<std::size_t>(id)] = 0;
  }
  int numbered = 0;
  for (int &id : newId) {
    if (id == 0) id = numbered++;
  }
  reduced.nodes = static_cast<std::size_t>(numbered);
  reduced.written.clear();
  for (int id : record.written) reduced.written.push_back(newId[static_cast<std::size_t>(id)]);
  reduced.mutations.clear();
  for (std::size_t i = 0; i < mapped.size(); ++i) {
    if (mapped[i] < 0) continue;
    const RecordMutation &m = record.mutations[i];
    reduced.mutations.push_back({rankOf[static_cast<std::size_t>(m.site)],
                                 newId[static_cast<std::size_t>(mapped[i])], m.base, true});
  }
  // The edges by child, each child's by left end.
  std::vector<std::size_t> &begin = scratch.begin;
  begin.assign(reduced.nodes + 1, 0);
  for (const RecordEdge &edge : found) {
    ++begin[static_cast<std::size_t>(newId[static_cast<std::size_t>(edge.child)]) + 1];
  }
  for (std::size_t c = 1; c < begin.size(); ++c) begin[c] += begin[c - 1];
  reduced.edges.resize(found.size());
  for (const RecordEdge &edge : found) {
    const int child = newId[static_cast<std::size_t>(edge.child)];
    reduced.edges[begin[static_cast<std::size_t>(child)]++] = {
        edge.left, edge.right, newId[static_cast<std::size_t>(edge.parent)], child};
  }
  const auto ByLeftEnd = [](const RecordEdge &a, const RecordEdge &b) { return a.left < b.left; };
  for (std::size_t c = 0, start = 0; c < reduced.nodes; ++c) {
    const auto first = reduced.edges.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = reduced.edges.begin() + static_cast<std::ptrdiff_t>(begin[c]);
    if (!std::is_sorted(first, last, ByLeftEnd)) std::sort(first, last, ByLeftEnd);
    start = begin[c];
  }

  constexpr std::size_t kKeptScratchBytes = std::size_t{8} << 20;
  if (scratch.Bytes() > kKeptScratchBytes) scratch = ReduceScratch();
  return true;
}

}  // namespace coalweave
