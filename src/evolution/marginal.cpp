#include "marginal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "../coalescent/nodepool.hpp"
#include "../genealogy/intervals.hpp"
#include "../mathfuncs/random.hpp"
#include "../models/models.hpp"
#include "mutation.hpp"
#include "siterates.hpp"

namespace coalweave {

namespace {

using PieceRows = MarginalWalk::PieceRows;
using PairAbove = MarginalWalk::PairAbove;
using SiteEntry = MarginalWalk::SiteEntry;
using SiteChange = MarginalWalk::SiteChange;
using RowList = MarginalWalk::RowList;
using Unshown = MarginalWalk::Unshown;
using UnshownList = MarginalWalk::UnshownList;
using WaitingNode = MarginalWalk::WaitingNode;
using PieceEvent = MarginalWalk::PieceEvent;
constexpr int kBuckets = MarginalWalk::kBuckets;

// The rate category whose rows serve `site`: none, codon position, or discrete gamma category.
int CategoryOf(int site) {
  switch (params.rateHetero) {
    case 1:
      return site % 3;
    case 3:
      return categories[static_cast<std::size_t>(site)];
    default:
      return 0;
  }
}

// The cumulative rows of P(t) given at least one event of the uniformised process, for
// lambda = mu* t events expected; `jump` is R.
void RowsGivenAnEvent(const double jump[16], double rows[16], double lambda, double t) {
  const double none = std::exp(-lambda);
  const double some = -std::expm1(-lambda);
  if (lambda >= 0.5) {
    SetMatrixExact(rows, t);
    for (int i = 0; i < 4; ++i) {
      double *row = rows + 4 * i;
      for (int j = 3; j > 0; --j) row[j] -= row[j - 1];
      row[i] -= none;
      for (int j = 0; j < 4; ++j) row[j] = std::max(0.0, row[j] / some);
      Accumulate(row);
    }
    return;
  }
  // Short pieces: the Poisson mixture of the powers of R from one event on, without the
  // cancellation of P(t) - e^-lambda I.
  double power[16], next[16];
  std::memcpy(power, jump, sizeof power);
  double weight = lambda * none / some;  // chance of exactly one event, given at least one
  for (int i = 0; i < 16; ++i) rows[i] = weight * power[i];
  for (int k = 2; k < 60; ++k) {
    weight *= lambda / k;
    if (weight < 1e-18) break;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        double sum = 0.0;
        for (int m = 0; m < 4; ++m) sum += power[i * 4 + m] * jump[m * 4 + j];
        next[i * 4 + j] = sum;
      }
    }
    std::memcpy(power, next, sizeof power);
    for (int i = 0; i < 16; ++i) rows[i] += weight * power[i];
  }
  for (int i = 0; i < 4; ++i) Accumulate(rows + 4 * i);
}

void Expect(const MarginalWalk &walk, PieceRows *piece, double t) {
  piece->t = t;
  piece->lambda = walk.leaveRate * t;
  piece->ready = false;
}

const double *RowsOf(const MarginalWalk &walk, PieceRows *piece) {
  if (!piece->ready) {
    RowsGivenAnEvent(walk.jump, piece->rows, piece->lambda, piece->t);
    piece->ready = true;
  }
  return piece->rows;
}

// Failures before the first success of chance p: the gap to the next site with an event.
std::int64_t Gap(double logMiss) {
  if (logMiss == 0.0) return INT64_MAX / 4;  // no chance: past every site
  const double gap = std::floor(std::log(DrawPositive()) / logMiss);
  return gap < 1e15 ? static_cast<std::int64_t>(gap) : INT64_MAX / 4;
}

double LogMiss(double chance) { return chance >= 1.0 ? -INFINITY : std::log1p(-chance); }

// Visits, with the given chance each and independently, the sites s = phase (mod stride) of
// `sites`; visit(site, index) draws at the visited ones, `index` being the site's position
// among the carried sites. `span` is at least the number of sites carried: a first gap past it
// visits nothing, and the material is not read (most pieces of a short branch have no event).
template <typename Visit>
void VisitStrided(const Material &sites, std::int64_t span, int stride, int phase, double chance,
                  Visit visit) {
  const double logMiss = LogMiss(chance);
  std::int64_t gap = Gap(logMiss);
  if (gap >= span) return;
  std::int64_t position = 0;
  for (const SiteInterval &piece : sites) {
    const int first = piece.start + ((phase - piece.start % stride) % stride + stride) % stride;
    const std::int64_t count = first < piece.end ? (piece.end - first + stride - 1) / stride : 0;
    while (gap < count) {
      const int site = first + static_cast<int>(gap) * stride;
      visit(site, position + (site - piece.start));
      gap += 1 + Gap(logMiss);
    }
    gap -= count;
    position += piece.end - piece.start;
  }
}

