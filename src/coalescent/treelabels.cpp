#include "treelabels.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "events.hpp"

namespace coalweave {

namespace {

using Run = LabelRun;
using Runs = LabelRuns;

constexpr std::uint32_t kNoLabels = UINT32_MAX;

bool Kept(const TreeLabelState &t) { return t.asked && !fullNetwork; }

// Appends [start, end) labelled `label`, joined to the last run when they touch and agree.
void Put(Runs &out, int start, int end, const Node *label) {
  if (!out.empty() && out.back().end == start && out.back().label == label) {
    out.back().end = end;
  } else {
    out.push_back({start, end, label});
  }
}

// The slot of the labels of the live lineage `node`, kNoLabels for a sample lineage that no event
// has reached yet.
std::uint32_t FindLabels(const Node *node) { return node->labelSlot; }

// A new list with no runs and no users.
std::uint32_t NewList(TreeLabelState &t) {
  std::uint32_t id;
  if (t.spareLists.empty()) {
    id = static_cast<std::uint32_t>(t.lists.size());
    t.lists.emplace_back();
    t.listUsers.push_back(0);
  } else {
    id = t.spareLists.back();
    t.spareLists.pop_back();
    t.lists[id].runs.clear();
    t.listUsers[id] = 0;
  }
  return id;
}

inline void Unuse(TreeLabelState &t, std::uint32_t list) {
  if (--t.listUsers[list] == 0) t.spareLists.push_back(list);
}

// A slot for new labels: a spare one, or one added at the end (which may move the others).
inline std::uint32_t NewSlot(TreeLabelState &t) {
  const std::uint32_t slot = t.spareLineage;
  if (slot == kNoLabels) {
    t.lineages.emplace_back();
    return static_cast<std::uint32_t>(t.lineages.size() - 1);
  }
  t.spareLineage = t.lineages[slot].nextSpare;
  return slot;
}

// Hands the labels in `slot` to the new lineage `node`.
inline void GiveLabels(std::uint32_t slot, Node *node) { node->labelSlot = slot; }

// Labels for the new lineage `node`, with no pieces.
LineageLabels &NewLabels(TreeLabelState &t, Node *node) {
  const std::uint32_t slot = NewSlot(t);
  GiveLabels(slot, node);
  LineageLabels &mine = t.lineages[slot];
  mine.count = 0;
  return mine;
}

// The runs of a sample lineage, which no event made: its material, labelled with itself, in
// `out`. It is a tip of the trees.
void SampleRuns(TreeLabelState &t, const Node *lineage, Runs &out) {
  out.clear();
  // A lineage that no event made and that is no sample: the labels missed an event.
  if (lineage->type != NodeKind::Sample) t.built.complete = false;
  t.built.samples.push_back(lineage);
  for (const SiteInterval &piece : lineage->ancestral) {
    out.push_back({piece.start, piece.end, lineage});
  }
}

// The labels of a sample lineage: one list of its runs. Kept out of TakeLabels, which every
// event calls and which finds a sample's labels a few times per genealogy only.
__attribute__((noinline)) std::uint32_t SampleLabels(TreeLabelState &t, Node *lineage) {
  const std::uint32_t list = NewList(t);
  SampleRuns(t, lineage, t.lists[list].runs);
  t.listUsers[list] = 1;
  LineageLabels &mine = NewLabels(t, lineage);
  mine.pieces[0] = {list, INT_MIN, INT_MAX};
  mine.count = 1;
  return FindLabels(lineage);
}

// The slot of the labels of the live lineage `lineage`, which leaves it: the event at hand ends
// the lineage and hands its slot on or back (Free). A sample lineage gets one here, of one list.
inline std::uint32_t TakeLabels(TreeLabelState &t, Node *lineage) {
  const std::uint32_t slot = FindLabels(lineage);
  return slot != kNoLabels ? slot : SampleLabels(t, lineage);
}

// Copies `count` pieces (at most kLabelPieces) from `from` to `to`: most lineages hold a few, and
// the copy of four takes a fraction of the copy of the whole array, which both sides have room
// for.
inline void CopyPieces(LabelPiece *to, const LabelPiece *from, int count) {
  if (count <= 4) {
    std::memcpy(to, from, sizeof(LabelPiece) * 4);
  } else {
    std::memcpy(to, from, sizeof(LabelPiece) * kLabelPieces);
  }
}

// Gives back the slot of a lineage taken and, with `lists`, the pieces' lists.
inline void Free(TreeLabelState &t, std::uint32_t slot, bool lists) {
  LineageLabels &gone = t.lineages[slot];
  if (lists) {
    for (int k = 0; k < gone.count; ++k) Unuse(t, gone.pieces[k].list);
  }
  gone.nextSpare = t.spareLineage;
  t.spareLineage = slot;
}

// The runs of a lineage's labels in site order, read from its lists piece by piece and cut to the
// pieces, without copying them aside.
struct RunReader {
  const TreeLabelState &t;
  const LineageLabels &mine;
  int k = 0;                                   // the next piece to open
  const Run *next = nullptr, *stop = nullptr;  // the open piece's runs not yet read
  int start = 0, end = 0;                      // the open piece's sites
  Run x{0, 0, nullptr};                        // the run at hand

