#include "serialsampling.hpp"

#include <algorithm>

#include "../mathfuncs/random.hpp"
#include "../state.hpp"
#include "clock.hpp"

namespace coalweave {

namespace {

void Mark(GenealogyState &g, Node *node) {
  node->sampled = 1;
  ++g.numSampled;
}

// Draws SSizeperP of the first nInt + SSizeperP entries of a row without replacement: each
// internal node with weight iNodeProb / n, each sample node with an equal share of the rest.
void DrawRow(GenealogyState &g, std::vector<Node *> &row, int nInt, int n) {
  const int candidates = nInt + params.SSizeperP;
  const double p = nInt * params.iNodeProb / n;
  const double internalWeight = p / nInt;
  const double sampleWeight = (1.0 - p) / params.SSizeperP;
  const double samplingTime = row[static_cast<std::size_t>(nInt)]->time;
  int picked = 0;
  while (picked < params.SSizeperP) {
    const double u = rndu();
    double lower = 0.0;
    Node *hit = nullptr;
    for (int m = 0; m < candidates; ++m) {
      const double weight = m < nInt ? internalWeight : sampleWeight;
      if (lower < u && u < lower + weight) {
        hit = row[static_cast<std::size_t>(m)];
        break;
      }
      lower += weight;
    }
    // A draw on a boundary, or on an entry already picked, is thrown away.
    if (hit == nullptr || hit->sampled == 1) continue;
    if (hit->desc1 != nullptr && params.NoClock == 0) {
      FixInternalNodeClockTime(g, hit, samplingTime);
      if (hit->type == NodeKind::Recombination && hit->desc2 != nullptr)
        hit->desc2->time = hit->time;
    }
    Mark(g, hit);
    ++picked;
  }
}

}  // namespace

void PickPeriods2(GenealogyState &g) {
  g.first->period = 0;
  const int rows = std::min(LastPeriod, static_cast<int>(g.NodesPerPeriod.size()));
  for (int i = 0; i < rows; ++i) {
    std::vector<Node *> &row = g.NodesPerPeriod[static_cast<std::size_t>(i)];
    // Internal nodes stand before the samples; the whole row is counted, however long it is.
    int nInt = 0;
    while (nInt < static_cast<int>(row.size()) && row[static_cast<std::size_t>(nInt)]->desc1)
      ++nInt;
    const int n = std::min(static_cast<int>(row.size()), nInt + params.SSizeperP);
    for (int m = 0; m < n; ++m) {
      Node *entry = row[static_cast<std::size_t>(m)];
      if (params.iNodeProb > 1.0) {
        Mark(g, entry);
      } else {
        entry->sampled = 0;
        if (entry->desc1 == nullptr && (params.iNodeProb == 0.0 || nInt == 0)) Mark(g, entry);
      }
      entry->period = LastPeriod - i;
    }
    if (params.iNodeProb <= 1.0 && nInt > 0 && params.iNodeProb > 0.0 && i < params.PeriodsWanted &&
        static_cast<int>(row.size()) >= nInt + params.SSizeperP) {
      DrawRow(g, row, nInt, n);
    }
  }
  if (params.NoClock == 0) FixClockPeriods(g);
}

}  // namespace coalweave
