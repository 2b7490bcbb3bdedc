#include "marginal.hpp"

#include <algorithm>
#include <cmath>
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

// Buffers of the walk that do not hold a whole sequence, by size class: class k holds 2^k
// bytes, enough for up to 2^k - 1 sites and the terminating 0. A buffer is at most twice what it
// holds, and buffers go from node to node instead of back to the system.
constexpr int kSizeClasses = 40;
std::vector<std::vector<char>> spare[kSizeClasses];

int SizeClass(std::size_t bytes) {
  int k = 0;
  while ((std::size_t{1} << k) < bytes) ++k;
  return k;
}

// Gives `node` a buffer for the sites it carries and a terminating 0. A node carrying every site
// takes a whole-sequence buffer from the pool; any other gets one of its size class.
void Hold(Node *node) {
  const std::size_t sites = static_cast<std::size_t>(SiteCount(node->ancestral));
  if (sites == static_cast<std::size_t>(numBases)) {
    SequencePop(node);
    return;
  }
  const int k = SizeClass(sites + 1);
  if (!spare[k].empty()) {
    node->sequence.swap(spare[k].back());
    spare[k].pop_back();
  } else {
    std::vector<char>(std::size_t{1} << k).swap(node->sequence);
  }
}

bool SequenceWrittenLater(const Node *node) { return !ClassicBC && node->sampled == 1; }

void Release(Node *node) {
  if (SequenceWrittenLater(node) || node->sequence.empty()) return;
  if (node->sequence.size() == static_cast<std::size_t>(numBases) + 1) {
    SequenceStack(node);
    return;
  }
  std::vector<std::vector<char>> &pool = spare[SizeClass(node->sequence.size())];
  pool.emplace_back();
  pool.back().swap(node->sequence);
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
  EvolveSitesSkipping(node->sequence.data(), node->ancestral, length);
}

// Uniformisation of the model, set by PrepareSkipping.
double leaveRate = 0.0;  // mu*: the largest rate of leaving a base
double jump[16];         // R = I + Q / mu*, plain rows
// Per-site gamma rates: the sites of each rate bucket (rates within a factor of 2 of each
// other), in site order, and the largest rate in each.
constexpr int kBuckets = 64;
constexpr int kLowestBucket = -40;
std::vector<int> bucketSites[kBuckets];
double bucketRate[kBuckets];
// Rows of the piece being drawn given an event, one block per rate category, built only once a
// site of the category has an event (most pieces have none); and the categories' chances of an
// event, as a share of the candidates' chance.
struct PieceRows {
  double rows[16];
  double lambda;
  double t;
  bool ready;
};
PieceRows given[kMaxCats];
double eventChance[kMaxCats];

void MakeCumulative(double row[4]) {
  row[1] += row[0];
  row[2] += row[1];
  row[3] += row[2];
}