// The same over the sites of a sorted list.
template <typename Visit>
void VisitListed(const Material &sites, std::int64_t span, const std::vector<int> &list,
                 double chance, Visit visit) {
  const double logMiss = LogMiss(chance);
  std::int64_t gap = Gap(logMiss);
  if (gap >= span) return;
  std::int64_t position = 0;
  auto from = list.begin();
  for (const SiteInterval &piece : sites) {
    from = std::lower_bound(from, list.end(), piece.start);
    const auto to = std::lower_bound(from, list.end(), piece.end);
    const std::int64_t count = to - from;
    while (gap < count) {
      const int site = from[gap];
      visit(site, position + (site - piece.start));
      gap += 1 + Gap(logMiss);
    }
    gap -= count;
    position += piece.end - piece.start;
    from = to;
  }
}

// Draws the piece's events over `sites` for `length`. `bases` reads and sets the base of a
// visited site, Get(site, index) and Set(site, index, base), and holds the walk whose draws it
// takes, `bases.walk`: reached through `bases`, a visit captures two words, which a call passes in
// registers.
template <typename Bases>
void EvolveSkipping(Bases &bases, const Material &sites, std::int64_t span, double length) {
  if (!(length > 0.0) || sites.empty()) return;
  MarginalWalk &walk = bases.walk;
  PieceRows *given = walk.given;
  auto draw = [&bases](PieceRows *piece) {
    return [&bases, piece](int site, std::int64_t index) {
      const int from = bases.Get(site, index);
      bases.Set(site, index, BaseFromUniform(rndu(), RowsOf(bases.walk, piece) + 4 * from));
    };
  };
  switch (params.rateHetero) {
    case 0:
      Expect(walk, &given[0], length);
      VisitStrided(sites, span, 1, 0, -std::expm1(-given[0].lambda), draw(&given[0]));
      break;
    case 1:
      // Codon positions: each position has its own rate, so no thinning.
      for (int c = 0; c < 3; ++c) {
        Expect(walk, &given[c], params.catRate[c] * length);
        if (!(given[c].lambda > 0.0)) continue;
        VisitStrided(sites, span, 3, c, -std::expm1(-given[c].lambda), draw(&given[c]));
      }
      break;
    case 3: {
      // Discrete gamma: candidates at the largest category rate, kept with the share of the
      // site's category.
      double top = 0.0;
      for (int k = 0; k < params.numCats; ++k) top = std::max(top, params.catRate[k]);
      const double candidate = -std::expm1(-walk.leaveRate * top * length);
      if (!(candidate > 0.0)) break;
      for (int k = 0; k < params.numCats; ++k) {
        Expect(walk, &given[k], params.catRate[k] * length);
        walk.eventChance[k] = -std::expm1(-given[k].lambda) / candidate;
      }
      VisitStrided(sites, span, 1, 0, candidate, [&bases](int site, std::int64_t index) {
        MarginalWalk &w = bases.walk;
        const int k = categories[static_cast<std::size_t>(site)];
        if (!(rndu() < w.eventChance[k])) return;
        const int from = bases.Get(site, index);
        bases.Set(site, index, BaseFromUniform(rndu(), RowsOf(w, &w.given[k]) + 4 * from));
      });
      break;
    }
    case 2:
      // A rate per site: candidates at the largest rate of each bucket, kept with the share of
      // the site's own chance of an event.
      for (int b = 0; b < kBuckets; ++b) {
        if (walk.bucketSites[b].empty()) continue;
        const double candidate = -std::expm1(-walk.leaveRate * walk.bucketRate[b] * length);
        if (!(candidate > 0.0)) continue;
        VisitListed(sites, span, walk.bucketSites[b], candidate,
                    [&bases, candidate, length](int site, std::int64_t index) {
                      const double t = siteRates[static_cast<std::size_t>(site)] * length;
                      const double lambda = bases.walk.leaveRate * t;
                      if (!(rndu() < -std::expm1(-lambda) / candidate)) return;
                      double rows[16];
                      RowsGivenAnEvent(bases.walk.jump, rows, lambda, t);
                      const int from = bases.Get(site, index);
                      bases.Set(site, index, BaseFromUniform(rndu(), rows + 4 * from));
                    });
      }
      break;
    default:
      break;
  }
}

// Bases kept one per carried site, in site order.
struct CompactBases {
  MarginalWalk &walk;
  char *bases;
  int Get(int, std::int64_t index) const { return bases[index]; }
  void Set(int, std::int64_t index, int base) { bases[index] = static_cast<char>(base); }
};

// The walk keeps no bases per node: a node's base at a site is that of the youngest mutation at
// the site on its path up the site's tree, or the common ancestor's where there is none. Most
// sites never mutate and most nodes have no event, so the base is only looked for where an event
// lands, and found by climbing from the node through its parents at that site (record ids grow
// down every path) to the nodes of the mutations already at the site.

// The parent of every record node of the walk at the sites it carries (MarginalWalk::parentOf).
void SetParent(MarginalWalk &walk, int id, int parent) {
  std::vector<int> &parentOf = walk.parentOf;
  // Grown in steps: the rows past the last node set are never read.
  if (parentOf.size() <= static_cast<std::size_t>(id))
    parentOf.resize(std::max(static_cast<std::size_t>(id) + 1, 2 * parentOf.size()));
  parentOf[static_cast<std::size_t>(id)] = parent;
}

int ParentAt(const MarginalWalk &walk, int id, int site) {
  const int parent = walk.parentOf[static_cast<std::size_t>(id)];
  if (parent >= -1) return parent;
  const PairAbove &pair = walk.pairsAbove[static_cast<std::size_t>(-2 - parent)];
  return site < pair.breakpoint ? pair.left : pair.right;
}

