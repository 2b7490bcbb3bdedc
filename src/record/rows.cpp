#include "rows.hpp"

#include <algorithm>

#include "../genealogy/treeiter.hpp"

namespace coalweave {

void ForEachChangedSite(
    const Record &record,
    const std::function<void(int site, const std::vector<char> &bases)> &visit) {
  if (record.mutations.empty() || record.written.empty()) return;
  const std::size_t n = record.nodes.size();
  std::vector<int> column(n, -1);
  for (std::size_t i = 0; i < record.written.size(); ++i) {
    column[static_cast<std::size_t>(record.written[i])] = static_cast<int>(i);
  }
  // Walk order within a site (a parent's mutation before its descendants') is kept, so that a
  // younger change overrides an older one below it.
  std::vector<const RecordMutation *> mutations;
  for (const RecordMutation &m : record.mutations) mutations.push_back(&m);
  std::stable_sort(
      mutations.begin(), mutations.end(),
      [](const RecordMutation *a, const RecordMutation *b) { return a->site < b->site; });

  TreeIterator it;
  StartTrees(it, record, record.keepsFill, MarksFor(record, record.written));
  std::vector<char> bases(record.written.size());
  std::vector<int> stack;
  std::size_t next = 0;
  while (next < mutations.size() && NextTree(it)) {
    while (next < mutations.size() && mutations[next]->site < it.right) {
      const int site = mutations[next]->site;
      std::fill(bases.begin(), bases.end(), record.root[static_cast<std::size_t>(site)]);
      bool any = false;
      for (; next < mutations.size() && mutations[next]->site == site; ++next) {
        const RecordMutation &m = *mutations[next];
        if (!MarkedBelow(it, m.node)) continue;
        any = true;
        stack.assign(1, m.node);
        while (!stack.empty()) {
          const int u = stack.back();
          stack.pop_back();
          if (column[static_cast<std::size_t>(u)] >= 0) {
            bases[static_cast<std::size_t>(column[static_cast<std::size_t>(u)])] = m.base;
          }
          for (int c = FirstChild(it, u); c >= 0; c = NextSibling(it, c)) {
            if (MarkedBelow(it, c)) stack.push_back(c);
          }
        }
      }
      if (any) visit(site, bases);
    }
  }
}

bool IsVariable(const std::vector<char> &bases) {
  for (std::size_t i = 1; i < bases.size(); ++i) {
    if (bases[i] != bases[0]) return true;
  }
  return false;
}

Rows BuildRows(const Record &record) {
  Rows rows;
  rows.changes.resize(record.written.size());
  ForEachChangedSite(record, [&](int site, const std::vector<char> &bases) {
    const char ref = record.root[static_cast<std::size_t>(site)];
    for (std::size_t i = 0; i < bases.size(); ++i) {
      if (bases[i] != ref) rows.changes[i].push_back({site, bases[i]});
    }
  });
  return rows;
}

void BuildRow(const Record &record, const Rows &rows, std::size_t i, char *codes) {
  std::copy(record.root.begin(), record.root.end(), codes);
  for (const auto &[site, base] : rows.changes[i]) codes[site] = base;
}

}  // namespace coalweave
