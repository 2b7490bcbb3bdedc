#include "treelabels.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace coalweave {

namespace {

// Sites [start, end) of a lineage's material whose shown node below is `label`. A lineage's
// runs lie in site order, cover its material exactly, and touching runs have different labels.
struct Run {
  int start;
  int end;
  const Node *label;
};
using Runs = std::vector<Run>;

constexpr std::uint32_t kNone = UINT32_MAX;

// The live lineages that an event made, each with the slot of its runs: open addressing over a
// power of two of entries, at most half of them used. An entry taken out is filled from those
// after it, so that a lookup stops at the first empty entry. Every event looks up its lineages
// here, and a node-based map would allocate for each.
struct SlotTable {
  struct Entry {
    const Node *node = nullptr;
    std::uint32_t slot = kNone;
  };
  std::vector<Entry> entries;
  std::size_t used = 0;

  std::size_t Home(const Node *node) const {
    std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 32) & (entries.size() - 1);
  }
  void Put(const Node *node, std::uint32_t slot) {
    if (2 * (used + 1) > entries.size()) Grow();
    std::size_t i = Home(node);
    while (entries[i].node != nullptr) i = (i + 1) & (entries.size() - 1);
    entries[i] = {node, slot};
    ++used;
  }
  // The entry of `node`, SIZE_MAX when it has none.
  std::size_t Find(const Node *node) const {
    if (used == 0) return SIZE_MAX;
    std::size_t i = Home(node);
    while (entries[i].node != node) {
      if (entries[i].node == nullptr) return SIZE_MAX;
      i = (i + 1) & (entries.size() - 1);
    }
    return i;
  }
  // The slot of `node`, which leaves the table; kNone when it is not there.
  std::uint32_t Take(const Node *node) {
    std::size_t i = Find(node);
    if (i == SIZE_MAX) return kNone;
    const std::size_t mask = entries.size() - 1;
    const std::uint32_t slot = entries[i].slot;
    --used;
    // Entries after the hole whose home lies at or before it move into it.
    for (std::size_t j = (i + 1) & mask; entries[j].node != nullptr; j = (j + 1) & mask) {
      const std::size_t home = Home(entries[j].node);
      if (((j - home) & mask) >= ((j - i) & mask)) {
        entries[i] = entries[j];
        i = j;
      }
    }
    entries[i] = Entry();
    return slot;
  }
  void Grow() {
    std::vector<Entry> old;
    old.swap(entries);
    entries.assign(std::max<std::size_t>(64, 2 * old.size()), Entry());
    used = 0;
    for (const Entry &e : old) {
      if (e.node != nullptr) Put(e.node, e.slot);
    }
  }
};

TreeLabels built;
// The runs of the live lineages that an event made (a sample lineage has none: its runs are its
// material, labelled with itself). A deque: the runs of a lineage stay put while others are
// added; the runs of lineages gone are used again, with their room.
SlotTable slotOf;
std::deque<Runs> runs;
std::vector<std::uint32_t> spare;
Runs sampleRuns[2];
Runs kept;

bool Kept() { return treeLabelsAsked && !fullNetwork; }

// Room for `count` runs: a list that must grow takes at least twice its room, as materials do.
void Reserve(Runs &list, std::size_t count) {
  if (list.capacity() < count) list.reserve(std::max(count, 2 * list.capacity()));
}

// A slot for runs: one of a lineage gone, or a new one.
std::uint32_t NewSlot() {
  if (spare.empty()) {
    runs.emplace_back();
    return static_cast<std::uint32_t>(runs.size() - 1);
  }
  const std::uint32_t slot = spare.back();
  spare.pop_back();
  return slot;
}

// Empty runs for the new lineage `node`.
Runs &NewRuns(const Node *node) {
  const std::uint32_t slot = NewSlot();
  slotOf.Put(node, slot);
  Runs &mine = runs[slot];
  mine.clear();
  return mine;
}

// The runs of a sample lineage, which no event made: its material, labelled with itself, in
// `out`. It is a tip of the trees.
void SampleRuns(const Node *lineage, Runs &out) {
  out.clear();
  // A lineage that no event made and that is no sample: the labels missed an event.
  if (lineage->type != NodeKind::Sample) built.complete = false;
  built.samples.push_back(lineage);
  for (const SiteInterval &piece : lineage->ancestral) {
    out.push_back({piece.start, piece.end, lineage});
  }
}

