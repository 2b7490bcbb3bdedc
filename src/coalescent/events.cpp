#include "events.hpp"

#include <algorithm>
#include <cstddef>
#include <new>

#include "../base/fatal.hpp"
#include "../base/progress.hpp"
#include "../mathfuncs/random.hpp"
#include "demelineages.hpp"
#include "lineageindex.hpp"
#include "nodepool.hpp"
#include "overlap.hpp"
#include "treelabels.hpp"

namespace coalweave {

namespace {

bool NoClockClassic() { return ClassicBC == 1 && params.NoClock != 0; }

// A sample still waiting for its sampling period. Only sample nodes qualify: an event drawn at
// age 0 (a uniform of exactly 1.0 gives a waiting time of 0) makes internal nodes of age 0, and
// those must never be taken for unplaced samples.
bool UnplacedSample(const Node *node) {
  return node->type == NodeKind::Sample && node->time == 0.0;
}

// Entries of a row before its samples. A row holds its internal nodes first and its samples
// (desc1 null) after them, so the count comes from the short run of samples at the end.
std::size_t InternalEntries(const std::vector<Node *> &entries) {
  std::size_t count = entries.size();
  while (count > 0 && entries[count - 1]->desc1 == nullptr) --count;
  return count;
}

[[noreturn]] void MaterialOutOfMemory() {
  Fatal("Out of memory allocating ancestral gamete (IndiPop)\n");
}

// Below kIndexFrom lineages a walk of the list costs less than keeping the index up to date.
constexpr int kIndexFrom = 64;

std::int64_t Links(const Node *node) {
  return node->firstSite >= 0 ? node->lastSite - node->firstSite : 0;
}

// The node's first and last site, from its material.
void SetSpan(Node *node) {
  node->firstSite = FirstSiteOf(node->ancestral);
  node->lastSite = LastSiteOf(node->ancestral);
}

// Whether the lookups may use the index, which is built the first time the lineages are many
// enough while the link totals are kept.
bool Indexed(GenealogyState &g) {
  if (g.events->indexed || !g.events->linksKept || g.events->slotted || g.K < kIndexFrom)
    return g.events->indexed;
  ClearLineageIndex(g.events->lineageIndex);
  Node *node = g.first;
  for (int i = 0; i < g.K; ++i, node = node->next) {
    node->lineageEntry = InsertLineage(g.events->lineageIndex, node->deme, i, Links(node), node);
  }
  g.events->frontKey = 0;
  g.events->indexed = true;
  return true;
}

// The c1-th and the c2-th live lineage of `deme`, found in one walk.
void TwoLineagesOfDeme(GenealogyState &g, int deme, int c1, int c2, Node **a, Node **b) {
  if (g.events->slotted) {
    *a = LineageInSlot(g.events->slots, deme, c1);
    *b = LineageInSlot(g.events->slots, deme, c2);
    return;
  }
  if (Indexed(g)) {
    *a = LineageNode(g.events->lineageIndex, SelectLineage(g.events->lineageIndex, deme, c1));
    *b = LineageNode(g.events->lineageIndex, SelectLineage(g.events->lineageIndex, deme, c2));
    return;
  }
  *a = nullptr;
  *b = nullptr;
  Node *node = g.first;
  int c = 0;
  for (int i = 0; i < g.K; ++i, node = node->next) {
    if (node->deme != deme) continue;
    if (c == c1) *a = node;
    if (c == c2) *b = node;
    if (*a != nullptr && *b != nullptr) return;
    ++c;
  }
}

// A node just made `first` enters the index at the front of its deme, or a slot of its deme.
void EnterFront(GenealogyState &g, Node *node) {
  if (g.events->slotted) PutLineage(g.events->slots, node, node->deme, Links(node));
  if (!g.events->indexed) return;
  node->lineageEntry =
      InsertLineage(g.events->lineageIndex, node->deme, --g.events->frontKey, Links(node), node);
}

// Takes `node` out of the circular live list, moving `first` on when it is `node`.
void Unlink(GenealogyState &g, Node *node) {
  if (g.events->slotted) TakeLineage(g.events->slots, node);
  if (g.events->indexed) RemoveLineage(g.events->lineageIndex, node->lineageEntry);
  node->prev->next = node->next;
  node->next->prev = node->prev;
  if (g.first == node) g.first = node->next;
}

// The sites of `a` or `b` into `united` and, when `shared` is given, the sites of both. Two
// lineages of one stretch each that overlap or touch unite into one stretch: their first and
// last sites, which the nodes hold, say it all, and their material (elsewhere in memory) is not
// read.
void UniteLineages(const Node *a, const Node *b, Material *united, Material *shared) {
  if (a->ancestral.size() == 1 && b->ancestral.size() == 1 && a->firstSite <= b->lastSite + 1 &&
      b->firstSite <= a->lastSite + 1) {
    SetSites(united, std::min(a->firstSite, b->firstSite), std::max(a->lastSite, b->lastSite) + 1);
    if (shared != nullptr) {
      SetSites(shared, std::max(a->firstSite, b->firstSite),
               std::min(a->lastSite, b->lastSite) + 1);
    }
    return;
  }
  UniteMaterial(a->ancestral, b->ancestral, united);
  if (shared != nullptr) IntersectMaterial(a->ancestral, b->ancestral, shared);
}

// A link index below `total`: the integer part of total * u, drawn again when it equals total.
std::int64_t DrawLink(std::int64_t total) {
  std::int64_t link;
  do {
    link = static_cast<std::int64_t>(static_cast<double>(total) * rndu());
  } while (link >= total);
  return link;
}

// The last lineages have met: the tops are joined, in the order in which they left, by
// coalescence nodes at the age of that meeting; the last of them is the root.
void JoinTops(GenealogyState &g, double eventTime) {
  Node *below = g.events->tops.front();
  for (std::size_t i = 1; i < g.events->tops.size(); ++i) {
    Node *join = FirstNodePop();
    join->type = NodeKind::Coalescence;
    join->desc1 = below;
    join->desc2 = g.events->tops[i];
    join->time = eventTime;
    join->sampled = 0;
    join->period = 0;
    join->deme = 0;
    join->ancestral.clear();
    SetSpan(join);
    if (tableInUse) SaveNodeinPeriodsArray(g, join, eventTime);
    below = join;
  }
  below->next = below;
  below->prev = below;
  g.first = below;
  g.events->tops.clear();
}

}  // namespace

void StartLineages(GenealogyState &g) {
  g.events->tops.clear();
  StartTreeLabels(g);
  ResetOverlap(g.K, params.numBases);
}

void StartDatedLineages(GenealogyState &g, int samples) {
  g.events->tops.clear();
  StartTreeLabels(g);
  ResetOverlap(samples, params.numBases);
}

Node *EnterSample(GenealogyState &g, double time, int deme) {
  Node *node = g.K == 0 ? FirstNodePop() : NodePop(g.first);
  g.first = node;
  node->type = NodeKind::Sample;
  node->time = time;
  node->sampled = 1;
  node->period = 1;
  node->deme = deme;
  node->desc1 = nullptr;
  node->desc2 = nullptr;
  SetSpan(node);
  ++g.K;
  ++g.ki[static_cast<std::size_t>(deme)];
  if (g.events->linksKept) g.events->demeLinks[static_cast<std::size_t>(deme)] += Links(node);
  EnterFront(g, node);
  return node;
}

void MoveToDeme(GenealogyState &g, Node *lineage, int destination) {
  const int deme = lineage->deme;
  KeepBirthDeme(lineage);
  if (g.events->slotted) ShiftLineage(g.events->slots, lineage, destination);
  lineage->deme = destination;
  if (g.events->linksKept) {
    g.events->demeLinks[static_cast<std::size_t>(deme)] -= Links(lineage);
    g.events->demeLinks[static_cast<std::size_t>(destination)] += Links(lineage);
  }
  if (g.events->indexed) MoveLineage(g.events->lineageIndex, lineage->lineageEntry, destination);
  --g.ki[static_cast<std::size_t>(deme)];
  ++g.ki[static_cast<std::size_t>(destination)];
}

void GatherInDemeZero(GenealogyState &g) {
  Node *node = g.first;
  for (int i = 0; i < g.K; ++i, node = node->next) {
    KeepBirthDeme(node);
    node->deme = 0;
  }
  g.ki[0] = g.K;
}

std::int64_t CalcGi(const GenealogyState &g, int deme) {
  std::int64_t links = 0;
  Node *node = g.first;
  for (int i = 0; i < g.K; ++i, node = node->next) {
    if (node->deme == deme && node->firstSite >= 0) links += node->lastSite - node->firstSite;
  }
  return links;
}

Node *LineageOfDeme(GenealogyState &g, int deme, int c) {
  if (g.events->slotted) return LineageInSlot(g.events->slots, deme, c);
  if (Indexed(g))
    return LineageNode(g.events->lineageIndex, SelectLineage(g.events->lineageIndex, deme, c));
  Node *node = g.first;
  for (int i = 0; i < g.K; ++i, node = node->next) {
    if (node->deme != deme) continue;
    if (c == 0) return node;
    --c;
  }
  return nullptr;
}

Node *LineageAtLink(GenealogyState &g, int deme, std::int64_t link, std::int64_t *rest) {
  if (g.events->slotted) return LineageByWeight(g.events->slots, deme, link, rest);
  if (Indexed(g)) {
    return LineageNode(g.events->lineageIndex,
                       SelectLineageByWeight(g.events->lineageIndex, deme, link, rest));
  }
  Node *node = g.first;
  for (int i = 0; i < g.K; ++i, node = node->next) {
    if (node->deme != deme) continue;
    if (link < Links(node)) {
      if (rest != nullptr) *rest = link;
      return node;
    }
    link -= Links(node);
  }
  return nullptr;
}

void KeepLinkTotals(GenealogyState &g) {
  g.events->demeLinks.assign(g.ki.size(), 0);
  Node *node = g.first;
  for (int i = 0; i < g.K; ++i, node = node->next) {
    if (node->deme >= 0 && static_cast<std::size_t>(node->deme) < g.events->demeLinks.size()) {
      g.events->demeLinks[static_cast<std::size_t>(node->deme)] += Links(node);
    }
  }
  g.events->linksKept = true;
  g.events->indexed = false;
  g.events->slotted = !fullNetwork;
  if (!g.events->slotted) return;
  ClearDemeLineages(g.events->slots);
  node = g.first;
  for (int i = 0; i < g.K; ++i, node = node->next)
    PutLineage(g.events->slots, node, node->deme, Links(node));
}

void LineageLinksChanged(GenealogyState &g, Node *node, std::int64_t oldLinks) {
  if (g.events->linksKept) g.events->demeLinks[node->deme] += Links(node) - oldLinks;
  if (g.events->indexed) SetLineageWeight(g.events->lineageIndex, node->lineageEntry, Links(node));
  if (g.events->slotted) ReweighLineage(g.events->slots, node, Links(node));
}

void DropLinkTotals(GenealogyState &g) {
  g.events->linksKept = g.events->indexed = g.events->slotted = false;
}

std::int64_t DemeLinks(const GenealogyState &g, int deme) {
  return g.events->linksKept ? g.events->demeLinks[deme] : CalcGi(g, deme);
}

void Recombine(GenealogyState &g, double eventTime, int deme) {
  Node *lineage;
  int bp;
  if (fullNetwork) {
    // Without the index, the deme's lineages in list order are gathered once: the rejection
    // below may draw many times.
    static std::vector<Node *> lineages;
    lineages.clear();
    const bool useIndex = Indexed(g);
    if (!useIndex) {
      Node *walk = g.first;
      for (int i = 0; i < g.K; ++i, walk = walk->next) {
        if (walk->deme == deme) lineages.push_back(walk);
      }
    }
    // Rejection: lineage and link are redrawn together until the split leaves material on both
    // sides, which makes the pair uniform over the links that CalcGi counts.
    do {
      const int c = DrawIndex(g.ki[deme]);
      lineage = useIndex ? LineageOfDeme(g, deme, c) : lineages[static_cast<std::size_t>(c)];
      do {
        bp = DrawIndex(params.numBases);
      } while (bp == 0);
    } while (!(lineage->firstSite < bp && lineage->lastSite >= bp));
  } else {
    // The same law drawn directly: one link among the deme's counted links, which picks the
    // lineage in proportion to its links and the link within its span.
    std::int64_t rest = 0;
    lineage = LineageAtLink(g, deme, DrawLink(DemeLinks(g, deme)), &rest);
    bp = lineage->firstSite + 1 + static_cast<int>(rest);
  }

  if (tableInUse && UnplacedSample(lineage)) SaveNodeinPeriodsArray(g, lineage, eventTime);

  Node *left = NodePop(g.first, false);
  g.first = left;
  Node *right = NodePop(g.first, false);
  g.first = right;
  Unlink(g, lineage);

  for (Node *node : {left, right}) {
    node->desc1 = lineage;
    node->time = eventTime;
    node->sampled = 0;
    node->period = 0;
    node->type = NodeKind::Recombination;
    node->deme = deme;
  }
  left->desc2 = right;
  right->desc2 = left;
  left->breakpoint = bp;
  right->breakpoint = -1;

  // Left keeps the sites [0, bp), right the sites [bp, numBases).
  try {
    SplitMaterial(lineage->ancestral, bp, &left->ancestral, &right->ancestral);
    if (g.events->labels.asked && !fullNetwork) SplitTreeLabels(g, lineage, bp, left, right);
  } catch (const std::bad_alloc &) {
    MaterialOutOfMemory();
  }
  SetSpan(left);
  SetSpan(right);

  if (g.events->linksKept) g.events->demeLinks[deme] += Links(left) + Links(right) - Links(lineage);
  EnterFront(g, left);
  EnterFront(g, right);

  if (tableInUse) {
    SaveNodeinPeriodsArray(g, left, eventTime);
    SaveNodeinPeriodsArray(g, right, eventTime);
  }
  if (NoClockClassic() && UnplacedSample(lineage)) lineage->time = rndu() * eventTime;
}

int Coalesce(GenealogyState &g, double eventTime, int deme) {
  const int count = g.ki[deme];
  const int c1 = DrawIndex(count);
  int c2;
  do {
    c2 = DrawIndex(count);
  } while (c2 == c1);
  Node *a;
  Node *b;
  TwoLineagesOfDeme(g, deme, c1, c2, &a, &b);
  // The two lineages lie anywhere in the pool: both are fetched at once, their links and their
  // material alike, before the new node is made.
  for (const Node *lineage : {a, b}) {
    __builtin_prefetch(lineage);
    __builtin_prefetch(&lineage->next);
  }

  if (tableInUse) {
    if (UnplacedSample(a)) SaveNodeinPeriodsArray(g, a, eventTime);
    if (UnplacedSample(b)) SaveNodeinPeriodsArray(g, b, eventTime);
  }
  if (NoClockClassic()) {
    if (UnplacedSample(a)) a->time = rndu() * eventTime;
    if (UnplacedSample(b)) b->time = rndu() * eventTime;
  }

  Node *node = NodePop(g.first, false);
  g.first = node;
  node->type = NodeKind::Coalescence;
  node->desc1 = a;
  node->desc2 = b;
  node->time = eventTime;
  node->sampled = 0;
  node->period = 0;
  node->deme = deme;

  if (tableInUse) SaveNodeinPeriodsArray(g, node, eventTime);

  // By now the lineages' links are at hand, and with them where their material lies: a material
  // of several stretches is read once they are unlinked.
  for (const Node *lineage : {a, b}) {
    if (lineage->ancestral.size() > 1) __builtin_prefetch(lineage->ancestral.data());
  }
  Unlink(g, a);
  Unlink(g, b);

  try {
    static Material shared, found;
    UniteLineages(a, b, &node->ancestral, fullNetwork ? nullptr : &shared);
    if (!fullNetwork) {
      // The sites whose last two carrying lineages meet here have found their common ancestor.
      LowerOverlap(shared, &found);
      ClearSites(&node->ancestral, found);
      if (g.events->labels.asked) MeetTreeLabels(g, a, b, node, shared, found);
    }
  } catch (const std::bad_alloc &) {
    MaterialOutOfMemory();
  }
  SetSpan(node);
  if (g.events->linksKept) g.events->demeLinks[deme] += Links(node) - Links(a) - Links(b);
  EnterFront(g, node);
  if (!node->ancestral.empty()) return 1;
  // Nothing left to find above this node: it leaves with both lineages.
  const bool lastLineages = g.K == 2;
  Unlink(g, node);
  g.events->tops.push_back(node);
  if (lastLineages) JoinTops(g, eventTime);
  return 2;
}

void Migration(GenealogyState &g, int deme, int numberOfDemes) {
  Node *lineage = LineageOfDeme(g, deme, DrawIndex(g.ki[deme]));
  int destination;
  do {
    destination = DrawIndex(numberOfDemes);
  } while (destination == deme);
  MoveToDeme(g, lineage, destination);
}

void PerformEvent(GenealogyState &g, double eventTime, int deme, int numberOfDemes, double probRE,
                  double probMI) {
  ProgressTick(g.K);
  const double u = rndu();
  const bool lone = g.ki[deme] < 2;
  if (u < probRE || (u >= probRE + probMI && lone && !(probMI > 0.0))) {
    Recombine(g, eventTime, deme);
    ++g.K;
    ++g.ki[deme];
    ++g.noRE;
  } else if (u < probRE + probMI || lone) {
    Migration(g, deme, numberOfDemes);
    ++g.noMI;
  } else {
    const int gone = Coalesce(g, eventTime, deme);
    g.K -= gone;
    g.ki[deme] -= gone;
    ++g.noCA;
  }
}

void SaveNodeinPeriodsArray(GenealogyState &g, Node *node, double eventTime) {
  const bool sample = node->type == NodeKind::Sample;
  int row;
  if (sample) {
    node->desc1 = nullptr;
    if (g.pCounter >= params.SSizeperP) {
      g.pCounter = 0;
      ++g.currPeriod2;
    }
    row = g.currPeriod2;
    ++g.pCounter;
  } else if (node->type == NodeKind::Recombination) {
    row = node->desc1->period + 1;
  } else {
    row = std::max(node->desc1->period, node->desc2->period) + 1;
  }
  node->period = row;

  if (g.NodesPerPeriod.size() <= static_cast<std::size_t>(row)) {
    g.NodesPerPeriod.resize(static_cast<std::size_t>(row) + 1);
  }
  std::vector<Node *> &entries = g.NodesPerPeriod[static_cast<std::size_t>(row)];
  const std::size_t internal = InternalEntries(entries);

  if (!sample) {
    // Internal nodes go after the row's internal nodes and before its samples; a row above the
    // sampling period being filled holds no samples yet.
    if (row <= g.currPeriod2) {
      entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(internal), node);
    } else {
      entries.push_back(node);
    }
    return;
  }