  // Loads the next run into x; false after the last.
  bool Next() {
    while (next == stop) {
      if (k == mine.count) return false;
      Open(mine.pieces[k++]);
    }
    x = {std::max(next->start, start), std::min(next->end, end), next->label};
    ++next;
    return true;
  }
  void Open(const LabelPiece &piece) {
    const Runs &runs = t.lists[piece.list].runs;
    start = piece.start;
    end = piece.end;
    const Run *const first = runs.data(), *const last = first + runs.size();
    if (first == last) {
      next = stop = last;
      return;
    }
    // Most pieces reach over the first or the last run of their list: no search at that end.
    next = start < first->end
               ? first
               : std::partition_point(first, last, [this](const Run &r) { return r.end <= start; });
    stop = last[-1].start < end
               ? last
               : std::partition_point(next, last, [this](const Run &r) { return r.start < end; });
  }
  // Copies to `out` the runs of the open piece after x, whole, and passes them.
  void CopyPiece(Runs &out) {
    if (next == stop) return;
    out.insert(out.end(), next, stop);
    if (out.back().end > end) out.back().end = end;
    next = stop;
  }
  // Copies to `out` the runs of the open piece after x that end by `limit`, and passes them.
  void CopyUpTo(int limit, Runs &out) {
    // A few at a time, mostly: one by one costs less than a call to insert them.
    if (next == stop || next->end > limit) return;
    do {
      out.push_back(*next);
    } while (++next != stop && next->end <= limit);
    if (out.back().end > end) out.back().end = end;
  }
};

// Appends to `out` the run at hand of `reader` and every run after it.
void PutRest(RunReader &reader, Runs &out) {
  do {
    Put(out, reader.x.start, reader.x.end, reader.x.label);
    reader.CopyPiece(out);
  } while (reader.Next());
}

// Appends to `out` the runs of the labels `mine`, cut to their pieces.
void Flatten(const TreeLabelState &t, const LineageLabels &mine, Runs &out) {
  RunReader reader{t, mine};
  if (reader.Next()) PutRest(reader, out);
}

// The pieces that two lineages without a site in common hand to the node where they meet, and
// what that changes in the counts of their lists' users.
struct Interleaved {
  int count = 0;
  LabelPiece pieces[kLabelPieces];
  // Lists read once more (a piece cut in two by the other lineage's sites) and once less (a
  // piece joined to the one before it, of the same list, or one that lies in none of the
  // stretches). Most meetings hand every piece on once, and change no count.
  int more = 0, fewer = 0;
  std::uint32_t moreLists[2 * kLabelPieces];
  std::uint32_t fewerLists[2 * kLabelPieces];
};

// The pieces of lineages `a` and `b` (labels `la`, `lb`), which have no site in common, into
// `out`: each stretch of sites that one of them carries before the other's next reads that
// one's pieces there. The end of each stretch is found by halving the material, so that the
// cost goes with the pieces made, not with the stretches of material. False when the pieces
// would be too many.
bool Interleave(const Node *a, const LineageLabels &la, const Node *b, const LineageLabels &lb,
                Interleaved &out) {
  const Node *const nodes[2] = {a, b};
  const LineageLabels *const labels[2] = {&la, &lb};
  int next[2] = {a->firstSite, b->firstSite};
  int cursor[2] = {0, 0};
  // Per side, the last piece handed on (-1 for none yet); pieces go in order on each side.
  int handed[2] = {-1, -1};
  int count = 0;
  for (;;) {
    const int side = next[0] < next[1] ? 0 : 1;
    const int from = next[side];
    // The other's next site, which this one does not carry; the end of the last stretch of this
    // one's below that, and this one's next site after it.
    const int limit = next[1 - side];
    int to = nodes[side]->lastSite + 1;
    int after = INT_MAX;
    if (limit <= nodes[side]->lastSite) {
      const Material &m = nodes[side]->ancestral;
      const auto stretch = std::partition_point(
          m.begin(), m.end(), [limit](const SiteInterval &x) { return x.start < limit; });
      to = std::prev(stretch)->end;
      after = stretch->start;
    }
    const LineageLabels &mine = *labels[side];
    int &k = cursor[side];
    while (mine.pieces[k].end <= from) {
      if (k > handed[side]) out.fewerLists[out.fewer++] = mine.pieces[k].list;
      ++k;
    }
    for (int p = k; p < mine.count && mine.pieces[p].start < to; ++p) {
      const LabelPiece &piece = mine.pieces[p];
      const int start = std::max(piece.start, from);
      const int end = std::min(piece.end, to);
      const bool again = p == handed[side];
      handed[side] = p;
      if (count > 0 && out.pieces[count - 1].list == piece.list &&
          out.pieces[count - 1].end == start) {
        out.pieces[count - 1].end = end;
        if (!again) out.fewerLists[out.fewer++] = piece.list;
        continue;
      }
      if (count == kLabelPieces) return false;
      out.pieces[count++] = {piece.list, start, end};
      if (again) out.moreLists[out.more++] = piece.list;
    }
    if (limit == INT_MAX) break;
    next[side] = after;
  }
  // The pieces after the last handed on and not passed over above.
  for (int side = 0; side < 2; ++side) {
    const LineageLabels &mine = *labels[side];
    for (int p = std::max(handed[side] + 1, cursor[side]); p < mine.count; ++p) {
      out.fewerLists[out.fewer++] = mine.pieces[p].list;
    }
  }
  out.count = count;
  return true;
}

// Labels of one new list for `node`, its runs made by the caller.
LabelRuns &OneList(TreeLabelState &t, Node *node) {
  const std::uint32_t list = NewList(t);
  t.listUsers[list] = 1;
  LineageLabels &mine = NewLabels(t, node);
  mine.pieces[0] = {list, INT_MIN, INT_MAX};
  mine.count = 1;
  return t.lists[list].runs;
}

// The edges of one meeting: an edge to the same child over the stretch before goes on.
struct Meeting {
  std::vector<ShownEdge> &edges;
  const Node *node;
  std::size_t last[2] = {SIZE_MAX, SIZE_MAX};

