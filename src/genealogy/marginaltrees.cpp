#include "marginaltrees.hpp"

#include <algorithm>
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

bool IsPairNode(const Record &record, int node) {
  return record.nodes[static_cast<std::size_t>(node)].kind == NodeKind::Recombination;
}

// The edges of the record with the recombination nodes left out: a pair's node has one child in
// every tree, so the trees of the tips are the same, with far fewer edges to insert and remove
// (in the smaller genealogy most edges lead into pairs). A child's edge into a pair node goes on
// to the parents of that node over the sites they share, until it reaches a node that is not
// one of a pair.
std::vector<RecordEdge> WithoutPairs(const Record &record) {
  const std::size_t n = record.nodes.size();
  // The edges up from each node, in the order they were added: a node's edges to one parent
  // together, by left end.
  std::vector<std::size_t> first(n + 1, 0);
  for (const RecordEdge &e : record.edges) ++first[static_cast<std::size_t>(e.child) + 1];
  for (std::size_t i = 1; i <= n; ++i) first[i] += first[i - 1];
  std::vector<const RecordEdge *> up(record.edges.size());
  {
    std::vector<std::size_t> at(first.begin(), first.end() - 1);
    for (const RecordEdge &e : record.edges) up[at[static_cast<std::size_t>(e.child)]++] = &e;
  }
  std::vector<RecordEdge> out;
  out.reserve(record.edges.size() / 2);
  struct Piece {
    int left, right, node;
  };
  std::vector<Piece> pieces;
  for (const RecordEdge &e : record.edges) {
    if (IsPairNode(record, e.child)) continue;
    if (!IsPairNode(record, e.parent)) {
      out.push_back(e);
      continue;
    }
    pieces.assign(1, {e.left, e.right, e.parent});
    while (!pieces.empty()) {
      const Piece piece = pieces.back();
      pieces.pop_back();
      const std::size_t from = first[static_cast<std::size_t>(piece.node)];
      const std::size_t to = first[static_cast<std::size_t>(piece.node) + 1];
      // Each parent's stretches are sorted and disjoint: the first that ends after the piece's
      // left end, then on while they start before its right end.
      for (std::size_t group = from; group < to;) {
        std::size_t end = group;
        while (end < to && up[end]->parent == up[group]->parent) ++end;
        auto k = std::upper_bound(up.begin() + static_cast<std::ptrdiff_t>(group),
                                  up.begin() + static_cast<std::ptrdiff_t>(end), piece.left,
                                  [](int s, const RecordEdge *f) { return s < f->right; });
        for (; k != up.begin() + static_cast<std::ptrdiff_t>(end) && (*k)->left < piece.right;
             ++k) {
          const int lo = std::max(piece.left, (*k)->left);
          const int hi = std::min(piece.right, (*k)->right);
          if (lo >= hi) continue;
          if (IsPairNode(record, (*k)->parent)) {
            pieces.push_back({lo, hi, (*k)->parent});
          } else {
            out.push_back({lo, hi, (*k)->parent, e.child});
          }
        }
        group = end;
      }
    }
  }
  return out;
}

// Which of the two children of `node` in the genealogy leads to `below`, a node of its tree
// (0 or 1): past the pair nodes, which the trees leave out.
int SlotOf(const Record &record, const RecordNode &node, int below) {
  if (below == node.child1) return 0;
  if (below == node.child2) return 1;
  int x = node.child1;
  while (x >= 0 && IsPairNode(record, x)) x = record.nodes[static_cast<std::size_t>(x)].child1;
  return x == below ? 0 : 1;
}

struct Writer {
  TreeIterator it;
  const Record *record = nullptr;
  std::unordered_map<int, Subtree> kept;
  // Where the chain of nodes with one lineage below `node` ends (a tip or a node with two), as
  // read at tree `chainAt[node]`; it holds while `node` is unchanged and was last cleared at that
  // tree (`clearedAt`): a node cleared inside another node's chain may have changed below since.
  // Unchanged subtrees are then entered at their first node that counts, without the walk down
  // the chain, which in the smaller genealogy is long.
  int tree = 0;
  std::vector<int> clearedAt, chainAt, chainEnd;

  // Appends the subtree of `node`, passing over nodes with one lineage of tips below them;
  // `above` is the age the branch is measured from (negative: the root). Adds its tips to
  // `tips`.
  void Append(std::string &text, int node, double above, int *tips) {
    int below[2];
    int count;
    const int top = node;
    const std::size_t t = static_cast<std::size_t>(top);
    if (it.changed[t] == 0 && chainAt[t] >= 0 && chainAt[t] == clearedAt[t]) node = chainEnd[t];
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
      clearedAt[static_cast<std::size_t>(node)] = tree;
      node = below[0];
    }
    if (node != top && clearedAt[t] == tree) {
      chainAt[t] = tree;
      chainEnd[t] = node;
    }
    const bool stale = it.changed[static_cast<std::size_t>(node)] != 0;
    it.changed[static_cast<std::size_t>(node)] = 0;
    clearedAt[static_cast<std::size_t>(node)] = tree;
    const RecordNode &row = record->nodes[static_cast<std::size_t>(node)];
    if (count == 0) {
      text += row.label;
      ++*tips;
    } else {
      auto found = kept.find(node);
      if (stale || found == kept.end()) {
        Subtree fresh;
        if (SlotOf(*record, row, below[0]) > SlotOf(*record, row, below[1])) {
          std::swap(below[0], below[1]);
        }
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
  StartTreesOf(it, record, WithoutPairs(record), MarksFor(record, tips));
  writer.clearedAt.assign(record.nodes.size(), -1);
  writer.chainAt.assign(record.nodes.size(), -1);
  writer.chainEnd.assign(record.nodes.size(), -1);
  std::string newick;
  while (NextTree(it)) {
    ++writer.tree;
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
