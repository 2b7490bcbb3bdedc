#include "marginaltrees.hpp"

#include <set>
#include <unordered_map>

#include "../base/fatal.hpp"
#include "labels.hpp"
#include "treeiter.hpp"
#include "treewriter.hpp"

namespace coalweave {

namespace {

// The text of the subtree below a node with two lineages of tips (its branch length left
// out) and its number of tips, kept while the subtree is unchanged: from one stretch to the
// next most subtrees stay the same.
struct Subtree {
  std::string text;
  int tips = 0;
};

struct Writer {
  TreeIterator it;
  const Record *record = nullptr;
  std::unordered_map<int, Subtree> kept;

  // Appends the subtree of `node`, passing over nodes with one lineage of tips below them;
  // `above` is the age the branch is measured from (negative: the root). Adds its tips to
  // `tips`.
  void Append(std::string &text, int node, double above, int *tips) {
    int below[2];
    int count;
    while (true) {
      count = 0;
      if (it.counting ? it.marked[static_cast<std::size_t>(node)] != 0 : FirstChild(it, node) < 0) {
        break;
      }
      for (int c = FirstChild(it, node); c >= 0 && count < 2; c = NextSibling(it, c)) {
        if (MarkedBelow(it, c)) below[count++] = c;
      }
      if (count != 1) break;
      it.changed[static_cast<std::size_t>(node)] = 0;
      node = below[0];
    }
    const bool stale = it.changed[static_cast<std::size_t>(node)] != 0;
    it.changed[static_cast<std::size_t>(node)] = 0;
    const RecordNode &row = record->nodes[static_cast<std::size_t>(node)];
    if (count == 0) {
      text += row.label;
      ++*tips;
    } else {
      auto found = kept.find(node);
      if (stale || found == kept.end()) {
        Subtree fresh;
        if (below[0] == row.child2 && below[1] == row.child1) std::swap(below[0], below[1]);
        fresh.text += '(';
        Append(fresh.text, below[0], row.time, &fresh.tips);
        fresh.text += ',';
        Append(fresh.text, below[1], row.time, &fresh.tips);
        fresh.text += ')';
        found = kept.insert_or_assign(node, std::move(fresh)).first;
      }
      text += found->second.text;
      *tips += found->second.tips;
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
};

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
  const int distinct = static_cast<int>(std::set<int>(tips.begin(), tips.end()).size());
  Writer writer;
  writer.record = &record;
  TreeIterator &it = writer.it;
  it.tracking = true;
  StartTrees(it, record, false, MarksFor(record, tips));
  std::string newick;
  while (NextTree(it)) {
    // Subtrees of nodes that left the tree are never read again: forgotten now and then.
    if (writer.kept.size() > 64 * tips.size() + 1024) writer.kept.clear();
    newick.clear();
    int found = 0;
    writer.Append(newick, TreeRootOf(it, tips[0]), -1.0, &found);
    if (found != distinct) {
      Fatal("The lineages of site %d never meet in the genealogy\n", it.left + 1);
    }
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
