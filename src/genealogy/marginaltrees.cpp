#include "marginaltrees.hpp"

#include "../base/fatal.hpp"
#include "labels.hpp"
#include "treeiter.hpp"
#include "treewriter.hpp"

namespace coalweave {

namespace {

// Appends the subtree of `node` in the current tree of `it`, passing over nodes with one
// lineage of tips below them; `above` is the age the branch is measured from (negative: the
// root).
void Append(std::string &text, const TreeIterator &it, const Record &record, int node,
            double above) {
  int below[2];
  int count;
  while (true) {
    count = 0;
    if (it.marked[static_cast<std::size_t>(node)]) break;
    for (int c = it.firstChild[node]; c >= 0 && count < 2; c = it.nextSib[c]) {
      if (it.markedBelow[static_cast<std::size_t>(c)] > 0) below[count++] = c;
    }
    if (count != 1) break;
    node = below[0];
  }
  const RecordNode &row = record.nodes[static_cast<std::size_t>(node)];
  if (count == 0) {
    text += row.label;
  } else {
    if (below[0] == row.child2 && below[1] == row.child1) std::swap(below[0], below[1]);
    text += '(';
    Append(text, it, record, below[0], row.time);
    text += ',';
    Append(text, it, record, below[1], row.time);
    text += ')';
  }
  if (above >= 0) {
    const double length = above - row.time;
    if (length == 0.0) {
      text += ":0";
    } else {
      text += ':';
      AppendFixed(text, length);
    }
  }
}

}  // namespace

std::vector<int> TreeTips(const Record &record) {
  std::vector<int> tips;
  // Drawn from intervals, the written sequences are nodes anywhere in the genealogy, a few of
  // them samples: they all lie on the tree of the samples.
  if (StartAt == 0) {
    for (int id : record.written) {
      if (record.nodes[static_cast<std::size_t>(id)].kind == NodeKind::Sample) tips.push_back(id);
    }
  }
  if (tips.empty()) {
    for (std::size_t i = 0; i < record.nodes.size(); ++i) {
      if (record.nodes[i].kind == NodeKind::Sample) tips.push_back(static_cast<int>(i));
    }
  }
  return tips;
}

std::vector<MarginalTree> MarginalTrees(const Record &record, const std::vector<int> &tips) {
  std::vector<MarginalTree> trees;
  if (tips.empty() || record.length <= 0) return trees;
  std::vector<char> marks(record.nodes.size(), 0);
  int distinct = 0;
  for (int tip : tips) {
    char &mark = marks[static_cast<std::size_t>(tip)];
    if (!mark) ++distinct;
    mark = 1;
  }
  TreeIterator it;
  StartTrees(it, record, false, marks);
  std::string newick;
  while (NextTree(it)) {
    const int top = TreeRootOf(it, tips[0]);
    if (it.markedBelow[static_cast<std::size_t>(top)] != distinct) {
      Fatal("The lineages of site %d never meet in the genealogy\n", it.left + 1);
    }
    newick.clear();
    Append(newick, it, record, top, -1.0);
    const int sites = it.right - it.left;
    if (!trees.empty() && trees.back().newick == newick) {
      trees.back().sites += sites;
    } else {
      trees.push_back({sites, newick});
    }
  }
  return trees;
}

void WriteMarginalTrees(std::FILE *out, const Record &record, const std::vector<int> &tips) {
  std::string text = "//\n";
  for (const MarginalTree &tree : MarginalTrees(record, tips)) {
    text += '[';
    AppendDecimal(text, tree.sites);
    text += ']';
    text += tree.newick;
    text += ";\n";
  }
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace coalweave