// The mutations of the walk by site (MarginalWalk::siteTable and earlierAtSite).

std::size_t HomeOfSite(int site, std::size_t mask) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(site) * 0x9E3779B97F4A7C15ULL) >>
                                  32) &
         mask;
}

// The entry of `site` in `siteTable` (a table of SiteEntry, const or not), null for none.
template <typename Table>
auto FindSite(Table &siteTable, int site) -> decltype(siteTable.data()) {
  if (siteTable.empty()) return nullptr;
  const std::size_t mask = siteTable.size() - 1;
  for (std::size_t at = HomeOfSite(site, mask);; at = (at + 1) & mask) {
    if (siteTable[at].site == site) return &siteTable[at];
    if (siteTable[at].site < 0) return nullptr;
  }
}

void PutSite(std::vector<SiteEntry> &siteTable, const SiteEntry &entry) {
  const std::size_t mask = siteTable.size() - 1;
  std::size_t at = HomeOfSite(entry.site, mask);
  while (siteTable[at].site >= 0) at = (at + 1) & mask;
  siteTable[at] = entry;
}

// Adds the mutation at `index` of the record's mutations as the youngest at its site.
void IndexMutation(MarginalWalk &walk, int site, int index) {
  std::vector<SiteEntry> &siteTable = walk.siteTable;
  walk.earlierAtSite.push_back(-1);
  if (SiteEntry *entry = FindSite(siteTable, site)) {
    walk.earlierAtSite.back() = entry->latest;
    entry->latest = index;
    return;
  }
  if (2 * (walk.sitesHeld + 1) > siteTable.size()) {
    std::vector<SiteEntry> old(std::max<std::size_t>(64, 2 * siteTable.size()), SiteEntry{-1, -1});
    old.swap(siteTable);
    for (const SiteEntry &kept : old) {
      if (kept.site >= 0) PutSite(siteTable, kept);
    }
  }
  PutSite(siteTable, {site, index});
  ++walk.sitesHeld;
}

// The base that record node `id` inherits at `site`, which it carries. The mutations at the site
// are tried youngest first: the climb from `id` passes a mutation's node exactly when the node is
// on the path, and otherwise goes on to the older ones from where it is.
int InheritedBase(const MarginalWalk &walk, const Record &record, int id, int site) {
  const SiteEntry *entry = FindSite(walk.siteTable, site);
  if (entry == nullptr) return walk.ancestorBases[site];
  int at = id;
  for (int m = entry->latest; m >= 0;
       m = walk.earlierAtSite[static_cast<std::size_t>(m) - walk.firstMutation]) {
    const RecordMutation &mutation = record.mutations[static_cast<std::size_t>(m)];
    while (at > mutation.node) at = ParentAt(walk, at, site);
    if (at == mutation.node) return mutation.base;
  }
  return walk.ancestorBases[site];
}

// The samples' rows, for the writers that read them (record.keepsRows): each node of the walk
// also holds its changes from the root (the sites it carries where its base differs from the
// common ancestor's, in site order), handed down to each child at the sites the child carries,
// so that a sample's row is at hand when the walk reaches it. Mutations are few where rows are
// written, and so are the changes copied; once the kept rows outgrow their bound (a genome of
// many samples and many variable sites) they are dropped, the lists stop, and the writers read
// the rows off the record's edges. The lists are MarginalWalk's rowLevels and waitingRowLists.
RowList &RowLevel(MarginalWalk &walk, std::size_t depth) {
  std::vector<std::unique_ptr<RowList>> &rowLevels = walk.rowLevels;
  while (rowLevels.size() <= depth) rowLevels.push_back(std::make_unique<RowList>());
  return *rowLevels[depth];
}

// `child`'s list from its parent's: the changes at the sites `node` carries.
[[gnu::always_inline]] inline void InheritRow(const RowList &parent, const Node *node,
                                              RowList &child) {
  child.clear();
  if (parent.empty()) return;
  const Material &carried = node->ancestral;
  if (carried.size() == 1) {
    for (const SiteChange &change : parent) {
      if (change.site >= node->firstSite && change.site <= node->lastSite) child.push_back(change);
    }
    return;
  }
  std::size_t j = 0;
  for (const SiteChange &change : parent) {
    while (j < carried.size() && carried[j].end <= change.site) ++j;
    if (j == carried.size()) break;
    if (carried[j].start <= change.site) child.push_back(change);
  }
}

// Folds the mutations of node `id` (the record's last ones, from `first` on, in site order) into
// its list.
void FoldMutations(MarginalWalk &walk, const Record &record, std::size_t first, RowList &list) {
  if (first == record.mutations.size()) return;
  RowList &mergedRow = walk.mergedRow;
  mergedRow.clear();
  std::size_t i = 0;
  for (std::size_t m = first; m < record.mutations.size(); ++m) {
    const RecordMutation &mutation = record.mutations[m];
    while (i < list.size() && list[i].site < mutation.site) mergedRow.push_back(list[i++]);
    if (i < list.size() && list[i].site == mutation.site) ++i;
    if (mutation.base != walk.ancestorBases[mutation.site]) {
      mergedRow.push_back({mutation.site, mutation.base});
    }
  }
  mergedRow.insert(mergedRow.end(), list.begin() + static_cast<std::ptrdiff_t>(i), list.end());
  list.swap(mergedRow);
}

