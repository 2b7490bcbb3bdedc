#include "clock.hpp"

#include <climits>

#include "../mathfuncs/random.hpp"

namespace coalweave {

namespace {

// Whole blocks of 100 time units from 200 units above the root. A root older than about 2e11
// units has more blocks than an int counts: the number saturates instead of overflowing.
int ClockBlock(double rootAge, double age) {
  const double blocks = (rootAge + 200.0 - age) / 100.0;
  if (!(blocks < static_cast<double>(INT_MAX))) return INT_MAX;
  return static_cast<int>(blocks);
}

// A descendant older than its parent's new age moves to a uniform age between its own row's
// sampling time and that age.
void FixDescendant(const GenealogyState &g, Node *descendant, double parentAge) {
  const double lo = RowSamplingTime(g, LastPeriod - descendant->period);
  const double u = rndu();
  FixInternalNodeClockTime(g, descendant, lo + (parentAge - lo) * u);
}

}  // namespace

double RowSamplingTime(const GenealogyState &g, int row) {
  if (row < 0 || row >= static_cast<int>(g.NodesPerPeriod.size())) return 0.0;
  for (const Node *entry : g.NodesPerPeriod[static_cast<std::size_t>(row)]) {
    if (entry->desc1 == nullptr) return entry->time;
  }
  return 0.0;
}

void FixInternalNodeClockTime(const GenealogyState &g, Node *node, double t) {
  if (node->type != NodeKind::Sample) {
    // While this runs, a node's row is LastPeriod - period (the levels of the selection).
    // The first descendant is finished, its own subtree included, before the second: the draw
    // order depends on it.
    Node *d1 = node->desc1;
    if (d1 != nullptr && d1->time > t) FixDescendant(g, d1, t);
    // For a recombination node desc2 is its partner, not a descendant.
    Node *d2 = node->desc2;
    if (d2 != nullptr && !IsRecombination(*node) && d2->time > t) FixDescendant(g, d2, t);
  }
  node->time = t;
}

void FixClockPeriods(GenealogyState &g) {
  const double rootAge = g.first->time;
  // Rows are renumbered upward, so the periods of a node's descendants (lower rows) are final
  // before the node's own is bounded by them.
  for (int r = 0; r < LastPeriod && r < static_cast<int>(g.NodesPerPeriod.size()); ++r) {
    for (Node *entry : g.NodesPerPeriod[static_cast<std::size_t>(r)]) {
      int k = ClockBlock(rootAge, entry->time);
      if (entry->type != NodeKind::Sample) {
        if (entry->desc1 != nullptr && k >= entry->desc1->period) k = entry->desc1->period - 1;
        if (entry->type == NodeKind::Coalescence && entry->desc2 != nullptr &&
            k >= entry->desc2->period) {
          k = entry->desc2->period - 1;
        }
      }
      entry->period = k;
    }
  }
  g.first->period = 0;
}

}  // namespace coalweave
