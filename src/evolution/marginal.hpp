// Sequence evolution along the marginal trees of the smaller genealogy: every site evolves only
// on the lineages that carry it, from its common ancestor down to the samples.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "../record/record.hpp"
#include "../state.hpp"

namespace coalweave {

// The state of the walk over marginal trees and of its skip-ahead draws. One per run, held with
// the replicate's genealogy state: its tables keep their room from one replicate to the next
// while they are small (those of a genealogy of millions of nodes are handed back after its
// walk).
struct MarginalWalk {
  // The uniformisation of the model, set by PrepareSkipping.
  double leaveRate = 0.0;  // mu*: the largest rate of leaving a base
  double jump[16] = {};    // R = I + Q / mu*, plain rows
  // Per-site gamma rates: the sites of each rate bucket (rates within a factor of 2 of each
  // other), in site order, and the largest rate in each.
  static constexpr int kBuckets = 64;
  static constexpr int kLowestBucket = -40;
  std::vector<int> bucketSites[kBuckets];
  double bucketRate[kBuckets] = {};
  // Rows of the piece being drawn given an event, one block per rate category, built only once a
  // site of the category has an event (most pieces have none); and the categories' chances of an
  // event, as a share of the candidates' chance.
  struct PieceRows {
    double rows[16];
    double lambda;
    double t;
    bool ready;
  };
  PieceRows given[kMaxCats] = {};
  double eventChance[kMaxCats] = {};
  // Cumulative rows per rate category of the per-site draws, and one row for per-site rates.
  double matrix[kMaxCats][16] = {};
  double vector[4] = {};

  // The common-ancestor base of every site during a walk: the root's whole sequence.
  const char *ancestorBases = nullptr;

  // The parent of every record node of the walk at the sites it carries: a record id, -1 for the
  // root, or for the child of a recombination pair -2 - p, where pairsAbove[p] tells which node
  // of the pair each site comes through.
  struct PairAbove {
    int left;        // the node of the pair that holds the sites below the breakpoint
    int right;       // and the one that holds the others
    int breakpoint;  // the first site of `right`
  };
  std::vector<int> parentOf;
  std::vector<PairAbove> pairsAbove;

  // The mutations of the walk by site: the youngest at each site that has one, found by site in
  // an open-addressed table (linear probing, never emptied during a walk), and before each
  // mutation the one at its site that came before it in the record (-1 for none).
  struct SiteEntry {
    int site;    // -1: a free entry
    int latest;  // an index into the record's mutations
  };
  std::vector<SiteEntry> siteTable;
  std::size_t sitesHeld = 0;
  std::vector<int> earlierAtSite;
  // The record's mutations from this index on are the walk's.
  std::size_t firstMutation = 0;

  // The samples' rows (record.keepsRows): each node's changes from the root, in site order.
  struct SiteChange {
    int site;
    char base;
  };
  using RowList = std::vector<SiteChange>;
  bool rowLists = false;
  // One list per depth of the walk: a node's list lives at its depth while its subtree is walked.
  std::vector<std::unique_ptr<RowList>> rowLevels;
  // The lists of the first nodes of pairs, waiting for their partners (the waiting table holds
  // the index of each, which is also that of its unshown mutations in waitingUnshown), handed on
  // from one waiting node to the next; the spare indices.
  std::vector<RowList> waitingRowLists;
  std::vector<int> freeWaitingLists;
  RowList mergedRow;  // room for a node's list with its own mutations folded in

  // The mutations on their way down to the node that their site's tree of samples shows
  // (Record::shownAt), at the sites a node carries, in site order.
  struct Unshown {
    int site;
    int mutation;
  };
  using UnshownList = std::vector<Unshown>;
  // One list per depth of the walk, as the rows' lists; those of the first nodes of pairs wait
  // for their partners in waitingUnshown, beside their rows. The levels move when they grow: a
  // level is looked up anew after any deeper one is.
  std::vector<UnshownList> unshownLevels;
  std::vector<UnshownList> waitingUnshown;
  UnshownList mergedUnshown;  // room for a node's list with its own mutations folded in

  // The first node of each pair waits, with its record id (and the index of its kept lists),
  // until the walk reaches its partner, in a table found by the node's address (linear probing,
  // a node taken out by shifting the entries after it back).
  struct WaitingNode {
    const Node *node;  // null: a free entry
    int id;
    int lists;  // in waitingRowLists and waitingUnshown, -1 for none
  };
  std::vector<WaitingNode> waitingTable;
  std::size_t waitingCount = 0;

  // The events of the piece being drawn: a site, the base it inherits and its end base.
  struct PieceEvent {
    int site;
    char from;
    char base;
  };
  std::vector<PieceEvent> pieceEvents;
};

// True when the replicate's sequences evolve along marginal trees: always in the smaller
// genealogy, with or without recombination, whose draws need only be right in law. The full
// network keeps the walk of Mutate and its per-site draws.
bool WalkMarginalTrees();
// Walks the genealogy below `root` in the order of Mutate, with the same labels, marks and
// returns to the pool, but evolves every node only at the sites of its material. No node keeps
// bases: where an event lands, the base it starts from is that of the youngest mutation already
// at the site on the node's path, or the common ancestor's. `root` holds the whole sequence of
// common-ancestor bases: a site that a node's parent no longer carries has its common ancestor
// there, and the node starts from the root's base at that site. Nodes, edges (the sites each
// node carries) and mutations go into `record`, where the root already is as node 0.
// `walk` holds the walk's tables.
void MutateMarginal(MarginalWalk &walk, Node *root, int *counter, Record &record);
// Evolves the replicate's sequences from `root` (its sequence drawn) into `record` by the walk
// the run's genealogy takes: MutateMarginal with `walk`, or Mutate on the full network.
void EvolveIntoRecord(MarginalWalk &walk, Node *root, int *counter, Record &record);
// Evolves `bases` (one per site of `sites`, in site order) along a piece of `length` expected
// substitutions per site before site rates: every site draws its end base from the exact
// transition probabilities of its rate (rows built in `walk`).
void EvolveSitesPerSite(MarginalWalk &walk, char *bases, const Material &sites, double length);
// Readies the draws of EvolveSitesSkipping in `walk` for the current model and the replicate's
// site rates.
void PrepareSkipping(MarginalWalk &walk);
// The same law as EvolveSitesPerSite, with work that follows the substitutions rather than the
// sites. The model is uniformised: events come at rate mu* (the largest rate of leaving a base)
// times the site's rate, and at each event the base moves by R = I + Q / mu*, so P(t) is the
// Poisson mixture of the powers of R. Sites with at least one event are found by geometric
// gaps, and only they draw their end base, from P(t) given at least one event. Sites whose
// rates differ are thinned: candidates come at the largest rate of their group and are kept
// with the share of their own chance of an event.
void EvolveSitesSkipping(MarginalWalk &walk, char *bases, const Material &sites, double length);

}  // namespace coalweave