// The cumulative rows of P(t) given at least one event of the uniformised process, for
// lambda = mu* t events expected.
void RowsGivenAnEvent(double rows[16], double lambda, double t) {
  const double none = std::exp(-lambda);
  const double some = -std::expm1(-lambda);
  if (lambda >= 0.5) {
    SetMatrixExact(rows, t);
    for (int i = 0; i < 4; ++i) {
      double *row = rows + 4 * i;
      for (int j = 3; j > 0; --j) row[j] -= row[j - 1];
      row[i] -= none;
      for (int j = 0; j < 4; ++j) row[j] = std::max(0.0, row[j] / some);
      MakeCumulative(row);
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
  for (int i = 0; i < 4; ++i) MakeCumulative(rows + 4 * i);
}

// Failures before the first success of chance p: the gap to the next site with an event.
std::int64_t Gap(double logMiss) {
  if (logMiss == 0.0) return INT64_MAX / 4;  // no chance: past every site
  const double gap = std::floor(std::log(DrawPositive()) / logMiss);
  return gap < 1e15 ? static_cast<std::int64_t>(gap) : INT64_MAX / 4;
}

double LogMiss(double chance) { return chance >= 1.0 ? -INFINITY : std::log1p(-chance); }

// Visits, with the given chance each and independently, the sites s = phase (mod stride) of
// `sites`; visit(site, base) draws at the visited ones.
template <typename Visit>
void VisitStrided(char *bases, const Material &sites, int stride, int phase, double chance,
                  Visit visit) {
  const double logMiss = LogMiss(chance);
  std::int64_t gap = Gap(logMiss);
  char *at = bases;
  for (const SiteInterval &piece : sites) {
    const int first = piece.start + ((phase - piece.start % stride) % stride + stride) % stride;
    const std::int64_t count = first < piece.end ? (piece.end - first + stride - 1) / stride : 0;
    while (gap < count) {
      const int site = first + static_cast<int>(gap) * stride;
      visit(site, at + (site - piece.start));
      gap += 1 + Gap(logMiss);
    }
    gap -= count;
    at += piece.end - piece.start;
  }
}

// The same over the sites of a sorted list.
template <typename Visit>
void VisitListed(char *bases, const Material &sites, const std::vector<int> &list, double chance,
                 Visit visit) {
  const double logMiss = LogMiss(chance);
  std::int64_t gap = Gap(logMiss);
  char *at = bases;
  auto from = list.begin();
  for (const SiteInterval &piece : sites) {
    from = std::lower_bound(from, list.end(), piece.start);
    const auto to = std::lower_bound(from, list.end(), piece.end);
    const std::int64_t count = to - from;
    while (gap < count) {
      const int site = from[gap];
      visit(site, at + (site - piece.start));
      gap += 1 + Gap(logMiss);
    }
    gap -= count;
    at += piece.end - piece.start;
    from = to;
  }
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
    const std::size_t leftSites = static_cast<std::size_t>(SiteCount(left->ancestral));
    const std::size_t rightSites = static_cast<std::size_t>(SiteCount(right->ancestral));
    std::memcpy(child->sequence.data(), left->sequence.data(), leftSites);
    std::memcpy(child->sequence.data() + leftSites, right->sequence.data(), rightSites);
    child->sequence[leftSites + rightSites] = 0;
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
  PrepareSkipping();
  ancestorBases = root->sequence.data();
  WalkBelow(root, counter);
  ancestorBases = nullptr;
  for (std::vector<std::vector<char>> &pool : spare) std::vector<std::vector<char>>().swap(pool);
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

void PrepareSkipping() {
  double q[16];
  RateMatrix(q);
  leaveRate = 0.0;
  for (int i = 0; i < 4; ++i) leaveRate = std::max(leaveRate, -q[i * 5]);
  for (int i = 0; i < 16; ++i) jump[i] = (i % 5 == 0 ? 1.0 : 0.0) + q[i] / leaveRate;
  for (int i = 0; i < 16; ++i) jump[i] = std::max(0.0, jump[i]);
  for (int b = 0; b < kBuckets; ++b) {
    bucketSites[b].clear();
    bucketRate[b] = 0.0;
  }
  if (rateHetero != 2) return;
  for (int s = 0; s < numBases; ++s) {
    const double rate = siteRates[static_cast<std::size_t>(s)];
    if (!(rate > 0.0)) continue;  // a site of rate 0 never changes
    const int b = std::min(kBuckets - 1, std::max(0, std::ilogb(rate) - kLowestBucket));
    bucketSites[b].push_back(s);
    bucketRate[b] = std::max(bucketRate[b], rate);
  }
}

void Expect(PieceRows *piece, double t) {
  piece->t = t;
  piece->lambda = leaveRate * t;
  piece->ready = false;
}

const double *RowsOf(PieceRows *piece) {
  if (!piece->ready) {
    RowsGivenAnEvent(piece->rows, piece->lambda, piece->t);
    piece->ready = true;
  }
  return piece->rows;
}

void EvolveSitesSkipping(char *bases, const Material &sites, double length) {
  if (!(length > 0.0) || sites.empty()) return;
  auto draw = [](PieceRows *piece) {
    return [piece](int, char *base) {
      *base = static_cast<char>(BaseFromUniform(rndu(), RowsOf(piece) + 4 * *base));
    };
  };
  switch (rateHetero) {
    case 0: {
      Expect(&given[0], length);
      VisitStrided(bases, sites, 1, 0, -std::expm1(-given[0].lambda), draw(&given[0]));
      break;
    }
    case 1:
      // Codon positions: each position has its own rate, so no thinning.
      for (int c = 0; c < 3; ++c) {
        Expect(&given[c], catRate[c] * length);
        if (!(given[c].lambda > 0.0)) continue;
        VisitStrided(bases, sites, 3, c, -std::expm1(-given[c].lambda), draw(&given[c]));
      }
      break;
    case 3: {
      // Discrete gamma: candidates at the largest category rate, kept with the share of the
      // site's category.
      double top = 0.0;
      for (int k = 0; k < numCats; ++k) top = std::max(top, catRate[k]);
      const double candidate = -std::expm1(-leaveRate * top * length);
      if (!(candidate > 0.0)) break;
      for (int k = 0; k < numCats; ++k) {
        Expect(&given[k], catRate[k] * length);
        eventChance[k] = -std::expm1(-given[k].lambda) / candidate;
      }
      VisitStrided(bases, sites, 1, 0, candidate, [](int site, char *base) {
        const int k = categories[static_cast<std::size_t>(site)];
        if (rndu() < eventChance[k]) {
          *base = static_cast<char>(BaseFromUniform(rndu(), RowsOf(&given[k]) + 4 * *base));
        }
      });
      break;
    }
    case 2:
      // A rate per site: candidates at the largest rate of each bucket, kept with the share of
      // the site's own chance of an event.
      for (int b = 0; b < kBuckets; ++b) {
        if (bucketSites[b].empty()) continue;
        const double candidate = -std::expm1(-leaveRate * bucketRate[b] * length);
        if (!(candidate > 0.0)) continue;
        VisitListed(bases, sites, bucketSites[b], candidate,
                    [candidate, length](int site, char *base) {
                      const double t = siteRates[static_cast<std::size_t>(site)] * length;
                      const double lambda = leaveRate * t;
                      if (!(rndu() < -std::expm1(-lambda) / candidate)) return;
                      double rows[16];
                      RowsGivenAnEvent(rows, lambda, t);
                      *base = static_cast<char>(BaseFromUniform(rndu(), rows + 4 * *base));
                    });
      }
      break;
    default:
      break;
  }
}

}  // namespace coalweave
