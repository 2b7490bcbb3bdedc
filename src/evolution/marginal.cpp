#include "marginal.hpp"

#include <algorithm>
#include <cstring>

#include "../coalescent/nodepool.hpp"
#include "../genealogy/intervals.hpp"
#include "../mathfuncs/random.hpp"
#include "../models/models.hpp"
#include "classic.hpp"
#include "mutation.hpp"
#include "siterates.hpp"

namespace coalweave {

namespace {

// The common-ancestor base of every site: the root's whole sequence.
const char *ancestorBases = nullptr;
// Cumulative rows per rate category for the piece being drawn, and one row for per-site rates.
double matrix[kMaxCats][16];
double vector[4];

// The rate category whose rows serve `site`: none, codon position, or discrete gamma category.
int CategoryOf(int site) {
  switch (rateHetero) {
    case 1:
      return site % 3;
    case 3:
      return categories[static_cast<std::size_t>(site)];
    default:
      return 0;
  }
}

// Gives `node` a buffer for the sites it carries and a terminating 0. A node carrying every site
// takes a whole-sequence buffer from the pool; any other gets one of its own size.
void Hold(Node *node) {
  const std::size_t sites = static_cast<std::size_t>(SiteCount(node->ancestral));
  if (sites == static_cast<std::size_t>(numBases)) {
    SequencePop(node);
  } else {
    std::vector<char>(sites + 1, 0).swap(node->sequence);
  }
}

bool SequenceWrittenLater(const Node *node) { return !ClassicBC && node->sampled == 1; }

void Release(Node *node) {
  if (SequenceWrittenLater(node)) return;
  if (node->sequence.size() == static_cast<std::size_t>(numBases) + 1) {
    SequenceStack(node);
  } else {
    std::vector<char>().swap(node->sequence);
  }
}

// The child's start bases below the coalescence node `parent`: the parent's base where the
// parent carries the site, the common ancestor's base where the site found its ancestor at the
// parent.
void Inherit(const Node *parent, Node *child) {
  const Material &carried = parent->ancestral;
  const char *from = parent->sequence.data();
  char *to = child->sequence.data();
  std::size_t j = 0;
  std::int64_t offset = 0;  // position of carried[j].start in the parent's buffer
  for (const SiteInterval &piece : child->ancestral) {
    int site = piece.start;
    while (site < piece.end) {
      while (j < carried.size() && carried[j].end <= site) {
        offset += carried[j].end - carried[j].start;
        ++j;
      }
      int stop;
      if (j < carried.size() && carried[j].start <= site) {
        stop = std::min(piece.end, carried[j].end);
        std::memcpy(to, from + offset + (site - carried[j].start),
                    static_cast<std::size_t>(stop - site));
      } else {
        stop = j < carried.size() ? std::min(piece.end, carried[j].start) : piece.end;
        std::memcpy(to, ancestorBases + site, static_cast<std::size_t>(stop - site));
      }
      to += stop - site;
      site = stop;
    }
  }
  *to = 0;
}

void Evolve(Node *node, double length) {
  EvolveSitesPerSite(node->sequence.data(), node->ancestral, length);
}

void WalkBelow(Node *node, int *counter);

// As in Mutate: the serial sampler sees the node, a classic sample is numbered and written, an
// internal node is walked further; the first node of a pair keeps its bases for its partner.
void Descend(Node *d, int *counter) {
  if (!ClassicBC) PicknAssignID(d, counter);
  if (d->type == 2) {
    if (ClassicBC) {
      ++tipNo;
      WriteSequence(tipNo, d->sequence.data(), d);
    }
  } else {
    WalkBelow(d, counter);
  }
  if (d->type != 3) Release(d);
}

void WalkBelow(Node *node, int *counter) {
  node->slimChild1 = node;
  node->slimChild2 = node;

  if (IsRecombination(*node)) {
    Node *partner = node->desc2;
    if (partner->type == 1) {
      node->type = 3;
      return;
    }
    // The split lineage's sites are the left node's (below the breakpoint) followed by the
    // right node's: its buffer is theirs, one after the other.
    Node *child = node->desc1;
    const Node *left = node->breakpoint >= 0 ? node : partner;
    const Node *right = left == node ? partner : node;
    Hold(child);
    const std::size_t leftSites = left->sequence.size() - 1;
    std::memcpy(child->sequence.data(), left->sequence.data(), leftSites);
    std::memcpy(child->sequence.data() + leftSites, right->sequence.data(),
                right->sequence.size() - 1);
    Release(partner);
    Evolve(child, (node->time - child->time) * mutRate);
    Descend(child, counter);
    Stack(partner);
    if (child->type != 3) Stack(child);
    return;
  }

  // The first descendant is finished before the second is started, as in Mutate.
  for (Node *d : {node->desc1, node->desc2}) {
    Hold(d);
    Inherit(node, d);
    Evolve(d, (node->time - d->time) * mutRate);
    Descend(d, counter);
    if (d->type != 3) Stack(d);
  }
}

}  // namespace

bool WalkMarginalTrees() { return !fullNetwork && noRE > 0; }

void MutateMarginal(Node *root, int *counter) {
  ancestorBases = root->sequence.data();
  WalkBelow(root, counter);
  ancestorBases = nullptr;
}

void EvolveSitesPerSite(char *bases, const Material &sites, double length) {
  if (rateHetero != 2) {
    const int cats = rateHetero == 0 ? 1 : numCats;
    for (int k = 0; k < cats; ++k) {
      SetMatrixExact(matrix[k], rateHetero == 0 ? length : catRate[k] * length);
    }
  }
  char *b = bases;
  for (const SiteInterval &piece : sites) {
    for (int s = piece.start; s < piece.end; ++s, ++b) {
      const double u = rndu();
      if (rateHetero == 2) {
        const double t = length == 0.0 ? 0.0 : siteRates[static_cast<std::size_t>(s)] * length;
        SetVectorExact(vector, static_cast<short>(*b), t);
        *b = static_cast<char>(BaseFromUniform(u, vector));
      } else {
        *b = static_cast<char>(BaseFromUniform(u, matrix[CategoryOf(s)] + 4 * *b));
      }
    }
  }
}

}  // namespace coalweave
