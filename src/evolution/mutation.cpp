#include "mutation.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "../coalescent/nodepool.hpp"
#include "../genealogy/intervals.hpp"
#include "../genealogy/labels.hpp"
#include "../models/models.hpp"
#include "siterates.hpp"

namespace coalweave {

namespace {

// One block of four cumulative rows per rate category; only block 0 without rate variation.
double matrix[kMaxCats][16];
// The single row used when every site has its own rate.
double vector[4];

// Sites of the child of a recombination pair: `carrier`'s base where `carrier` holds ancestral
// material, `other`'s base everywhere else (including sites neither of them carries).
void AssembleRecombinant(const Node *carrier, const Node *other, Node *child) {
  const std::size_t n = static_cast<std::size_t>(params.numBases);
  std::memcpy(child->sequence.data(), other->sequence.data(), n);
  const char *from = carrier->sequence.data();
  char *to = child->sequence.data();
  for (const SiteInterval &piece : carrier->ancestral) {
    std::memcpy(to + piece.start, from + piece.start,
                static_cast<std::size_t>(piece.end - piece.start));
  }
  to[n] = 0;
}

// Sites are drawn in stretches: the uniforms of a stretch come from the stream in one run (one
// per site, in site order, as single draws would give them) and fit the first-level cache.
constexpr int kStretch = 1024;
double uniforms[kStretch];

// Draws every site of `seq` from the cumulative row that `row(site, base)` gives for it.
template <typename RowOf>
void DrawSites(char *seq, int n, RowOf row) {
  for (int start = 0; start < n; start += kStretch) {
    const int count = std::min(kStretch, n - start);
    FillUniforms(uniforms, count);
    char *s = seq + start;
    for (int i = 0; i < count; ++i) {
      s[i] = static_cast<char>(BaseFromUniform(uniforms[i], row(start + i, s[i])));
    }
  }
}

// What follows once `d` holds its sequence: the serial sampler sees it, a classic sample is
// numbered and listed as written, an internal node is walked further. Then nothing reads d's
// sequence any more, unless d is the first node of a pair, which waits for its partner.
void Descend(Node *d, int id, int *counter, Record &record) {
  if (!ClassicBC) PicknAssignID(d, counter);
  if (d->type == NodeKind::Sample) {
    if (ClassicBC) WriteSample(d, id, record);
  } else {
    Mutate(d, id, counter, record);
  }
  if (d->type != NodeKind::RecombinationReached) DoneWith(d);
}

// The bases a recombinant child got from its pair, before its own branch changes them.
std::vector<char> assembled;
// The record ids of the first-reached nodes of pairs, until the walk reaches their partners.
std::unordered_map<const Node *, int> pairIds;

}  // namespace

void DoneWith(Node *node) {
  // The files are written from the record after the walk: only the walk reads the sequences.
  SequenceStack(node);
}

void WriteSample(Node *sample, int id, Record &record) {
  LabelSample(sample, static_cast<int>(record.written.size()) + 1);
  LabelRecordNode(record, id, sample->name);
  record.nodes[static_cast<std::size_t>(id)].written = true;
  record.written.push_back(id);
}

void StartWalkRecord(Record &record, Node *root, bool keepsFill) {
  pairIds.clear();
  StartRecord(record, params.numBases, keepsFill);
  // Every node allocated is at most one row, and the stretches of the nodes' material give about
  // as many edges (a few more where a pair's stretches meet: a small margin covers them).
  // Reserved at once, the tables are neither copied as they grow nor left with up to half their
  // room unused.
  const auto nodes = static_cast<std::size_t>(NodesAllocated());
  ReserveNodeStack();
  record.nodes.reserve(nodes);
  record.source.reserve(nodes);
  const std::size_t stretches = MaterialStretches();
  record.edges.reserve(stretches + stretches / 32 + 64);
  AddRecordNode(record, root);
  record.root.assign(root->sequence.begin(), root->sequence.begin() + params.numBases);
}

void RandomSequence(char *seq) {
  for (int start = 0; start < params.numBases; start += kStretch) {
    const int count = std::min(kStretch, params.numBases - start);
    FillUniforms(uniforms, count);
    for (int i = 0; i < count; ++i)
      seq[start + i] = static_cast<char>(BaseFromUniform(uniforms[i], addFreq));
  }
  seq[params.numBases] = 0;
}

void MutateSequence(char *seq, double length) {
  const int n = params.numBases;
  switch (params.rateHetero) {
    case 0: {
      SetMatrix(matrix[0], length);
      const double *m = matrix[0];
      DrawSites(seq, n, [m](int, char base) { return m + 4 * base; });
      break;
    }
    case 1:
      for (int k = 0; k < params.numCats; ++k) SetMatrix(matrix[k], params.catRate[k] * length);
      // Site i uses the rate of codon position i mod 3.
      DrawSites(seq, n, [](int i, char base) { return matrix[i % 3] + 4 * base; });
      break;
    case 2: {
      const double *rates = siteRates.data();
      DrawSites(seq, n, [rates, length](int i, char base) {
        // A branch of length 0 changes nothing, even at a site of infinite rate.
        const double t = length == 0.0 ? 0.0 : rates[i] * length;
        SetVector(vector, static_cast<short>(base), t);
        return static_cast<const double *>(vector);
      });
      break;
    }
    case 3: {
      for (int k = 0; k < params.numCats; ++k) SetMatrix(matrix[k], params.catRate[k] * length);
      const short *cats = categories.data();
      DrawSites(seq, n, [cats](int i, char base) { return matrix[cats[i]] + 4 * base; });
      break;
    }
    default:
      break;
  }
}

bool ReachNode(Node *node) {
  if (!IsRecombination(*node) || node->desc2->type != NodeKind::Recombination) return false;
  node->type = NodeKind::RecombinationReached;
  return true;
}

void Mutate(Node *node, int self, int *counter, Record &record) {
  // The first node of a pair keeps its sequence for the partner.
  if (ReachNode(node)) {
    pairIds[node] = self;
    return;
  }

  if (IsRecombination(*node)) {
    Node *partner = node->desc2;
    Node *child = node->desc1;
    const auto found = pairIds.find(partner);
    const int partnerId = found != pairIds.end() ? found->second : -1;
    if (found != pairIds.end()) pairIds.erase(found);
    SequencePop(child);
    AssembleRecombinant(node, partner, child);
    const int id = AddRecordNode(record, child);
    SetRecordPair(record, partnerId, self, id);
    AddRecordEdgesOf(record, self, id, *node);
    AddRecordEdgesOf(record, partnerId, id, *partner);
    // Sites the child does not carry come from the partner (AssembleRecombinant).
    AddFillEdges(record, partnerId, id, child->ancestral);
    DoneWith(partner);
    const char *seq = child->sequence.data();
    assembled.assign(seq, seq + params.numBases);
    MutateSequence(child->sequence.data(), (node->time - child->time) * params.mutRate);
    AddDifferences(record, id, assembled.data(), seq, child->ancestral);
    Descend(child, id, counter, record);
    Stack(partner);
    if (child->type != NodeKind::RecombinationReached) Stack(child);
    return;
  }

  // Coalescence node. The first descendant is finished before the second is started: the
  // order of draws, and the numbering of the samples, depend on it.
  const std::size_t bytes = static_cast<std::size_t>(params.numBases) + 1;
  int children[2];
  int c = 0;
  for (Node *d : {node->desc1, node->desc2}) {
    SequencePop(d);
    std::memcpy(d->sequence.data(), node->sequence.data(), bytes);
    const int id = AddRecordNode(record, d);
    children[c++] = id;
    AddRecordEdgesOf(record, self, id, *d);
    AddFillEdges(record, self, id, d->ancestral);
    MutateSequence(d->sequence.data(), (node->time - d->time) * params.mutRate);
    AddDifferences(record, id, node->sequence.data(), d->sequence.data(), d->ancestral);
    Descend(d, id, counter, record);
    if (d->type != NodeKind::RecombinationReached) Stack(d);
  }
  SetRecordChildren(record, self, children[0], children[1]);
}

}  // namespace coalweave