// The list of the pair's child: the left node's changes (below the breakpoint) followed by the
// right node's. `mine` is the list of the node reached second, `waited` the index of its
// partner's lists (-1: none).
[[gnu::always_inline]] inline void PairRow(const MarginalWalk &walk, int waited, bool selfIsLeft,
                                           const RowList &mine, RowList &child) {
  static const RowList none;
  const RowList &kept = waited >= 0 ? walk.waitingRowLists[static_cast<std::size_t>(waited)] : none;
  child.assign(selfIsLeft ? mine.begin() : kept.begin(), selfIsLeft ? mine.end() : kept.end());
  child.insert(child.end(), selfIsLeft ? kept.begin() : mine.begin(),
               selfIsLeft ? kept.end() : mine.end());
}

void KeepSampleRow(MarginalWalk &walk, Record &record, int id, const RowList &list) {
  KeepRow(record, id, list);
  if (record.keptDropped) walk.rowLists = false;
}

// The mutations on their way down to the node that their site's tree of samples shows
// (Record::shownAt): each node of the walk holds those that reach it unshown (at sites it
// carries, in site order, its own last), hands each to the child that carries its site, and
// shows at itself those whose site both its children carry; a sample shows all that reach it.
// A mutation goes down only the chain of single children below it, so few are on their way at
// once and most nodes hold none. The lists are MarginalWalk's unshownLevels and waitingUnshown.
UnshownList &UnshownLevel(MarginalWalk &walk, std::size_t depth) {
  std::vector<UnshownList> &unshownLevels = walk.unshownLevels;
  if (depth >= unshownLevels.size()) unshownLevels.resize(depth + 1 + depth / 2);
  return unshownLevels[depth];
}

// Whether `node`, whose span holds `site`, carries it.
bool CarriesWithin(const Node *node, int site) {
  const Material &carried = node->ancestral;
  if (carried.size() == 1) return true;
  const auto stretch = std::partition_point(
      carried.begin(), carried.end(), [site](const SiteInterval &x) { return x.end <= site; });
  return stretch != carried.end() && stretch->start <= site;
}

bool Spans(const Node *node, int site) { return node->firstSite <= site && site <= node->lastSite; }

// The list of child `c` (0: desc1, 1: desc2) of the coalescence `node` from the node's own
// `mine`: the mutations at sites that only this child carries. Those at sites both carry are
// shown at the node. The lists of both children are made with the first, while the second is
// not yet walked (the first has gone back to the pool by the time the second is): the first's
// in `below`, the second's left in `mine`, which the second then takes over. The node carries
// each site, so one of its children does.
void PassUnshown(const Node *node, int c, UnshownList &mine, Record &record, UnshownList &below) {
  if (c == 1) {
    below.swap(mine);
    return;
  }
  below.clear();
  const Node *first = node->desc1;
  const Node *second = node->desc2;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    const Unshown u = mine[i];
    // A child whose span leaves the site out does not carry it; only where both spans hold it
    // are their stretches looked at.
    const bool inFirst = Spans(first, u.site);
    const bool inSecond = Spans(second, u.site);
    if (!inSecond || (inFirst && !CarriesWithin(second, u.site))) {
      below.push_back(u);
    } else if (!inFirst || !CarriesWithin(first, u.site)) {
      mine[kept++] = u;
    } else {
      record.shownAt[static_cast<std::size_t>(u.mutation)] = node;
    }
  }
  mine.resize(kept);
}

// Adds the mutations of the node just drawn (the record's last ones, from `first` on, in site
// order) to its list; at one site the older ones, from above, come first.
void FoldUnshown(MarginalWalk &walk, Record &record, std::size_t first, UnshownList &list) {
  const std::size_t count = record.mutations.size();
  if (first == count) return;
  if (record.shownAt.size() < count) {
    record.shownAt.resize(std::max(count, 2 * record.shownAt.size()), nullptr);
  }
  UnshownList &mergedUnshown = walk.mergedUnshown;
  mergedUnshown.clear();
  std::size_t i = 0;
  for (std::size_t m = first; m < count; ++m) {
    const int site = record.mutations[m].site;
    while (i < list.size() && list[i].site <= site) mergedUnshown.push_back(list[i++]);
    mergedUnshown.push_back({site, static_cast<int>(m)});
  }
  mergedUnshown.insert(mergedUnshown.end(), list.begin() + static_cast<std::ptrdiff_t>(i),
                       list.end());
  list.swap(mergedUnshown);
}

