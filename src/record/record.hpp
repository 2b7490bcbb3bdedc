// The record of one replicate: the tables of nodes, edges, sites and mutations that the walk
// over the genealogy fills and that every writer reads once the walk is done.
//
// Reading it:
// - nodes[i]: age, kind, deme, label, whether it is written; node 0 is the root. Beside the
//   edges a node keeps what the files need and edges cannot say: its children in the
//   genealogy's order, and for a recombination node its partner and breakpoint.
// - edges: the sites a child carries and inherits through a parent, as [left, right) stretches;
//   a recombination child has one edge (or more) to each node of its pair. These are the marginal
//   trees (genealogy/treeiter.hpp walks them stretch by stretch).
// - root: the base code of every site at the root, the REF of the VCF (in the smaller genealogy
//   each site's common-ancestor base); mutations: where a child's base differs from its parent's,
//   in walk order, so that within a site a parent's mutation comes before its descendants'.
// - written: the written sequences in file order (the sequence block, the FASTA file, the VCF
//   columns, the sample nodes of the tables).
// - record/rows.hpp reads the bases of the written sequences off the record: site by site, or one
//   sequence's whole row at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../coalescent/material.hpp"
#include "../state.hpp"

namespace coalweave {

// The label of a node without one.
constexpr std::uint32_t kNoLabel = UINT32_MAX;

// A row per node of the genealogy: 32 bytes, as a recombining genealogy has millions of them.
struct RecordNode {
  double time = 0.0;  // age in generations
  // Coalescence: the two children in the genealogy's order; recombination: the child in child1.
  int child1 = -1;
  int child2 = -1;
  int partner = -1;     // recombination: the other node of the pair
  int breakpoint = -1;  // recombination: the breakpoint, on the node of the pair that holds it
  // Set for samples and written nodes: the label's entry in the record's `labels` (LabelOf),
  // kNoLabel for the others.
  std::uint32_t label = kNoLabel;
  std::int16_t deme = 0;             // a deme number, as Node::birthDeme holds it
  NodeKind kind = NodeKind::Sample;  // Sample, Coalescence or Recombination
  bool written = false;
};

struct RecordEdge {
  int left = 0;  // sites [left, right)
  int right = 0;
  int parent = -1;
  int child = -1;
};

struct RecordMutation {
  int site = 0;
  int node = -1;
  char base = 0;  // base code 0..3
  // False for a change at a site the node does not carry (kept only with `fillEdges`).
  bool carried = true;
};

struct Record {
  int length = 0;  // sites
  // The replicate's number, from 1: the files of the replicate are named by it.
  int replicate = 0;
  std::vector<RecordNode> nodes;
  std::vector<RecordEdge> edges;
  // Serial runs of the full network write ancestral nodes whole, also at sites they do not
  // carry: there the walk hands the bases on as well, and these edges (with the mutations not
  // carried) say through which parent. Empty in every other run; no tree reads them.
  std::vector<RecordEdge> fillEdges;
  bool keepsFill = false;
  std::vector<RecordMutation> mutations;
  std::vector<char> root;    // base codes, one per site
  std::vector<int> written;  // node ids in file order
  // The genealogy's node behind each row, for the labels given after the walk; writers never
  // read it.
  std::vector<Node *> source;
  // Copies of the labels given during the walk (LabelRecordNode), one after another in blocks
  // that never move, so that the rows' views stay put; kept with their capacity between
  // replicates. `labelBlock` is the block being filled.
  std::vector<std::vector<char>> labelBlocks;
  std::size_t labelBlock = 0;
  // The labels of the rows that have one, as views of those copies or of the genealogy nodes'
  // labels, which stay put until the next replicate's genealogy (a view in every row of a
  // million-node genealogy would be too dear).
  std::vector<std::string_view> labels;
  // The rows of kind Sample that AddRecordNode added.
  std::size_t sampleRows = 0;
  // The walk over marginal trees holds each sample's changes from the root (the sites where its
  // base differs from `root`, in site order) when it reaches the sample: kept here, the rows of
  // the written sequences are not read off the edges again. Entry (id, first) says that node
  // `id`'s changes start at keptChanges[first] and run to the next entry's first (or the end).
  // Other walks keep none; past a bound on their count none are kept (keptDropped), and none
  // when no writer of the replicate reads rows (keepsRows false).
  std::vector<std::pair<int, std::size_t>> keptRows;
  std::vector<std::pair<int, char>> keptChanges;
  bool keptDropped = false;
  bool keepsRows = true;
  // With `findsShown` (runs whose writers read the sites off the trees of the samples), the walk
  // over marginal trees gives every mutation the genealogy node at or below its node that the
  // tree of its site shows: the first one there where two lineages of the site meet, or the
  // sample its lineage ends in. shownAt[m] is that of mutations[m]; empty when not found.
  bool findsShown = false;
  std::vector<const Node *> shownAt;
  // False when no writer of the replicate reads the edges (its sites come off the labels, and it
  // writes no rows, trees or tables): the walk then adds none.
  bool keepsEdges = true;
};

// The label of `row` (empty when it has none).
inline std::string_view LabelOf(const Record &record, const RecordNode &row) {
  return row.label == kNoLabel ? std::string_view() : record.labels[row.label];
}
inline std::string_view LabelOf(const Record &record, int id) {
  return LabelOf(record, record.nodes[static_cast<std::size_t>(id)]);
}

// Empties `record` for a replicate of `length` sites; `keepsFill` as in Record.
void StartRecord(Record &record, int length, bool keepsFill);
// Adds `node` (its age, kind, deme, breakpoint) and returns its id.
int AddRecordNode(Record &record, Node *node);
// Records `child1` and `child2` as the children of the coalescence node `parent`, in that order.
void SetRecordChildren(Record &record, int parent, int child1, int child2);
// Records the pair `firstNode`, `secondNode` of recombination nodes above their common child
// `child`.
void SetRecordPair(Record &record, int firstNode, int secondNode, int child);
// Adds the edges from `child` to `parent` over the stretches of `sites`.
void AddRecordEdges(Record &record, int parent, int child, const Material &sites);
// The same over the stretches that `node` carries: one stretch is read off the node's first and
// last site, without reading its material (which lies elsewhere in memory). A walk for a record
// that keeps no edges does not call it.
void AddRecordEdgesOf(Record &record, int parent, int child, const Node &node);
// With keepsFill: adds fill edges from `child` to `parent` over the sites of [0, length) that
// `carried` leaves out.
void AddFillEdges(Record &record, int parent, int child, const Material &carried);
// Adds a mutation for every site where `after` differs from `before` (base codes, length of
// them); `carried` tells the sites the node carries.
void AddDifferences(Record &record, int node, const char *before, const char *after,
                    const Material &carried);
// Keeps no rows of this replicate: its writers read them off the edges.
inline void DropKeptRows(Record &record) {
  record.keptDropped = true;
  std::vector<std::pair<int, std::size_t>>().swap(record.keptRows);
  std::vector<std::pair<int, char>>().swap(record.keptChanges);
}
// Keeps `changes` (entries with `site` and `base`, in site order) as the changes of sample `id`
// from the root, unless the changes kept would outgrow the bound. Called once per sample, it is
// kept out of the walk's step to every node, which is inlined.
template <typename Changes>
[[gnu::noinline]] void KeepRow(Record &record, int id, const Changes &changes) {
  if (record.keptDropped) return;
  // At most one change per node of the record on average, a quarter of the room of its nodes:
  // a genome of many samples and many variable sites reads its rows off the edges instead.
  const std::size_t bound = std::max<std::size_t>(record.nodes.capacity(), std::size_t{1} << 16);
  if (record.keptChanges.size() + changes.size() > bound) {
    DropKeptRows(record);
    return;
  }
  record.keptRows.push_back({id, record.keptChanges.size()});
  for (const auto &change : changes) record.keptChanges.push_back({change.site, change.base});
}
// Gives node `id` a copy of `label` kept in the record. The walk labels a sample while it has
// the node at hand; the writers then read the labels one after another, in the order they were
// given, rather than from nodes scattered over memory.
void LabelRecordNode(Record &record, int id, std::string_view label);
// Points the labels of the samples and the written nodes that LabelRecordNode has not labelled
// at the genealogy's, once the walk and the labelling are done.
void FinishRecord(Record &record);
// Lists the nodes of `nodes` (all in the record) as written, in that order.
void SetWritten(Record &record, const std::vector<Node *> &nodes);
// The tops of the smaller genealogy: coalescence nodes without material that were joined below
// the root (every node but the root that has no edge to a parent).
std::vector<int> RecordTops(const Record &record);

}  // namespace coalweave
