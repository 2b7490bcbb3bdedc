#include "reference_trees.hpp"

#include <array>
#include <functional>
#include <queue>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/fatal.hpp"
#include "genealogy/labels.hpp"
#include "genealogy/treewriter.hpp"

namespace reference {

using namespace coalweave;

namespace {

// Children in the genealogy: a recombination node's desc2 is its partner, not a child.
int Children(const Node *node, Node *children[2]) {
  if (node->type == NodeKind::Coalescence) {
    int count = 0;
    if (node->desc1 != nullptr) children[count++] = node->desc1;
    if (node->desc2 != nullptr) children[count++] = node->desc2;
    return count;
  }
  if (IsRecombination(*node) && node->desc1 != nullptr) {
    children[0] = node->desc1;
    return 1;
  }
  return 0;
}

// The genealogy below the root as one walk down finds it: every node once, with the node it
// was first reached from, the indices of its children (-1 past the last), and the breakpoints of
// the recombination pairs met on the way.
struct Genealogy {
  std::unordered_map<const Node *, int> index;
  std::vector<Node *> nodes;
  std::vector<Node *> parent;
  std::vector<std::array<int, 2>> children;
  std::set<int> breakpoints;
  // Per-site marks: `stamp` says which site's walk reached a node, `up` the node it went to.
  std::vector<int> stamp;
  std::vector<Node *> up;
  std::vector<char> tip;

  explicit Genealogy(Node *root) {
    std::vector<int> stack{0};
    Add(root, nullptr);
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      Node *node = nodes[static_cast<std::size_t>(i)];
      if (IsRecombination(*node)) {
        const int bp = node->breakpoint >= 0 || node->desc2 == nullptr ? node->breakpoint
                                                                       : node->desc2->breakpoint;
        if (bp > 0 && bp < params.numBases) breakpoints.insert(bp);
      }
      Node *below[2];
      const int count = Children(node, below);
      for (int c = 0; c < count; ++c) {
        if (Add(below[c], node)) stack.push_back(static_cast<int>(nodes.size()) - 1);
        children[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] = IndexOf(below[c]);
      }
    }
    stamp.assign(nodes.size(), -1);
    up.assign(nodes.size(), nullptr);
    tip.assign(nodes.size(), 0);
  }

  bool Add(Node *node, Node *from) {
    if (!index.emplace(node, static_cast<int>(nodes.size())).second) return false;
    nodes.push_back(node);
    parent.push_back(from);
    children.push_back({-1, -1});
    return true;
  }

  int IndexOf(const Node *node) const {
    const auto found = index.find(node);
    return found == index.end() ? -1 : found->second;
  }

  // The index of the parent of the node with index i on the lineage of `site`, or -1: below a
  // recombination pair the lineage goes through the node that carries the site.
  int Up(int i, int site) const {
    Node *p = parent[static_cast<std::size_t>(i)];
    if (p != nullptr && IsRecombination(*p) && !IsAncestral(*p, site)) {
      p = p->desc2 != nullptr && IsAncestral(*p->desc2, site) ? p->desc2 : nullptr;
    }
    return p == nullptr ? -1 : IndexOf(p);
  }

  // Follows the lineages of the tips upward at `site`, youngest first, until they have all met;
  // returns the meeting point. A lineage that reaches a node already passed joins there.
  // Lineages that meet at one moment leave nodes of equal age: of those, the one found later on
  // the walk down goes first, since a node is found after the parent it was reached from (a head
  // is the pair of its age and minus its index).
  Node *Meet(const std::vector<int> &tips, int site, int mark) {
    using Head = std::pair<double, int>;
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    int active = 0;
    Node *meeting = nodes[static_cast<std::size_t>(tips[0])];
    for (int t : tips) {
      const std::size_t i = static_cast<std::size_t>(t);
      if (stamp[i] == mark) continue;  // the same tip twice
      stamp[i] = mark;
      up[i] = nullptr;
      heads.emplace(nodes[i]->time, -t);
      ++active;
    }
    while (active > 1) {
      const int i = -heads.top().second;
      heads.pop();
      const int j = Up(i, site);
      if (j < 0) Fatal("The lineages of site %d never meet in the genealogy\n", site + 1);
      Node *p = nodes[static_cast<std::size_t>(j)];
      up[static_cast<std::size_t>(i)] = p;
      if (stamp[static_cast<std::size_t>(j)] == mark) {
        --active;
        meeting = p;
      } else {
        stamp[static_cast<std::size_t>(j)] = mark;
        up[static_cast<std::size_t>(j)] = nullptr;
        heads.emplace(p->time, -j);
      }
    }
    return meeting;
  }

  // Appends the subtree of the node with index i at the site walked with `mark`, passing over
  // nodes with one lineage below them; `above` is the age the branch is measured from (negative:
  // the root).
  void Append(std::string &text, int i, int mark, double above) {
    int below[2];
    int count;
    while (true) {
      count = 0;
      if (tip[static_cast<std::size_t>(i)]) break;
      for (const int j : children[static_cast<std::size_t>(i)]) {
        if (j < 0) break;
        const std::size_t k = static_cast<std::size_t>(j);
        if (stamp[k] == mark && up[k] == nodes[static_cast<std::size_t>(i)]) below[count++] = j;
      }
      if (count != 1) break;
      i = below[0];
    }
    const Node *node = nodes[static_cast<std::size_t>(i)];
    if (count == 0) {
      text += node->name;
    } else {
      text += '(';
      Append(text, below[0], mark, node->time);
      for (int c = 1; c < count; ++c) {
        text += ',';
        Append(text, below[c], mark, node->time);
      }
      text += ')';
    }
    if (above >= 0) {
      // A length of exactly 0 (lineages that met at one moment) is written as the tree file
      // writes it.
      const double length = above - node->time;
      text += ':';
      if (length == 0.0) {
        text += '0';
      } else {
        AppendFixed(text, length);
      }
    }
  }
};

}  // namespace

std::vector<Node *> SampleNodesBelow(Node *root) {
  Genealogy genealogy(root);
  std::vector<Node *> samples;
  for (Node *node : genealogy.nodes) {
    if (node->type == NodeKind::Sample) samples.push_back(node);
  }
  return samples;
}

std::vector<MarginalTree> MarginalTrees(Node *root, const std::vector<Node *> &tips) {
  std::vector<MarginalTree> trees;
  if (tips.empty() || params.numBases <= 0) return trees;
  Genealogy genealogy(root);
  std::vector<int> tipIndex;
  for (const Node *node : tips) {
    const int i = genealogy.IndexOf(node);
    if (i < 0)
      Fatal("A written sequence is missing from the genealogy: '%s'\n", node->name.c_str());
    tipIndex.push_back(i);
    genealogy.tip[static_cast<std::size_t>(i)] = 1;
  }
  std::vector<int> starts{0};
  starts.insert(starts.end(), genealogy.breakpoints.begin(), genealogy.breakpoints.end());
  starts.push_back(params.numBases);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const int site = starts[k];
    const int mark = static_cast<int>(k);
    Node *top = genealogy.Meet(tipIndex, site, mark);
    std::string newick;
    genealogy.Append(newick, genealogy.IndexOf(top), mark, -1.0);
    const int sites = starts[k + 1] - site;
    if (!trees.empty() && trees.back().newick == newick) {
      trees.back().sites += sites;
    } else {
      trees.push_back({sites, std::move(newick)});
    }
  }
  return trees;
}

}  // namespace reference