// The list of the pair's child, as PairRow makes its row: the child takes over the list of a
// node of the pair when the other has none (neither is read again).
void PairUnshown(MarginalWalk &walk, int waited, bool selfIsLeft, UnshownList &mine,
                 UnshownList &child) {
  if (waited < 0 || walk.waitingUnshown[static_cast<std::size_t>(waited)].empty()) {
    child.swap(mine);
    return;
  }
  UnshownList &kept = walk.waitingUnshown[static_cast<std::size_t>(waited)];
  if (mine.empty()) {
    child.swap(kept);
    return;
  }
  child.assign(selfIsLeft ? mine.begin() : kept.begin(), selfIsLeft ? mine.end() : kept.end());
  child.insert(child.end(), selfIsLeft ? kept.begin() : mine.begin(),
               selfIsLeft ? kept.end() : mine.end());
}

// The steps below, kept out of the walk's step to every node, which is inlined, take the
// node's lists at `depth` of the walk.
// The sample `node`, record node `id`, keeps its row and, in a walk that finds the shown nodes
// (`shown`), shows every mutation that reaches it.
[[gnu::noinline]] void AtSample(MarginalWalk &walk, const Node *node, int id, std::size_t depth,
                                bool shown, Record &record) {
  if (walk.rowLists) KeepSampleRow(walk, record, id, RowLevel(walk, depth));
  if (!shown) return;
  for (const Unshown &u : UnshownLevel(walk, depth)) {
    record.shownAt[static_cast<std::size_t>(u.mutation)] = node;
  }
}

// The list of the pair's child, then its own mutations (from `first` on).
[[gnu::noinline]] void UnshownOfPairChild(MarginalWalk &walk, int waited, bool selfIsLeft,
                                          std::size_t depth, std::size_t first, Record &record) {
  UnshownList &below = UnshownLevel(walk, depth + 1);
  PairUnshown(walk, waited, selfIsLeft, walk.unshownLevels[depth], below);
  FoldUnshown(walk, record, first, below);
}

// The list of child `c` of the coalescence `node`, then the child's own mutations.
[[gnu::noinline]] void UnshownOfChild(MarginalWalk &walk, const Node *node, int c,
                                      std::size_t depth, std::size_t first, Record &record) {
  UnshownList &below = UnshownLevel(walk, depth + 1);
  PassUnshown(node, c, walk.unshownLevels[depth], record, below);
  FoldUnshown(walk, record, first, below);
}

// The first node of each pair waits, with its record id (and the index of its kept changes when
// the walk keeps them), until the walk reaches its partner: MarginalWalk::waitingTable.

std::size_t HomeOf(const Node *node, std::size_t mask) {
  // Fibonacci hashing of the address: the top bits of the product spread nodes laid out a
  // node apart.
  const std::uint64_t key = reinterpret_cast<std::uintptr_t>(node) >> 4;
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
}

void PutWaiting(std::vector<WaitingNode> &waitingTable, const WaitingNode &entry) {
  const std::size_t mask = waitingTable.size() - 1;
  std::size_t at = HomeOf(entry.node, mask);
  while (waitingTable[at].node != nullptr) at = (at + 1) & mask;
  waitingTable[at] = entry;
}

// Keeps `node`, record node `id`, with the index of its kept lists, until its partner is
// reached.
[[gnu::always_inline]] inline void Wait(MarginalWalk &walk, const Node *node, int id, int lists) {
  std::vector<WaitingNode> &waitingTable = walk.waitingTable;
  if (2 * (walk.waitingCount + 1) > waitingTable.size()) {
    std::vector<WaitingNode> old(std::max<std::size_t>(64, 2 * waitingTable.size()),
                                 WaitingNode{nullptr, 0, -1});
    old.swap(waitingTable);
    for (const WaitingNode &entry : old) {
      if (entry.node != nullptr) PutWaiting(waitingTable, entry);
    }
  }
  PutWaiting(waitingTable, {node, id, lists});
  ++walk.waitingCount;
}

// Takes the waiting `node` out of the table and returns its entry; a node that does not wait has
// id 0 and no lists.
[[gnu::always_inline]] inline WaitingNode TakeWaiting(MarginalWalk &walk, const Node *node) {
  std::vector<WaitingNode> &waitingTable = walk.waitingTable;
  if (waitingTable.empty()) return {node, 0, -1};
  const std::size_t mask = waitingTable.size() - 1;
  std::size_t at = HomeOf(node, mask);
  while (waitingTable[at].node != node) {
    if (waitingTable[at].node == nullptr) return {node, 0, -1};
    at = (at + 1) & mask;
  }
  const WaitingNode found = waitingTable[at];
  --walk.waitingCount;
  // Backward shift: an entry after the hole moves into it unless its home lies after the hole
  // (cyclically), where it would be out of reach of its probe.
  std::size_t hole = at;
  for (std::size_t next = (hole + 1) & mask; waitingTable[next].node != nullptr;
       next = (next + 1) & mask) {
    const std::size_t home = HomeOf(waitingTable[next].node, mask);
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      waitingTable[hole] = waitingTable[next];
      hole = next;
    }
  }
  waitingTable[hole].node = nullptr;
  return found;
}

// A spare index of the waiting lists, whose two kinds grow together.
[[gnu::always_inline]] inline int SpareWaitingLists(MarginalWalk &walk) {
  std::vector<int> &freeWaitingLists = walk.freeWaitingLists;
  if (freeWaitingLists.empty()) {
    freeWaitingLists.push_back(static_cast<int>(walk.waitingRowLists.size()));
    walk.waitingRowLists.emplace_back();
    walk.waitingUnshown.emplace_back();
  }
  const int at = freeWaitingLists.back();
  freeWaitingLists.pop_back();
  return at;
}