  void Join(int left, int right, const Node *child, int slot) {
    std::size_t &k = last[slot];
    if (k != SIZE_MAX && edges[k].right == left && edges[k].child == child) {
      edges[k].right = right;
      return;
    }
    k = edges.size();
    edges.push_back({left, right, node, child, slot});
  }
};

// Appends [start, end) labelled `node` but for the sites of `cleared` (in site order), read on
// from cleared[at]: those found their common ancestor where `node` is shown.
void PutKept(Runs &out, int start, int end, const Node *node, const Material &cleared,
             std::size_t &at) {
  while (at < cleared.size() && cleared[at].end <= start) ++at;
  for (std::size_t k = at; k < cleared.size() && cleared[k].start < end; ++k) {
    if (cleared[k].start > start) Put(out, start, cleared[k].start, node);
    start = std::max(start, cleared[k].end);
  }
  if (start < end) Put(out, start, end, node);
}

// The runs of two lineages that meet, walked side by side into `out`: where they overlap the node
// is shown, and `meeting` gets its edges there. A run of one lineage that the other has not
// reached goes over whole, and so do all its followers of the same piece before that. The sites
// of `cleared`, all shared, are left out.
void MergeRuns(RunReader &ra, RunReader &rb, const Node *node, const Material &cleared, Runs &out,
               Meeting &meeting) {
  std::size_t at = 0;
  Run &x = ra.x;
  Run &y = rb.x;
  bool inA = ra.Next(), inB = rb.Next();
  while (inA && inB) {
    if (x.end <= y.start) {
      Put(out, x.start, x.end, x.label);
      ra.CopyUpTo(y.start, out);
      inA = ra.Next();
    } else if (y.end <= x.start) {
      Put(out, y.start, y.end, y.label);
      rb.CopyUpTo(x.start, out);
      inB = rb.Next();
    } else {
      if (x.start < y.start) {
        Put(out, x.start, y.start, x.label);
        x.start = y.start;
      } else if (y.start < x.start) {
        Put(out, y.start, x.start, y.label);
        y.start = x.start;
      }
      const int end = std::min(x.end, y.end);
      PutKept(out, x.start, end, node, cleared, at);
      meeting.Join(x.start, end, x.label, 0);
      meeting.Join(x.start, end, y.label, 1);
      x.start = y.start = end;
      if (x.start == x.end) inA = ra.Next();
      if (y.start == y.end) inB = rb.Next();
    }
  }
  // The rest of one lineage, its first run perhaps cut short.
  if (inA) PutRest(ra, out);
  if (inB) PutRest(rb, out);
}

// The node's list is made first, so that it is none that the lineages read, and their runs are
// read from their own lists. A node left without material, which meets no lineage later, gets
// none.
void MeetShown(TreeLabelState &t, std::uint32_t slotA, std::uint32_t slotB, Node *node,
               const Material &cleared, bool lastLineages) {
  static const Material none;
  const bool gone = node->ancestral.empty();
  Runs &out = gone ? t.gone : OneList(t, node);
  out.clear();
  Meeting meeting{t.built.edges, node};
  RunReader ra{t, t.lineages[slotA]};
  RunReader rb{t, t.lineages[slotB]};
  MergeRuns(ra, rb, node, gone ? none : cleared, out, meeting);
  Free(t, slotA, true);
  Free(t, slotB, true);
  // The last lineages have met: the lists' room goes back to the heap before the walk over the
  // genealogy fills the record.
  if (lastLineages && gone) {
    t.lists.clear();
    t.lists.shrink_to_fit();
    t.spareLists.clear();
    std::vector<std::uint32_t>().swap(t.listUsers);
    t.lineages.clear();
    t.lineages.shrink_to_fit();
    t.spareLineage = kNoLabels;
  }
}

}  // namespace

void KeepTreeLabels(GenealogyState &g, bool on) { g.events->labels.asked = on; }

bool TreeLabelsKept(const GenealogyState &g) { return Kept(g.events->labels); }

void StartTreeLabels(GenealogyState &g) {
  TreeLabelState &t = g.events->labels;
  t.built.edges.clear();
  t.built.samples.clear();
  t.built.complete = Kept(t);
  t.lineages.clear();
  t.spareLineage = kNoLabels;
  t.lists.clear();
  t.listUsers.clear();
  t.spareLists.clear();
}

void SplitTreeLabels(GenealogyState &g, Node *lineage, int bp, Node *left, Node *right) {
  TreeLabelState &t = g.events->labels;
  // The left node takes over the pieces of the lineage up to the one that holds its last site,
  // the right node gets those from the one that holds its first site on; a piece that holds bp
  // is cut there. The left node keeps the slot, the right one gets a copy of the pieces from
  // its first on.
  const std::uint32_t slot = TakeLabels(t, lineage);
  const std::uint32_t slotAbove = NewSlot(t);
  LineageLabels &above = t.lineages[slotAbove];
  LineageLabels &below = t.lineages[slot];
  GiveLabels(slotAbove, right);
  GiveLabels(slot, left);
  // Both sides carry sites (the events split a lineage only so).
  const int lastLeft = left->ancestral.back().end - 1;
  const int firstRight = right->ancestral.front().start;
  int kl = 0;
  while (below.pieces[kl].end <= lastLeft) ++kl;
  int kr = kl;
  while (below.pieces[kr].end <= firstRight) ++kr;
  above.count = below.count - kr;
  CopyPieces(above.pieces, below.pieces + kr, above.count);
  if (above.pieces[0].start < bp) above.pieces[0].start = bp;
  if (kl == kr) {
    ++t.listUsers[below.pieces[kl].list];
  } else {
    for (int k = kl + 1; k < kr; ++k) Unuse(t, below.pieces[k].list);
  }
  below.count = kl + 1;
  if (below.pieces[kl].end > bp) below.pieces[kl].end = bp;
}

void MeetTreeLabels(GenealogyState &g, Node *a, Node *b, Node *node, const Material &shared,
                    const Material &cleared) {
  TreeLabelState &t = g.events->labels;
  // Most lineages that meet carry sites apart, one all below the other: nothing is shown, and
  // the node reads the pieces of the lower one up to the first site of the upper one, then the
  // upper one's. Pieces of one list that meet so are one piece again (a lineage split and
  // joined anew); too many pieces become one list.
  const bool aBelow = a->lastSite < b->firstSite;
  if (aBelow || b->lastSite < a->firstSite) {
    Node *low = aBelow ? a : b;
    Node *high = aBelow ? b : a;
    const std::uint32_t slotLow = TakeLabels(t, low);
    const std::uint32_t slotHigh = TakeLabels(t, high);
    LineageLabels &mine = t.lineages[slotLow];
    LineageLabels &upper = t.lineages[slotHigh];
    // The two pieces that meet may reach over each other's sites: they are cut to meet.
    LabelPiece &last = mine.pieces[mine.count - 1];
    last.end = std::min(last.end, high->firstSite);
    upper.pieces[0].start = std::max(upper.pieces[0].start, last.end);
    int k = 0;
    if (last.list == upper.pieces[0].list && last.end == upper.pieces[0].start) {
      last.end = upper.pieces[0].end;
      Unuse(t, upper.pieces[0].list);
      k = 1;
    }
    if (mine.count + upper.count - k <= kLabelPieces) {
      CopyPieces(mine.pieces + mine.count, upper.pieces + k, upper.count - k);
      mine.count += upper.count - k;
      Free(t, slotHigh, false);
      GiveLabels(slotLow, node);
      return;
    }
    if (k == 1) {
      ++t.listUsers[upper.pieces[0].list];  // read once more below
      last.end = upper.pieces[0].start;
    }
    Runs &out = t.read;
    out.clear();
    Flatten(t, t.lineages[slotLow], out);
    Flatten(t, t.lineages[slotHigh], out);
    Free(t, slotLow, true);
    Free(t, slotHigh, true);
    OneList(t, node) = out;
    return;
  }
  // Lineages whose sites interleave without a site in common, most of the others, show nothing
  // either: the node reads their pieces in turn when they are few enough.
  if (shared.empty()) {
    Interleaved mine;
    const std::uint32_t slotA = TakeLabels(t, a);
    const std::uint32_t slotB = TakeLabels(t, b);
    LineageLabels &la = t.lineages[slotA];
    if (Interleave(a, la, b, t.lineages[slotB], mine)) {
      // The node takes the slot of a, its pieces' users counted anew (those read more first, so
      // that no list in use is taken for spare).
      for (int k = 0; k < mine.more; ++k) ++t.listUsers[mine.moreLists[k]];
      for (int k = 0; k < mine.fewer; ++k) Unuse(t, mine.fewerLists[k]);
      Free(t, slotB, false);
      la.count = mine.count;
      CopyPieces(la.pieces, mine.pieces, mine.count);
      GiveLabels(slotA, node);
      return;
    }
    MeetShown(t, slotA, slotB, node, cleared, g.K == 2);
    return;
  }
  MeetShown(t, TakeLabels(t, a), TakeLabels(t, b), node, cleared, g.K == 2);
}

bool TreeLabelListsCounted(const GenealogyState &g) {
  const TreeLabelState &t = g.events->labels;
  std::vector<char> spare(t.lineages.size(), 0);
  std::size_t spares = 0;
  for (std::uint32_t slot = t.spareLineage; slot != kNoLabels; slot = t.lineages[slot].nextSpare) {
    if (slot >= spare.size() || spare[slot]) return false;
    spare[slot] = 1;
    ++spares;
  }
  // The slots in use are exactly those of the live lineages, each its own.
  std::vector<char> owned(t.lineages.size(), 0);
  std::size_t owners = 0;
  const Node *node = g.first;
  for (int i = 0; i < g.K; ++i, node = node->next) {
    const std::uint32_t slot = FindLabels(node);
    if (slot == kNoLabels) continue;
    if (slot >= spare.size() || spare[slot] || owned[slot]) return false;
    owned[slot] = 1;
    ++owners;
  }
  if (spares + owners != t.lineages.size()) return false;
  std::vector<std::uint32_t> readers(t.lists.size(), 0);
  for (std::size_t slot = 0; slot < t.lineages.size(); ++slot) {
    if (spare[slot]) continue;
    const LineageLabels &mine = t.lineages[slot];
    for (int k = 0; k < mine.count; ++k) {
      if (mine.pieces[k].list >= readers.size()) return false;
      ++readers[mine.pieces[k].list];
    }
  }
  std::vector<char> spareList(t.lists.size(), 0);
  for (std::uint32_t list : t.spareLists) {
    if (list >= spareList.size() || spareList[list]) return false;
    spareList[list] = 1;
  }
  for (std::size_t list = 0; list < t.lists.size(); ++list) {
    if (t.listUsers[list] != readers[list] || (readers[list] == 0) != (spareList[list] != 0)) {
      return false;
    }
  }
  return true;
}

bool TreeLabelsFit(const GenealogyState &g, const Node *lineage) {
  const TreeLabelState &t = g.events->labels;
  const std::uint32_t slot = FindLabels(lineage);
  if (slot == kNoLabels) return lineage->type == NodeKind::Sample;
  if (slot >= t.lineages.size()) return false;
  const LineageLabels &mine = t.lineages[slot];
  if (mine.count < 1 || mine.count > kLabelPieces) return false;
  for (int k = 0; k < mine.count; ++k) {
    const LabelPiece &piece = mine.pieces[k];
    if (piece.list >= t.lists.size() || t.listUsers[piece.list] == 0) return false;
    if (piece.start >= piece.end || (k > 0 && mine.pieces[k - 1].end > piece.start)) return false;
  }
  // The pieces' runs cover exactly the material, touching runs with different labels.
  Runs mine2;
  Flatten(t, mine, mine2);
  Material covered;
  for (std::size_t k = 0; k < mine2.size(); ++k) {
    const Run &run = mine2[k];
    if (run.start >= run.end || run.label == nullptr) return false;
    if (k > 0 && (mine2[k - 1].end > run.start ||
                  (mine2[k - 1].end == run.start && mine2[k - 1].label == run.label))) {
      return false;
    }
    if (!covered.empty() && covered.back().end == run.start) {
      covered.back().end = run.end;
    } else {
      covered.push_back({run.start, run.end});
    }
  }
  if (covered.size() != lineage->ancestral.size()) return false;
  for (std::size_t k = 0; k < covered.size(); ++k) {
    if (covered[k].start != lineage->ancestral[k].start ||
        covered[k].end != lineage->ancestral[k].end) {
      return false;
    }
  }
  return true;
}

const TreeLabels &BuiltTreeLabels(const GenealogyState &g) { return g.events->labels.built; }

}  // namespace coalweave