  const std::size_t slot = entries.size();
  if (params.NoClock != 0 || slot == internal) {
    const double u = rndu();
    if (params.NoClock == 0 && row > 0) {
      // The sampling time lies between the previous sampling period's time and the event (or,
      // when ancestral nodes may be sampled, one time unit below the next row's first node).
      const std::vector<Node *> &below = g.NodesPerPeriod[static_cast<std::size_t>(row) - 1];
      const std::size_t belowInternal = InternalEntries(below);
      const double lower = belowInternal < below.size() ? below[belowInternal]->time : 0.0;
      double upper = eventTime;
      const std::size_t above = static_cast<std::size_t>(row) + 1;
      if (params.iNodeProb > 0.0 && above < g.NodesPerPeriod.size() &&
          !g.NodesPerPeriod[above].empty()) {
        upper = g.NodesPerPeriod[above][0]->time - 1.0;
        // A next-row node younger than one time unit above the previous period would put this
        // period below it, even below the present; the period then shares the previous time.
        if (upper < lower) upper = lower;
      }
      node->time = lower + u * (upper - lower);
    } else {
      node->time = u * eventTime;
    }
  } else {
    // Every sample of one sampling period shares the period's sampling time.
    node->time = entries[slot - 1]->time;
  }
  entries.push_back(node);
}

}  // namespace coalweave