// The changes of the first node of a pair at `depth`, kept while it waits; returns their index.
[[gnu::always_inline]] inline int KeepWaitingRow(MarginalWalk &walk, std::size_t depth) {
  const int at = SpareWaitingLists(walk);
  const RowList &row = RowLevel(walk, depth);
  walk.waitingRowLists[static_cast<std::size_t>(at)].assign(row.begin(), row.end());
  return at;
}

// The same with its unshown mutations, under the same index (-1 when it has nothing to keep),
// in a walk that finds the shown nodes.
[[gnu::noinline]] int KeepWaitingLists(MarginalWalk &walk, std::size_t depth) {
  const UnshownList &level = walk.unshownLevels[depth];
  const bool unshown = !level.empty();
  if (!walk.rowLists && !unshown) return -1;
  const int at = walk.rowLists ? KeepWaitingRow(walk, depth) : SpareWaitingLists(walk);
  UnshownList &kept = walk.waitingUnshown[static_cast<std::size_t>(at)];
  if (unshown) {
    kept.assign(level.begin(), level.end());
  } else {
    kept.clear();
  }
  return at;
}

// pairsAbove.push_back, kept inline in the walk, where the compiler would leave it out of line.
[[gnu::always_inline]] inline void PushPairAbove(MarginalWalk &walk, const PairAbove &pair) {
  walk.pairsAbove.push_back(pair);
}

// The lists at `lists` have been read by the pair's child. A long row is handed back rather than
// kept for the next pair.
[[gnu::always_inline]] inline void ReleaseWaitingLists(MarginalWalk &walk, int lists) {
  RowList &done = walk.waitingRowLists[static_cast<std::size_t>(lists)];
  if (done.capacity() > 16) RowList().swap(done);
  walk.freeWaitingLists.push_back(lists);
}

void StartWalkScratch(MarginalWalk &walk, const Record &record) {
  walk.parentOf.clear();
  // A row per node of the record, whose room is reserved for every node of the genealogy.
  walk.parentOf.reserve(record.nodes.capacity());
  walk.pairsAbove.clear();
  std::fill(walk.siteTable.begin(), walk.siteTable.end(), SiteEntry{-1, -1});
  walk.sitesHeld = 0;
  walk.earlierAtSite.clear();
  walk.firstMutation = record.mutations.size();
  // Serial runs read their rows off the edges: only classic samples are kept.
  walk.rowLists = ClassicBC && record.keepsRows && !record.keptDropped;
  walk.freeWaitingLists.clear();
  for (std::size_t i = walk.waitingRowLists.size(); i-- > 0;) {
    walk.freeWaitingLists.push_back(static_cast<int>(i));
  }
}

// The walk's tables keep their room for the next replicate while they are small; those of a
// genealogy of millions of nodes are handed back before the writers run.
constexpr std::size_t kKeptScratchBytes = std::size_t{8} << 20;

void EndWalkScratch(MarginalWalk &walk) {
  std::fill(walk.waitingTable.begin(), walk.waitingTable.end(), WaitingNode{nullptr, 0, -1});
  walk.waitingCount = 0;
  std::size_t bytes =
      walk.waitingTable.capacity() * sizeof(WaitingNode) + walk.parentOf.capacity() * sizeof(int) +
      walk.pairsAbove.capacity() * sizeof(PairAbove) +
      walk.siteTable.capacity() * sizeof(SiteEntry) + walk.earlierAtSite.capacity() * sizeof(int);
  for (const auto &list : walk.rowLevels) bytes += list->capacity() * sizeof(SiteChange);
  for (const RowList &list : walk.waitingRowLists) bytes += list.capacity() * sizeof(SiteChange);
  for (const UnshownList &list : walk.unshownLevels) bytes += list.capacity() * sizeof(Unshown);
  for (const UnshownList &list : walk.waitingUnshown) bytes += list.capacity() * sizeof(Unshown);
  if (bytes <= kKeptScratchBytes) return;
  std::vector<UnshownList>().swap(walk.unshownLevels);
  std::vector<UnshownList>().swap(walk.waitingUnshown);
  std::vector<std::unique_ptr<RowList>>().swap(walk.rowLevels);
  std::vector<RowList>().swap(walk.waitingRowLists);
  std::vector<int>().swap(walk.freeWaitingLists);
  std::vector<WaitingNode>().swap(walk.waitingTable);
  std::vector<int>().swap(walk.parentOf);
  std::vector<PairAbove>().swap(walk.pairsAbove);
  std::vector<SiteEntry>().swap(walk.siteTable);
  std::vector<int>().swap(walk.earlierAtSite);
  walk.sitesHeld = 0;
}

