#include "treelabels.hpp"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <unordered_map>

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

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool keep = false;
TreeLabels built;
// The runs of the live lineages that an event made (a sample lineage has none: its runs are its
// material, labelled with itself). A deque: the runs of a lineage stay put while others are
// added; the runs of lineages gone are used again, with their room.
std::unordered_map<const Node *, std::size_t> slotOf;
std::deque<Runs> runs;
std::vector<std::size_t> spare;
Runs sampleRuns[2];
Runs kept;

bool Kept() { return keep && !fullNetwork; }

// Empty runs for the new lineage `node`.
Runs &NewRuns(const Node *node) {
  std::size_t slot;
  if (spare.empty()) {
    slot = runs.size();
    runs.emplace_back();
  } else {
    slot = spare.back();
    spare.pop_back();
  }
  slotOf[node] = slot;
  Runs &mine = runs[slot];
  mine.clear();
  return mine;
}

// The runs of the live lineage `lineage`, which the event at hand ends: they stay readable
// until the next event (`slot` is handed to Release). A sample's are made in `scratch`.
const Runs &TakeRuns(const Node *lineage, Runs &scratch, std::size_t *slot) {
  const auto found = slotOf.find(lineage);
  if (found != slotOf.end()) {
    *slot = found->second;
    slotOf.erase(found);
    return runs[*slot];
  }
  *slot = kNone;
  scratch.clear();
  // A lineage that no event made and that is no sample: the labels missed an event.
  if (lineage->type != NodeKind::Sample) built.complete = false;
  built.samples.push_back(lineage);
  for (const SiteInterval &piece : lineage->ancestral) {
    scratch.push_back({piece.start, piece.end, lineage});
  }
  return scratch;
}

void Release(std::size_t slot) {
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
  std::size_t last[2] = {kNone, kNone};

  void Join(int left, int right, const Node *child, int slot) {
    std::vector<ShownEdge> &edges = built.edges;
    std::size_t &k = last[slot];
    if (k != kNone && edges[k].right == left && edges[k].child == child) {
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

void KeepTreeLabels(bool on) { keep = on; }

bool TreeLabelsKept() { return Kept(); }

void StartTreeLabels() {
  built.edges.clear();
  built.samples.clear();
  built.complete = Kept();
  for (const auto &entry : slotOf) spare.push_back(entry.second);
  slotOf.clear();
}

void SplitTreeLabels(const Node *lineage, int bp, const Node *left, const Node *right) {
  if (!Kept()) return;
  Runs &below = NewRuns(left);
  Runs &above = NewRuns(right);
  std::size_t slot;
  for (const Run &run : TakeRuns(lineage, sampleRuns[0], &slot)) {
    if (run.end <= bp) {
      below.push_back(run);
    } else if (run.start >= bp) {
      above.push_back(run);
    } else {
      below.push_back({run.start, bp, run.label});
      above.push_back({bp, run.end, run.label});
    }
  }
  Release(slot);
}

void MeetTreeLabels(const Node *a, const Node *b, const Node *node, const Material &cleared) {
  if (!Kept()) return;
  // A node left without material takes no part in any later event: its runs are built aside.
  static Runs gone;
  Runs &out = node->ancestral.empty() ? gone : NewRuns(node);
  out.clear();
  std::size_t slotA, slotB;
  const Runs &ra = TakeRuns(a, sampleRuns[0], &slotA);
  const Runs &rb = TakeRuns(b, sampleRuns[1], &slotB);
  Meeting meeting{node};
  // Both runs walked side by side: where they overlap the node is shown.
  std::size_t i = 0, j = 0;
  Run x{0, 0, nullptr}, y{0, 0, nullptr};
  if (!ra.empty()) x = ra[0];
  if (!rb.empty()) y = rb[0];
  while (i < ra.size() || j < rb.size()) {
    if (j == rb.size() || (i < ra.size() && x.end <= y.start)) {
      Put(out, x.start, x.end, x.label);
      if (++i < ra.size()) x = ra[i];
    } else if (i == ra.size() || y.end <= x.start) {
      Put(out, y.start, y.end, y.label);
      if (++j < rb.size()) y = rb[j];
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
      if (x.start == x.end && ++i < ra.size()) x = ra[i];
      if (y.start == y.end && ++j < rb.size()) y = rb[j];
    }
  }
  ClearRuns(out, cleared);
  Release(slotA);
  Release(slotB);
  // The last lineages have met: the runs' room goes back to the heap before the walk over the
  // genealogy fills the record.
  if (slotOf.empty() && node->ancestral.empty()) {
    runs.clear();
    runs.shrink_to_fit();
    spare.clear();
  }
}

const TreeLabels &BuiltTreeLabels() { return built; }

}  // namespace coalweave
