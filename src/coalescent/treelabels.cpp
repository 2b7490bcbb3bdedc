#include "treelabels.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "events.hpp"

namespace coalweave {

namespace {

using Run = LabelRun;
using Runs = LabelRuns;

constexpr std::uint32_t kNone = UINT32_MAX;

std::size_t Home(const LabelSlotTable &table, const Node *node) {
  std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 32) & (table.entries.size() - 1);
}

void Grow(LabelSlotTable &table);

void PutSlot(LabelSlotTable &table, const Node *node, std::uint32_t slot) {
  if (2 * (table.used + 1) > table.entries.size()) Grow(table);
  std::size_t i = Home(table, node);
  while (table.entries[i].node != nullptr) i = (i + 1) & (table.entries.size() - 1);
  table.entries[i] = {node, slot};
  ++table.used;
}

void Grow(LabelSlotTable &table) {
  std::vector<LabelSlotTable::Entry> old;
  old.swap(table.entries);
  table.entries.assign(std::max<std::size_t>(64, 2 * old.size()), LabelSlotTable::Entry());
  table.used = 0;
  for (const LabelSlotTable::Entry &e : old) {
    if (e.node != nullptr) PutSlot(table, e.node, e.slot);
  }
}

// The entry of `node`, SIZE_MAX when it has none.
std::size_t FindSlot(const LabelSlotTable &table, const Node *node) {
  if (table.used == 0) return SIZE_MAX;
  std::size_t i = Home(table, node);
  while (table.entries[i].node != node) {
    if (table.entries[i].node == nullptr) return SIZE_MAX;
    i = (i + 1) & (table.entries.size() - 1);
  }
  return i;
}

// The slot of `node`, which leaves the table; kNone when it is not there.
std::uint32_t TakeSlot(LabelSlotTable &table, const Node *node) {
  std::size_t i = FindSlot(table, node);
  if (i == SIZE_MAX) return kNone;
  const std::size_t mask = table.entries.size() - 1;
  const std::uint32_t slot = table.entries[i].slot;
  --table.used;
  // Entries after the hole whose home lies at or before it move into it.
  for (std::size_t j = (i + 1) & mask; table.entries[j].node != nullptr; j = (j + 1) & mask) {
    const std::size_t home = Home(table, table.entries[j].node);
    if (((j - home) & mask) >= ((j - i) & mask)) {
      table.entries[i] = table.entries[j];
      i = j;
    }
  }
  table.entries[i] = LabelSlotTable::Entry();
  return slot;
}

bool Kept(const TreeLabelState &t) { return t.asked && !fullNetwork; }

// Room for `count` runs: a list that must grow takes at least twice its room, as materials do.
void Reserve(Runs &list, std::size_t count) {
  if (list.capacity() < count) list.reserve(std::max(count, 2 * list.capacity()));
}

// A slot for runs: one of a lineage gone, or a new one.
std::uint32_t NewSlot(TreeLabelState &t) {
  if (t.spare.empty()) {
    t.runs.emplace_back();
    return static_cast<std::uint32_t>(t.runs.size() - 1);
  }
  const std::uint32_t slot = t.spare.back();
  t.spare.pop_back();
  return slot;
}

// Empty runs for the new lineage `node`.
Runs &NewRuns(TreeLabelState &t, const Node *node) {
  const std::uint32_t slot = NewSlot(t);
  PutSlot(t.slotOf, node, slot);
  Runs &mine = t.runs[slot];
  mine.clear();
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

// The runs of the live lineage `lineage`, which the event at hand ends: they stay readable
// until the next event (`slot` is handed to Release). A sample's are made in `scratch`.
const Runs &TakeRuns(TreeLabelState &t, const Node *lineage, Runs &scratch, std::uint32_t *slot) {
  *slot = TakeSlot(t.slotOf, lineage);
  if (*slot != kNone) return t.runs[*slot];
  SampleRuns(t, lineage, scratch);
  return scratch;
}

void Release(TreeLabelState &t, std::uint32_t slot) {
  if (slot != kNone) t.spare.push_back(slot);
}

// Appends [start, end) labelled `label`, joined to the last run when they touch and agree.
void Put(Runs &out, int start, int end, const Node *label) {
  if (!out.empty() && out.back().end == start && out.back().label == label) {
    out.back().end = end;
  } else {
    out.push_back({start, end, label});
  }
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

// Removes the sites of `sites` from `out` (both in site order).
void ClearRuns(Runs &out, const Material &sites, Runs &kept) {
  if (sites.empty() || out.empty()) return;
  kept.clear();
  std::size_t j = 0;
  for (const Run &run : out) {
    int cursor = run.start;
    while (j < sites.size() && sites[j].end <= cursor) ++j;
    while (j < sites.size() && sites[j].start < run.end) {
      if (sites[j].start > cursor) kept.push_back({cursor, sites[j].start, run.label});
      cursor = std::max(cursor, sites[j].end);
      if (sites[j].end > run.end) break;  // it may reach into the next run too
      ++j;
    }
    if (cursor < run.end) kept.push_back({cursor, run.end, run.label});
  }
  out.assign(kept.begin(), kept.end());
}

}  // namespace

void KeepTreeLabels(GenealogyState &g, bool on) { g.events->labels.asked = on; }

bool TreeLabelsKept(const GenealogyState &g) { return Kept(g.events->labels); }

void StartTreeLabels(GenealogyState &g) {
  TreeLabelState &t = g.events->labels;
  t.built.edges.clear();
  t.built.samples.clear();
  t.built.complete = Kept(t);
  for (LabelSlotTable::Entry &e : t.slotOf.entries) {
    if (e.node != nullptr) t.spare.push_back(e.slot);
    e = LabelSlotTable::Entry();
  }
  t.slotOf.used = 0;
}

void SplitTreeLabels(GenealogyState &g, const Node *lineage, int bp, const Node *left,
                     const Node *right) {
  TreeLabelState &t = g.events->labels;
  if (!Kept(t)) return;
  Runs &above = NewRuns(t, right);
  // The left node takes over the runs of the lineage, cut at bp; the runs from bp on are copied
  // to the right node.
  std::uint32_t slot = TakeSlot(t.slotOf, lineage);
  if (slot == kNone) {
    slot = NewSlot(t);
    SampleRuns(t, lineage, t.runs[slot]);
  }
  PutSlot(t.slotOf, left, slot);
  Runs &below = t.runs[slot];
  // The first run that ends beyond bp, and whether it starts below it (then it goes both ways).
  const auto cut = std::partition_point(below.begin(), below.end(),
                                        [bp](const Run &run) { return run.end <= bp; });
  Reserve(above, static_cast<std::size_t>(below.end() - cut));
  above.assign(cut, below.end());
  if (!above.empty() && above.front().start < bp) above.front().start = bp;
  std::size_t kept = static_cast<std::size_t>(cut - below.begin());
  if (cut != below.end() && cut->start < bp) {
    cut->end = bp;
    ++kept;
  }
  below.resize(kept);
}

void MeetTreeLabels(GenealogyState &g, const Node *a, const Node *b, const Node *node,
                    const Material &cleared) {
  TreeLabelState &t = g.events->labels;
  if (!Kept(t)) return;
  // Most lineages that meet carry sites apart, one all below the other: nothing is shown, and
  // the node takes over the runs of the lower one, followed by the upper one's.
  const bool aBelow = a->lastSite < b->firstSite;
  if (aBelow || b->lastSite < a->firstSite) {
    const Node *low = aBelow ? a : b;
    std::uint32_t slot = TakeSlot(t.slotOf, low);
    if (slot == kNone) {
      slot = NewSlot(t);
      SampleRuns(t, low, t.runs[slot]);
    }
    std::uint32_t other;
    const Runs &upper = TakeRuns(t, aBelow ? b : a, t.sampleRuns[0], &other);
    Runs &mine = t.runs[slot];
    Reserve(mine, mine.size() + upper.size());
    if (!upper.empty()) {
      Put(mine, upper.front().start, upper.front().end, upper.front().label);
      mine.insert(mine.end(), upper.begin() + 1, upper.end());
    }
    ClearRuns(mine, cleared, t.kept);
    PutSlot(t.slotOf, node, slot);
    Release(t, other);
    return;
  }
  // A node left without material meets no lineage later: its runs are built aside.
  Runs &out = node->ancestral.empty() ? t.gone : NewRuns(t, node);
  out.clear();
  std::uint32_t slotA, slotB;
  const Runs &ra = TakeRuns(t, a, t.sampleRuns[0], &slotA);
  const Runs &rb = TakeRuns(t, b, t.sampleRuns[1], &slotB);
  Reserve(out, ra.size() + rb.size());
  Meeting meeting{t.built.edges, node};
  // Both lists walked side by side: where they overlap the node is shown. A run of one list
  // that the other has not reached goes over whole, and so do all its followers before that.
  const Run *i = ra.data(), *const endA = i + ra.size();
  const Run *j = rb.data(), *const endB = j + rb.size();
  Run x{0, 0, nullptr}, y{0, 0, nullptr};
  if (i != endA) x = *i;
  if (j != endB) y = *j;
  while (i != endA && j != endB) {
    if (x.end <= y.start) {
      Put(out, x.start, x.end, x.label);
      const Run *stop = ++i;
      while (stop != endA && stop->end <= y.start) ++stop;
      out.insert(out.end(), i, stop);
      i = stop;
      if (i != endA) x = *i;
    } else if (y.end <= x.start) {
      Put(out, y.start, y.end, y.label);
      const Run *stop = ++j;
      while (stop != endB && stop->end <= x.start) ++stop;
      out.insert(out.end(), j, stop);
      j = stop;
      if (j != endB) y = *j;
    } else {
      if (x.start < y.start) {
        Put(out, x.start, y.start, x.label);
        x.start = y.start;
      } else if (y.start < x.start) {
        Put(out, y.start, x.start, y.label);
        y.start = x.start;
      }
      const int end = std::min(x.end, y.end);
      Put(out, x.start, end, node);
      meeting.Join(x.start, end, x.label, 0);
      meeting.Join(x.start, end, y.label, 1);
      x.start = y.start = end;
      if (x.start == x.end && ++i != endA) x = *i;
      if (y.start == y.end && ++j != endB) y = *j;
    }
  }
  // The rest of one list, its first run perhaps cut short.
  if (i != endA) {
    Put(out, x.start, x.end, x.label);
    out.insert(out.end(), i + 1, endA);
  } else if (j != endB) {
    Put(out, y.start, y.end, y.label);
    out.insert(out.end(), j + 1, endB);
  }
  if (&out != &t.gone) ClearRuns(out, cleared, t.kept);
  Release(t, slotA);
  Release(t, slotB);
  // The last lineages have met: the runs' room goes back to the heap before the walk over the
  // genealogy fills the record.
  if (t.slotOf.used == 0 && node->ancestral.empty()) {
    t.runs.clear();
    t.runs.shrink_to_fit();
    t.spare.clear();
  }
}

bool TreeLabelsFit(const GenealogyState &g, const Node *lineage) {
  const TreeLabelState &t = g.events->labels;
  const std::size_t found = FindSlot(t.slotOf, lineage);
  if (found == SIZE_MAX) return lineage->type == NodeKind::Sample;
  const Runs &mine = t.runs[t.slotOf.entries[found].slot];
  Material covered;
  for (std::size_t k = 0; k < mine.size(); ++k) {
    const Run &run = mine[k];
    if (run.start >= run.end || run.label == nullptr) return false;
    if (k > 0 && (mine[k - 1].end > run.start ||
                  (mine[k - 1].end == run.start && mine[k - 1].label == run.label))) {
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