// The events of one piece: Get reads the base the node inherits, and the Set of the same site,
// which follows it, keeps the event's end base beside it (a site has at most one event per
// piece: the classes of sites are disjoint). The mutations go into the record once the piece is
// drawn, so that every Get reads what the node inherits. The events go into the walk's
// pieceEvents, which keep their room.
struct InheritedBases {
  MarginalWalk &walk;
  const Record &record;
  int id;
  std::vector<PieceEvent> &events;
  int from = 0;  // the base read by the last Get
  int Get(int site, std::int64_t) {
    from = InheritedBase(walk, record, id, site);
    return from;
  }
  void Set(int site, std::int64_t, int base) {
    events.push_back({site, static_cast<char>(from), static_cast<char>(base)});
  }
};

// At least the number of sites the node carries, from its first and last site.
std::int64_t Span(const Node *node) {
  return node->firstSite >= 0 ? node->lastSite - node->firstSite + 1 : 0;
}

// Draws the piece above `node`, record node `id`: an event that changes the base goes into the
// record as a mutation of the node, in site order.
void Evolve(MarginalWalk &walk, Node *node, int id, double length, Record &record) {
  std::vector<PieceEvent> &events = walk.pieceEvents;
  events.clear();
  InheritedBases piece{walk, record, id, events};
  EvolveSkipping(piece, node->ancestral, Span(node), length);
  if (events.empty()) return;
  std::sort(events.begin(), events.end(),
            [](const PieceEvent &a, const PieceEvent &b) { return a.site < b.site; });
  for (const PieceEvent &event : events) {
    if (event.base == event.from) continue;
    IndexMutation(walk, event.site, static_cast<int>(record.mutations.size()));
    record.mutations.push_back({event.site, id, event.base});
  }
}

// What a walk keeps besides the record's nodes and mutations: its edges (the plain walk), the
// unshown mutations with the edges, or the unshown mutations only (Record::keepsEdges). Each is
// a walk of its own, so that a walk does no work and no check for what it does not keep.
enum class WalkKind { kPlain, kShown, kShownWithoutEdges };

template <WalkKind kKind>
void WalkBelow(MarginalWalk &walk, Node *node, int self, std::size_t depth, int *counter,
               Record &record);

// As in Mutate: the serial sampler sees the node, a classic sample is numbered and listed, an
// internal node is walked further. The node's list of changes, when the walk keeps them, is at
// `depth`.
template <WalkKind kKind>
void Descend(MarginalWalk &walk, Node *d, int id, std::size_t depth, int *counter, Record &record) {
  if (!ClassicBC) PicknAssignID(d, counter);
  if (d->type == NodeKind::Sample) {
    if (ClassicBC) {
      WriteSample(d, id, record);
      if (walk.rowLists || kKind != WalkKind::kPlain) {
        AtSample(walk, d, id, depth, kKind != WalkKind::kPlain, record);
      }
    }
  } else {
    WalkBelow<kKind>(walk, d, id, depth, counter, record);
  }
  // No node of this walk holds a buffer: the samples' rows are built from the record when they
  // are written.
}

// Walks below `node`, record node `self`, at `depth` of the walk.
template <WalkKind kKind>
void WalkBelow(MarginalWalk &walk, Node *node, int self, std::size_t depth, int *counter,
               Record &record) {
  constexpr bool kShown = kKind != WalkKind::kPlain;
  constexpr bool kEdges = kKind != WalkKind::kShownWithoutEdges;
  if (ReachNode(node)) {
    // The first node of the pair waits for its partner.
    if constexpr (kShown) {
      Wait(walk, node, self, KeepWaitingLists(walk, depth));
    } else {
      Wait(walk, node, self, walk.rowLists ? KeepWaitingRow(walk, depth) : -1);
    }
    return;
  }
  // The node's list of changes and its children's, when the walk keeps them.
  RowList *mine = nullptr;
  RowList *below = nullptr;
  if (walk.rowLists) {
    below = &RowLevel(walk, depth + 1);
    mine = walk.rowLevels[depth].get();
  }

  if (IsRecombination(*node)) {
    Node *partner = node->desc2;
    // The split lineage takes the left node's sites (below the breakpoint) through the left
    // node and the right node's through the right one.
    Node *child = node->desc1;
    const WaitingNode waited = TakeWaiting(walk, partner);
    const int partnerId = waited.id;
    const bool nodeIsLeft = node->breakpoint >= 0;
    const int id = AddRecordNode(record, child);
    SetRecordPair(record, partnerId, self, id);
    if constexpr (kEdges) {
      AddRecordEdgesOf(record, self, id, *node);
      AddRecordEdgesOf(record, partnerId, id, *partner);
    }
    PushPairAbove(walk, {nodeIsLeft ? self : partnerId, nodeIsLeft ? partnerId : self,
                         nodeIsLeft ? node->breakpoint : partner->breakpoint});
    SetParent(walk, id, -1 - static_cast<int>(walk.pairsAbove.size()));
    const std::size_t first = record.mutations.size();
    Evolve(walk, child, id, (node->time - child->time) * params.mutRate, record);
    if (walk.rowLists) {
      PairRow(walk, waited.lists, nodeIsLeft, *mine, *below);
      FoldMutations(walk, record, first, *below);
    }
    if constexpr (kShown) UnshownOfPairChild(walk, waited.lists, nodeIsLeft, depth, first, record);
    if (waited.lists >= 0) ReleaseWaitingLists(walk, waited.lists);
    Descend<kKind>(walk, child, id, depth + 1, counter, record);
    Stack(partner);
    if (child->type != NodeKind::RecombinationReached) Stack(child);
    return;
  }

  // The first descendant is finished before the second is started, as in Mutate. The second is
  // fetched now so that it is at hand by then.
  __builtin_prefetch(node->desc2);
  __builtin_prefetch(&node->desc2->firstSite);
  int children[2];
  int c = 0;
  for (Node *d : {node->desc1, node->desc2}) {
    const int id = AddRecordNode(record, d);
    children[c++] = id;
    if constexpr (kEdges) AddRecordEdgesOf(record, self, id, *d);
    SetParent(walk, id, self);
    const std::size_t first = record.mutations.size();
    Evolve(walk, d, id, (node->time - d->time) * params.mutRate, record);
    if (walk.rowLists) {
      InheritRow(*mine, d, *below);
      FoldMutations(walk, record, first, *below);
    }
    if constexpr (kShown) UnshownOfChild(walk, node, c - 1, depth, first, record);
    Descend<kKind>(walk, d, id, depth + 1, counter, record);
    if (d->type != NodeKind::RecombinationReached) Stack(d);
  }
  SetRecordChildren(record, self, children[0], children[1]);
}

}  // namespace

