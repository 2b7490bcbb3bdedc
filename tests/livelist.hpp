// Helpers for engine tests: a fixture that starts every test from the default parameters and an
// empty node pool, sample lists built as the driver builds them, per-site views of ancestral
// material, and a check of the live-list invariants.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "coalescent/events.hpp"
#include "coalescent/nodepool.hpp"
#include "driver.hpp"
#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace testing_engine {

// Default parameters of a classic diploid run with generations as the time unit, and an empty
// node pool before and after each test. A fixture that sets more calls this SetUp first.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetParams();
    ReleaseNodePool();
    ClassicBC = 1;
    factr = 4.0;
    blockParams.genTimeInvVar = 1.0;
  }
  void TearDown() override { ReleaseNodePool(); }
};

// n sample nodes in deme 0, created newest-first as the driver does; K = n.
inline std::vector<Node *> MakeSample(int n) {
  blockParams.sampleSize = n;
  CreateSample();
  genealogy.ki[0] = n;
  // In order of creation: the live list runs newest-first from `first`.
  std::vector<Node *> nodes;
  Node *node = genealogy.first;
  for (int i = 0; i < n; ++i, node = node->next) nodes.insert(nodes.begin(), node);
  return nodes;
}

// Sets the node's material to `sites`, given as a string of '0' and '1' (one per site).
inline void SetMaterial(Node *node, const std::string &sites) {
  node->ancestral.clear();
  node->firstSite = node->lastSite = -1;
  for (int s = 0; s < static_cast<int>(sites.size()); ++s) {
    if (sites[s] != '1') continue;
    if (!node->ancestral.empty() && node->ancestral.back().end == s) {
      ++node->ancestral.back().end;
    } else {
      node->ancestral.push_back({s, s + 1});
    }
    if (node->firstSite < 0) node->firstSite = s;
    node->lastSite = s;
  }
}

inline std::string Material(const Node &node) {
  std::string sites;
  for (int s = 0; s < blockParams.numBases; ++s) sites += IsAncestral(node, s) ? '1' : '0';
  return sites;
}

inline std::vector<Node *> LiveNodes() {
  std::vector<Node *> nodes;
  Node *node = genealogy.first;
  for (int i = 0; i < genealogy.K; ++i, node = node->next) nodes.push_back(node);
  return nodes;
}

// The live list holds exactly K nodes in a circle with prev the inverse of next, ki and the link
// totals match the demes below numberOfDemes, and every node's first and last site agree with
// its material and the material is sorted, disjoint
// intervals within the sequence.
inline ::testing::AssertionResult LiveListHolds(int numberOfDemes) {
  std::vector<int> counts(static_cast<std::size_t>(numberOfDemes), 0);
  Node *node = genealogy.first;
  for (int i = 0; i < genealogy.K; ++i, node = node->next) {
    if (node->next->prev != node) return ::testing::AssertionFailure() << "prev broken at " << i;
    if (i > 0 && node == genealogy.first)
      return ::testing::AssertionFailure() << "cycle shorter than K";
    if (node->deme < 0 || node->deme >= numberOfDemes) {
      return ::testing::AssertionFailure() << "deme " << node->deme << " out of range";
    }
    ++counts[static_cast<std::size_t>(node->deme)];
    const std::string sites = Material(*node);
    const int firstSite = static_cast<int>(sites.find('1'));
    const int lastSite = static_cast<int>(sites.rfind('1'));
    if (node->firstSite != firstSite || node->lastSite != lastSite) {
      return ::testing::AssertionFailure() << "first/last site " << node->firstSite << "/"
                                           << node->lastSite << " for material " << sites;
    }
    for (std::size_t p = 0; p < node->ancestral.size(); ++p) {
      const SiteInterval &piece = node->ancestral[p];
      const bool joined = p > 0 && node->ancestral[p - 1].end >= piece.start;
      if (piece.start >= piece.end || joined || piece.start < 0 ||
          piece.end > blockParams.numBases) {
        return ::testing::AssertionFailure() << "material not in sorted disjoint intervals";
      }
    }
  }
  if (node != genealogy.first) return ::testing::AssertionFailure() << "cycle longer than K";
  // The events' lookups: the lineages of each deme by rank are the deme's lineages of the list,
  // each once, and in list order in the full network (the smaller genealogy may hold them in any
  // order); every lineage holds the links from the first to the last of its share, the shares
  // laid end to end in rank order.
  for (int d = 0; d < numberOfDemes; ++d) {
    std::vector<Node *> listed;
    node = genealogy.first;
    for (int i = 0; i < genealogy.K; ++i, node = node->next) {
      if (node->deme == d) listed.push_back(node);
    }
    std::vector<Node *> ranked;
    for (int c = 0; c < genealogy.ki[d] && c < static_cast<int>(listed.size()); ++c) {
      ranked.push_back(LineageOfDeme(genealogy, d, c));
    }
    std::vector<Node *> sortedListed = listed, sortedRanked = ranked;
    std::sort(sortedListed.begin(), sortedListed.end());
    std::sort(sortedRanked.begin(), sortedRanked.end());
    if (sortedRanked != sortedListed) {
      return ::testing::AssertionFailure()
             << "the lineages of deme " << d << " by rank are not those of the list";
    }
    if (fullNetwork && ranked != listed) {
      return ::testing::AssertionFailure()
             << "the lineages of deme " << d << " by rank are not in list order";
    }
    std::int64_t links = 0;
    for (Node *lineage : ranked) {
      const std::int64_t own = lineage->firstSite >= 0 ? lineage->lastSite - lineage->firstSite : 0;
      for (std::int64_t link : {links, links + own - 1}) {
        if (own > 0 && LineageAtLink(genealogy, d, link) != lineage) {
          return ::testing::AssertionFailure()
                 << "link " << link << " of deme " << d << " is not held by lineage of its rank";
        }
      }
      links += own;
    }
  }
  for (int d = 0; d < numberOfDemes; ++d) {
    if (DemeLinks(genealogy, d) != CalcGi(genealogy, d)) {
      return ::testing::AssertionFailure()
             << "link total of deme " << d << " is " << DemeLinks(genealogy, d)
             << ", the lineages hold " << CalcGi(genealogy, d);
    }
    if (counts[static_cast<std::size_t>(d)] != genealogy.ki[d]) {
      return ::testing::AssertionFailure()
             << "ki[" << d << "] = " << genealogy.ki[d] << ", list holds "
             << counts[static_cast<std::size_t>(d)];
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_engine
}  // namespace coalweave
