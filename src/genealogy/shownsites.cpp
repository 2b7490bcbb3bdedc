#include "shownsites.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "../base/fatal.hpp"
#include "../record/rows.hpp"
#include "../state.hpp"
#include "labelids.hpp"
#include "treeiter.hpp"

namespace coalweave {

namespace {

// The nodes of the labels' trees numbered anew: the written sequences first, in their order (so
// that a sample's number is its column), then the others. False when the labels do not serve
// the record.
bool NumberShown(const Record &record, const TreeLabels &labels, LabelIds &ids, int *count) {
  const std::size_t n = record.written.size();
  if (!labels.complete || labels.samples.size() != n) return false;
  for (const Node *sample : labels.samples) {
    if (!ids.Add(sample)) return false;
  }
  for (const ShownEdge &e : labels.edges) {
    if (!ids.Add(e.parent) || !ids.Add(e.child)) return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    LabelIds::Entry *entry = ids.Find(record.source[static_cast<std::size_t>(record.written[i])]);
    // A written sequence the trees do not hold, or one written twice.
    if (entry == nullptr || entry->number >= 0) return false;
    entry->number = static_cast<int>(i);
  }
  // Every sample of the labels is written: n of them, each found once above.
  for (const Node *sample : labels.samples) {
    if (ids.Find(sample)->number < 0) return false;
  }
  int next = static_cast<int>(n);
  for (LabelIds::Entry &entry : ids.entries) {
    if (entry.node != nullptr && entry.number < 0) entry.number = next++;
  }
  *count = next;
  return true;
}

bool ForEachShownSite(const Record &record, const TreeLabels &labels,
                      const std::function<void(int site, const std::vector<char> &bases)> &visit) {
  if (!record.findsShown || record.shownAt.size() < record.mutations.size()) return false;
  LabelIds ids(labels.samples.size() + 2 * labels.edges.size());
  int count = 0;
  if (!NumberShown(record, labels, ids, &count)) return false;
  // The mutations by site, each site's in the order of the record: a younger change, which
  // comes later, overrides an older one above it.
  struct Change {
    int site;
    int node;  // the shown node, in the new numbers
    char base;
  };
  std::vector<Change> bySite;
  bySite.reserve(record.mutations.size());
  for (std::size_t m = 0; m < record.mutations.size(); ++m) {
    const RecordMutation &mutation = record.mutations[m];
    const LabelIds::Entry *shown = ids.Find(record.shownAt[m]);
    if (shown == nullptr) return false;
    bySite.push_back({mutation.site, shown->number, mutation.base});
  }
  std::stable_sort(bySite.begin(), bySite.end(),
                   [](const Change &a, const Change &b) { return a.site < b.site; });
  Record trees;
  trees.length = record.length;
  trees.nodes.resize(static_cast<std::size_t>(count));
  std::vector<RecordEdge> edges;
  edges.reserve(labels.edges.size());
  for (const ShownEdge &e : labels.edges) {
    edges.push_back({e.left, e.right, ids.Find(e.parent)->number, ids.Find(e.child)->number});
  }
  TreeIterator it;
  StartTreesOf(it, trees, edges, {});
  const int written = static_cast<int>(record.written.size());
  std::vector<char> bases(record.written.size());
  std::vector<int> stack;
  for (std::size_t k = 0; k < bySite.size();) {
    const int site = bySite[k].site;
    while (it.right <= site && NextTree(it)) {
    }
    std::fill(bases.begin(), bases.end(), record.root[static_cast<std::size_t>(site)]);
    for (; k < bySite.size() && bySite[k].site == site; ++k) {
      const char base = bySite[k].base;
      stack.assign(1, bySite[k].node);
      while (!stack.empty()) {
        const int u = stack.back();
        stack.pop_back();
        if (u < written) {
          bases[static_cast<std::size_t>(u)] = base;
          continue;
        }
        for (int c = FirstChild(it, u); c >= 0; c = NextSibling(it, c)) stack.push_back(c);
      }
    }
    visit(site, bases);
  }
  return true;
}

}  // namespace

void ForEachMutatedSite(
    const Record &record, const TreeLabels *labels,
    const std::function<void(int site, const std::vector<char> &bases)> &visit) {
  if (labels != nullptr && ForEachShownSite(record, *labels, visit)) return;
  // A record without edges has its sites only in the labels, which always serve such a run.
  if (!record.keepsEdges) {
    Fatal("Internal error: the sites of replicate %d cannot be read\n", record.replicate);
  }
  ForEachChangedSite(record, visit);
}

}  // namespace coalweave
