// Coalescence, recombination and migration on the live lineages, and the filing of nodes in the
// sampled-node table. Every event works on the replicate's genealogy state `g`, passed first.
#pragma once

#include <cstdint>
#include <vector>

#include "../state.hpp"
#include "demelineages.hpp"
#include "lineageindex.hpp"
#include "treelabels.hpp"

namespace coalweave {

// The events' own bookkeeping of a replicate, held by its GenealogyState (`events`).
struct EventState {
  // Nodes of the smaller genealogy that left the live list without material, in the order in
  // which they left.
  std::vector<Node *> tops;
  // Link totals per deme, while they are kept (KeepLinkTotals).
  bool linksKept = false;
  std::vector<std::int64_t> demeLinks;
  // The full network draws its lineages in list order, as the walk of the list counts them:
  // while the link totals are kept and the lineages are many, they are also held in an index by
  // deme, in list order, weighted by their links. List order is the order of `frontKey` values:
  // a node enters at the front of the list, so it gets a key below every key given so far.
  bool indexed = false;
  LineageIndex lineageIndex;
  std::int64_t frontKey = 0;
  // The smaller genealogy needs only the law of the draws: while the link totals are kept its
  // lineages sit in slots by deme, which any uniform draw may pick in one step.
  bool slotted = false;
  DemeLineages slots;
  // The labels of the trees file, while the run keeps them (coalescent/treelabels.hpp).
  TreeLabelState labels;
};

// Starts the bookkeeping of the smaller genealogy for the K sample lineages that the driver has
// just created: every site is carried by all of them, and no node has left without material.
void StartLineages(GenealogyState &g);
// The same for a sample of `samples` genes that enter at their own ages (EnterSample): a site's
// count of carrying lineages includes the samples still to enter, so that no site finds its
// common ancestor before the last of them has joined.
void StartDatedLineages(GenealogyState &g, int samples);
// A new sample lineage of age `time` in `deme`, carrying every site, at the front of the live
// list (the first of a list when none is live); updates K, ki, the kept link totals and the
// index.
Node *EnterSample(GenealogyState &g, double time, int deme);
// Moves the live lineage to `destination` and updates ki, the kept link totals and the index.
void MoveToDeme(GenealogyState &g, Node *lineage, int destination);
// Puts every live lineage in deme 0 and sets ki[0] to K; the counts of other demes are left as
// they are.
void GatherInDemeZero(GenealogyState &g);
// Recombination links among the live lineages of `deme`.
std::int64_t CalcGi(const GenealogyState &g, int deme);
// Link totals per deme, counted once with the live list as it stands and then kept up to date by
// Recombine, Coalesce and Migration, so that a waiting-time draw reads them instead of walking
// the live list; meanwhile, once the lineages are many, the events find their lineages in an
// index instead of a walk. A regime keeps them from the moment it has placed the lineages in their
// demes until it returns; nothing else may change demes or material meanwhile.
void KeepLinkTotals(GenealogyState &g);
void DropLinkTotals(GenealogyState &g);
// CalcGi(deme), from the kept totals while they are kept.
std::int64_t DemeLinks(const GenealogyState &g, int deme);
// The c-th live lineage of `deme`, counted from `first` along `next` (c from 0).
Node *LineageOfDeme(GenealogyState &g, int deme, int c);
// The lineage of `deme` that holds the given link (0 <= link < DemeLinks(deme)), the links of the
// deme's lineages counted one lineage after another in list order.
// When `rest` is given it receives the rank of the link within that lineage's links.
Node *LineageAtLink(GenealogyState &g, int deme, std::int64_t link, std::int64_t *rest = nullptr);
// Brings the kept link totals (and the index) up to date after the material of the live lineage
// `node` has changed in place; `oldLinks` are the links it had before.
void LineageLinksChanged(GenealogyState &g, Node *node, std::int64_t oldLinks);
// Keeps the link totals for as long as it lives: a regime holds one from the moment it has placed
// the lineages in their demes until it returns, whichever way it returns.
struct LinkTotalsKept {
  explicit LinkTotalsKept(GenealogyState &g) : g_(g) { KeepLinkTotals(g_); }
  ~LinkTotalsKept() { DropLinkTotals(g_); }
  LinkTotalsKept(const LinkTotalsKept &) = delete;
  LinkTotalsKept &operator=(const LinkTotalsKept &) = delete;

 private:
  GenealogyState &g_;
};
void Recombine(GenealogyState &g, double eventTime, int deme);
// Merges two lineages of `deme` into a new node and returns the number of live lineages that
// this removes: 1, or 2 when the new node carries no material (the smaller genealogy clears the
// sites whose common ancestor it is). Such a node leaves the live list at once; when the last
// lineages leave, the nodes that left so are joined into one root, which becomes `first`.
int Coalesce(GenealogyState &g, double eventTime, int deme);
void Migration(GenealogyState &g, int deme, int numberOfDemes);
void SaveNodeinPeriodsArray(GenealogyState &g, Node *node, double eventTime);
// Draws the kind of the next event in `deme` (recombination with share probRE, migration with
// share probMI, coalescence otherwise), performs it at `eventTime` and updates K, ki and the
// counters. A lone lineage cannot coalesce: a draw past both shares then becomes a migration
// when the lineage can migrate, else a recombination.
void PerformEvent(GenealogyState &g, double eventTime, int deme, int numberOfDemes, double probRE,
                  double probMI);

}  // namespace coalweave
