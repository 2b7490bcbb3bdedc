// Sequence evolution along the marginal trees of the smaller genealogy: every site evolves only
// on the lineages that carry it, from its common ancestor down to the samples.
#pragma once

#include "../record/record.hpp"
#include "../state.hpp"

namespace coalweave {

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
void MutateMarginal(Node *root, int *counter, Record &record);
// Evolves the replicate's sequences from `root` (its sequence drawn) into `record` by the walk
// the run's genealogy takes: MutateMarginal, or Mutate on the full network.
void EvolveIntoRecord(Node *root, int *counter, Record &record);
// Evolves `bases` (one per site of `sites`, in site order) along a piece of `length` expected
// substitutions per site before site rates: every site draws its end base from the exact
// transition probabilities of its rate.
void EvolveSitesPerSite(char *bases, const Material &sites, double length);
// Readies the draws of EvolveSitesSkipping for the current model and the replicate's site rates.
void PrepareSkipping();
// The same law as EvolveSitesPerSite, with work that follows the substitutions rather than the
// sites. The model is uniformised: events come at rate mu* (the largest rate of leaving a base)
// times the site's rate, and at each event the base moves by R = I + Q / mu*, so P(t) is the
// Poisson mixture of the powers of R. Sites with at least one event are found by geometric
// gaps, and only they draw their end base, from P(t) given at least one event. Sites whose
// rates differ are thinned: candidates come at the largest rate of their group and are kept
// with the share of their own chance of an event.
void EvolveSitesSkipping(char *bases, const Material &sites, double length);

}  // namespace coalweave