bool WalkMarginalTrees() { return !fullNetwork; }

void EvolveIntoRecord(MarginalWalk &walk, Node *root, int *counter, Record &record) {
  if (WalkMarginalTrees()) {
    MutateMarginal(walk, root, counter, record);
  } else {
    Mutate(root, 0, counter, record);
  }
}

void MutateMarginal(MarginalWalk &walk, Node *root, int *counter, Record &record) {
  PrepareSkipping(walk);
  walk.ancestorBases = root->sequence.data();
  StartWalkScratch(walk, record);
  SetParent(walk, 0, -1);
  if (walk.rowLists) RowLevel(walk, 0).clear();
  // Serial runs read their sites off the edges: only classic walks find the shown nodes.
  const bool shown = ClassicBC && record.findsShown;
  if (!shown) {
    WalkBelow<WalkKind::kPlain>(walk, root, 0, 0, counter, record);
  } else {
    UnshownLevel(walk, 0).clear();
    if (record.keepsEdges) {
      WalkBelow<WalkKind::kShown>(walk, root, 0, 0, counter, record);
    } else {
      WalkBelow<WalkKind::kShownWithoutEdges>(walk, root, 0, 0, counter, record);
    }
  }
  if (shown) record.shownAt.resize(record.mutations.size(), nullptr);
  EndWalkScratch(walk);
  walk.ancestorBases = nullptr;
}

void EvolveSitesPerSite(MarginalWalk &walk, char *bases, const Material &sites, double length) {
  double(&matrix)[kMaxCats][16] = walk.matrix;
  if (params.rateHetero != 2) {
    const int cats = params.rateHetero == 0 ? 1 : params.numCats;
    for (int k = 0; k < cats; ++k) {
      SetMatrixExact(matrix[k], params.rateHetero == 0 ? length : params.catRate[k] * length);
    }
  }
  char *b = bases;
  for (const SiteInterval &stretch : sites) {
    for (int s = stretch.start; s < stretch.end; ++s, ++b) {
      const double u = rndu();
      if (params.rateHetero == 2) {
        const double t = length == 0.0 ? 0.0 : siteRates[static_cast<std::size_t>(s)] * length;
        SetVectorExact(walk.vector, static_cast<short>(*b), t);
        *b = static_cast<char>(BaseFromUniform(u, walk.vector));
      } else {
        *b = static_cast<char>(BaseFromUniform(u, matrix[CategoryOf(s)] + 4 * *b));
      }
    }
  }
}

void PrepareSkipping(MarginalWalk &walk) {
  double q[16];
  RateMatrix(q);
  double leaveRate = 0.0;
  for (int i = 0; i < 4; ++i) leaveRate = std::max(leaveRate, -q[i * 5]);
  walk.leaveRate = leaveRate;
  double *jump = walk.jump;
  for (int i = 0; i < 16; ++i) jump[i] = (i % 5 == 0 ? 1.0 : 0.0) + q[i] / leaveRate;
  for (int i = 0; i < 16; ++i) jump[i] = std::max(0.0, jump[i]);
  for (int b = 0; b < kBuckets; ++b) {
    walk.bucketSites[b].clear();
    walk.bucketRate[b] = 0.0;
  }
  if (params.rateHetero != 2) return;
  for (int s = 0; s < params.numBases; ++s) {
    const double rate = siteRates[static_cast<std::size_t>(s)];
    if (!(rate > 0.0)) continue;  // a site of rate 0 never changes
    const int b =
        std::min(kBuckets - 1, std::max(0, std::ilogb(rate) - MarginalWalk::kLowestBucket));
    walk.bucketSites[b].push_back(s);
    walk.bucketRate[b] = std::max(walk.bucketRate[b], rate);
  }
}

void EvolveSitesSkipping(MarginalWalk &walk, char *bases, const Material &sites, double length) {
  CompactBases compact{walk, bases};
  EvolveSkipping(compact, sites, SiteCount(sites), length);
}

}  // namespace coalweave