// The runs of the live lineage `lineage`, which the event at hand ends: they stay readable
// until the next event (`slot` is handed to Release). A sample's are made in `scratch`.
const Runs &TakeRuns(const Node *lineage, Runs &scratch, std::uint32_t *slot) {
  *slot = slotOf.Take(lineage);
  if (*slot != kNone) return runs[*slot];
  SampleRuns(lineage, scratch);
  return scratch;
}

void Release(std::uint32_t slot) {
  if (slot != kNone) spare.push_back(slot);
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
  const Node *node;
  std::size_t last[2] = {SIZE_MAX, SIZE_MAX};

  void Join(int left, int right, const Node *child, int slot) {
    std::vector<ShownEdge> &edges = built.edges;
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
void ClearRuns(Runs &out, const Material &sites) {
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

void KeepTreeLabels(bool on) { treeLabelsAsked = on; }

bool TreeLabelsKept() { return Kept(); }

void StartTreeLabels() {
  built.edges.clear();
  built.samples.clear();
  built.complete = Kept();
  for (SlotTable::Entry &e : slotOf.entries) {
    if (e.node != nullptr) spare.push_back(e.slot);
    e = SlotTable::Entry();
  }
  slotOf.used = 0;
}

void SplitTreeLabels(const Node *lineage, int bp, const Node *left, const Node *right) {
  if (!Kept()) return;
  Runs &above = NewRuns(right);
  // The left node takes over the runs of the lineage, cut at bp; the runs from bp on are copied
  // to the right node.
  std::uint32_t slot = slotOf.Take(lineage);
  if (slot == kNone) {
    slot = NewSlot();
    SampleRuns(lineage, runs[slot]);
  }
  slotOf.Put(left, slot);
  Runs &below = runs[slot];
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

void MeetTreeLabels(const Node *a, const Node *b, const Node *node, const Material &cleared) {
  if (!Kept()) return;
  // Most lineages that meet carry sites apart, one all below the other: nothing is shown, and
  // the node takes over the runs of the lower one, followed by the upper one's.
  const bool aBelow = a->lastSite < b->firstSite;
  if (aBelow || b->lastSite < a->firstSite) {
    const Node *low = aBelow ? a : b;
    std::uint32_t slot = slotOf.Take(low);
    if (slot == kNone) {
      slot = NewSlot();
      SampleRuns(low, runs[slot]);
    }
    std::uint32_t other;
    const Runs &upper = TakeRuns(aBelow ? b : a, sampleRuns[0], &other);
    Runs &mine = runs[slot];
    Reserve(mine, mine.size() + upper.size());
    if (!upper.empty()) {
      Put(mine, upper.front().start, upper.front().end, upper.front().label);
      mine.insert(mine.end(), upper.begin() + 1, upper.end());
    }
    ClearRuns(mine, cleared);
    slotOf.Put(node, slot);
    Release(other);
    return;
  }
  // A node left without material meets no lineage later: its runs are built aside.
  static Runs gone;
  Runs &out = node->ancestral.empty() ? gone : NewRuns(node);
  out.clear();
  std::uint32_t slotA, slotB;
  const Runs &ra = TakeRuns(a, sampleRuns[0], &slotA);
  const Runs &rb = TakeRuns(b, sampleRuns[1], &slotB);
  Reserve(out, ra.size() + rb.size());
  Meeting meeting{node};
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
  if (&out != &gone) ClearRuns(out, cleared);
  Release(slotA);
  Release(slotB);
  // The last lineages have met: the runs' room goes back to the heap before the walk over the
  // genealogy fills the record.
  if (slotOf.used == 0 && node->ancestral.empty()) {
    runs.clear();
    runs.shrink_to_fit();
    spare.clear();
  }
}

bool TreeLabelsFit(const Node *lineage) {
  const std::size_t found = slotOf.Find(lineage);
  if (found == SIZE_MAX) return lineage->type == NodeKind::Sample;
  const Runs &mine = runs[slotOf.entries[found].slot];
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

const TreeLabels &BuiltTreeLabels() { return built; }

}  // namespace coalweave
