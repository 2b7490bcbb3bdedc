#include "shownsites.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "../base/fatal.hpp"
#include "../record/rows.hpp"
#include "../state.hpp"
#include "treeiter.hpp"

namespace coalweave {

namespace {

// The nodes of the labels' trees numbered anew: the written sequences first, in their order (so
// that a sample's number is its column), then the others. Found by halving a sorted table of
// their addresses, which the trees' few nodes keep small.
struct ShownIds {
  std::vector<const Node *> sorted;
  std::vector<int> idOf;  // per entry of `sorted`

  // The number of `node`, -1 when the trees do not hold it.
  int Find(const Node *node) const {
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), node);
    if (at == sorted.end() || *at != node) return -1;
    return idOf[static_cast<std::size_t>(at - sorted.begin())];
  }
};

// False when the labels do not serve the record.
bool NumberShown(const Record &record, const TreeLabels &labels, ShownIds &ids, int *count) {
  const std::size_t n = record.written.size();
  if (!labels.complete || labels.samples.size() != n) return false;
  std::vector<const Node *> &sorted = ids.sorted;
  sorted.reserve(n + 2 * labels.edges.size());
  for (const ShownEdge &e : labels.edges) {
    sorted.push_back(e.parent);
    sorted.push_back(e.child);
  }
  sorted.insert(sorted.end(), labels.samples.begin(), labels.samples.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  ids.idOf.assign(sorted.size(), -1);
  for (std::size_t i = 0; i < n; ++i) {
    const Node *node = record.source[static_cast<std::size_t>(record.written[i])];
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), node);
    // A written sequence the trees do not hold, or one written twice.
    if (at == sorted.end() || *at != node) return false;
    int &id = ids.idOf[static_cast<std::size_t>(at - sorted.begin())];
    if (id >= 0) return false;
    id = static_cast<int>(i);
  }
  int next = static_cast<int>(n);
  for (int &id : ids.idOf) {
    if (id < 0) id = next++;
  }
  // Every sample of the labels is written: n of them, each found once above.
  for (const Node *sample : labels.samples) {
    if (ids.Find(sample) >= static_cast<int>(n)) return false;
  }
  *count = next;
  return true;
}

bool ForEachShownSite(const Record &record, const TreeLabels &labels,
                      const std::function<void(int site, const std::vector<char> &bases)> &visit) {
  if (!record.findsShown || record.shownAt.size() < record.mutations.size()) return false;
  ShownIds ids;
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
    const int shown = ids.Find(record.shownAt[m]);
    if (shown < 0) return false;
    bySite.push_back({mutation.site, shown, mutation.base});
  }
  std::stable_sort(bySite.begin(), bySite.end(),
                   [](const Change &a, const Change &b) { return a.site < b.site; });
  Record trees;
  trees.length = record.length;
  trees.nodes.resize(static_cast<std::size_t>(count));
  std::vector<RecordEdge> edges;
  edges.reserve(labels.edges.size());
  for (const ShownEdge &e : labels.edges) {
    edges.push_back({e.left, e.right, ids.Find(e.parent), ids.Find(e.child)});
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
