#include "record.hpp"

#include <algorithm>
#include <unordered_map>

namespace coalweave {

void StartRecord(Record &record, int length, bool keepsFill) {
  record.length = length;
  // A genealogy of n samples has at least 2n - 1 nodes and 2n - 2 edges: reserved at once, the
  // tables of a large sample are not copied as they grow.
  const std::size_t least = 2 * static_cast<std::size_t>(std::max(params.sampleSize, 1));
  record.nodes.reserve(least);
  record.source.reserve(least);
  record.edges.reserve(least);
  record.keepsFill = keepsFill;
  record.nodes.clear();
  record.edges.clear();
  record.fillEdges.clear();
  record.mutations.clear();
  record.root.clear();
  record.written.clear();
  record.source.clear();
  for (std::vector<char> &block : record.labelBlocks) block.clear();
  record.labelBlock = 0;
  record.labels.clear();
  record.sampleRows = 0;
  record.keptRows.clear();
  record.keptChanges.clear();
  record.keptDropped = false;
  record.keepsRows = true;
  record.findsShown = false;
  record.shownAt.clear();
  record.keepsEdges = true;
}

int AddRecordNode(Record &record, Node *node) {
  // The walks record a node just before they go down to its children, which lie anywhere in the
  // pool: both are fetched now (their links and their material's span), while the node's own
  // branch is drawn. A recombination node's desc2 is its partner, which the walk reads next to
  // learn whether it was reached first, and whose material gives the child's edges.
  for (const Node *next : {node->desc1, node->desc2}) {
    if (next == nullptr) continue;
    __builtin_prefetch(next);
    __builtin_prefetch(&next->firstSite);
  }
  const int id = static_cast<int>(record.nodes.size());
  RecordNode &row = record.nodes.emplace_back();
  row.time = node->time;
  // Both nodes of a pair are recombinations in the record, whichever the walk reached first.
  row.kind = IsRecombination(*node) ? NodeKind::Recombination : node->type;
  record.sampleRows += row.kind == NodeKind::Sample ? 1 : 0;
  row.deme = static_cast<std::int16_t>(BirthDeme(*node));
  row.breakpoint = IsRecombination(*node) ? node->breakpoint : -1;
  // The node's edges are read off its material next, when it holds more than one stretch.
  if (node->ancestral.size() > 1) __builtin_prefetch(node->ancestral.data());
  record.source.push_back(node);
  node->recordId = id;
  return id;
}

void SetRecordChildren(Record &record, int parent, int child1, int child2) {
  RecordNode &row = record.nodes[static_cast<std::size_t>(parent)];
  row.child1 = child1;
  row.child2 = child2;
}

void SetRecordPair(Record &record, int firstNode, int secondNode, int child) {
  record.nodes[static_cast<std::size_t>(firstNode)].partner = secondNode;
  record.nodes[static_cast<std::size_t>(secondNode)].partner = firstNode;
  record.nodes[static_cast<std::size_t>(firstNode)].child1 = child;
  record.nodes[static_cast<std::size_t>(secondNode)].child1 = child;
}

void AddRecordEdges(Record &record, int parent, int child, const Material &sites) {
  for (const SiteInterval &piece : sites) {
    if (piece.end > piece.start) record.edges.push_back({piece.start, piece.end, parent, child});
  }
}

void AddRecordEdgesOf(Record &record, int parent, int child, const Node &node) {
  if (node.ancestral.size() == 1) {
    record.edges.push_back({node.firstSite, node.lastSite + 1, parent, child});
    return;
  }
  AddRecordEdges(record, parent, child, node.ancestral);
}

void AddFillEdges(Record &record, int parent, int child, const Material &carried) {
  if (!record.keepsFill) return;
  int from = 0;
  for (const SiteInterval &piece : carried) {
    if (piece.start > from) record.fillEdges.push_back({from, piece.start, parent, child});
    from = piece.end;
  }
  if (record.length > from) record.fillEdges.push_back({from, record.length, parent, child});
}

void AddDifferences(Record &record, int node, const char *before, const char *after,
                    const Material &carried) {
  auto piece = carried.begin();
  for (int site = 0; site < record.length; ++site) {
    if (before[site] == after[site]) continue;
    while (piece != carried.end() && piece->end <= site) ++piece;
    const bool isCarried = piece != carried.end() && piece->start <= site;
    if (isCarried || record.keepsFill) {
      record.mutations.push_back({site, node, after[site], isCarried});
    }
  }
}

void LabelRecordNode(Record &record, int id, std::string_view label) {
  // Large enough that a million labels take a few hundred blocks.
  constexpr std::size_t kLabelBlock = std::size_t{1} << 16;
  std::vector<std::vector<char>> &blocks = record.labelBlocks;
  if (blocks.empty()) blocks.emplace_back();
  std::vector<char> *block = &blocks[record.labelBlock];
  if (block->capacity() - block->size() < label.size()) {
    // A block is never grown: the views into it would move. The next one is taken instead.
    if (!block->empty()) {
      ++record.labelBlock;
      if (record.labelBlock == blocks.size()) blocks.emplace_back();
      block = &blocks[record.labelBlock];
    }
    if (block->capacity() < label.size()) block->reserve(std::max(kLabelBlock, label.size()));
  }
  const std::size_t at = block->size();
  block->insert(block->end(), label.begin(), label.end());
  record.nodes[static_cast<std::size_t>(id)].label =
      static_cast<std::uint32_t>(record.labels.size());
  record.labels.emplace_back(block->data() + at, label.size());
}

void FinishRecord(Record &record) {
  // A classic walk labels each sample as it writes it and writes no other node: then no row is
  // left to label, and the rows need not be read.
  bool labelled = record.labels.size() == record.sampleRows;
  for (std::size_t i = 0; i < record.written.size() && labelled; ++i) {
    const RecordNode &row = record.nodes[static_cast<std::size_t>(record.written[i])];
    labelled = row.kind == NodeKind::Sample && row.label != kNoLabel;
  }
  if (labelled) return;
  for (std::size_t i = 0; i < record.nodes.size(); ++i) {
    RecordNode &row = record.nodes[i];
    if (row.label != kNoLabel) continue;  // labelled during the walk
    if (row.kind == NodeKind::Sample || row.written) {
      row.label = static_cast<std::uint32_t>(record.labels.size());
      record.labels.emplace_back(record.source[i]->name);
    }
  }
}

void SetWritten(Record &record, const std::vector<Node *> &nodes) {
  std::unordered_map<const Node *, int> id;
  for (std::size_t i = 0; i < record.source.size(); ++i) {
    id.emplace(record.source[i], static_cast<int>(i));
  }
  for (const Node *node : nodes) {
    const int row = id.at(node);
    record.nodes[static_cast<std::size_t>(row)].written = true;
    record.written.push_back(row);
  }
}

std::vector<int> RecordTops(const Record &record) {
  std::vector<char> hasParent(record.nodes.size(), 0);
  for (const RecordEdge &edge : record.edges) hasParent[static_cast<std::size_t>(edge.child)] = 1;
  std::vector<int> tops;
  for (std::size_t i = 1; i < record.nodes.size(); ++i) {
    if (!hasParent[i] && record.nodes[i].kind == NodeKind::Coalescence) {
      tops.push_back(static_cast<int>(i));
    }
  }
  return tops;
}

}  // namespace coalweave
