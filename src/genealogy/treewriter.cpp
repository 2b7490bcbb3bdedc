#include "treewriter.hpp"

#include <cmath>
#include <string>

#include "labels.hpp"

namespace coalweave {

// The genealogy's root while a tree line is written: a node without a recorded ancestor is
// measured to it.
static Node *treeRoot = nullptr;

void AppendFixed(std::string &text, double value) {
  // A tree line's branch lengths lie in [0, 1]: below 1000 the value in millionths is exact to far
  // better than a millionth, so unless it lies within a millionth of a rounding tie its integer
  // rounding is the digits "%f" prints. Ties, and everything else, go to the library.
  if (value >= 0.0 && value < 1000.0) {
    const double millionths = value * 1e6;
    const double whole = std::floor(millionths);
    const double part = millionths - whole;
    if (std::fabs(part - 0.5) > 1e-6) {
      // At most 10^9 millionths: the whole units and the six decimals fit an int each.
      const int digits = static_cast<int>(whole) + (part > 0.5 ? 1 : 0);
      AppendDecimal(text, digits / 1000000);
      char decimals[7] = {'.'};
      int rest = digits % 1000000;
      for (int i = 6; i > 0; --i, rest /= 10) decimals[i] = static_cast<char>('0' + rest % 10);
      text.append(decimals, sizeof decimals);
      return;
    }
  }
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%f", value);
  if (n < static_cast<int>(sizeof buf)) {
    text.append(buf, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(&big[0], big.size(), "%f", value);
  big.resize(static_cast<std::size_t>(n));
  text += big;
}

static void AppendLabel(std::string &text, const Node *node) {
  if (node->sampled == 0) text += '~';
  text += node->name;
}

static void AppendBranch(std::string &text, const Node *node, const Node *parent, double scale) {
  double span = (parent != nullptr ? parent->time : node->time) - node->time;
  if (span < 0) std::fprintf(stderr, "negative branch length:%s\n", node->name.c_str());
  // A root of age 0 makes every branch 0; no division by zero.
  double x = scale == 0.0 ? 0.0 : span / scale;
  if (x == 0.0) {
    text += ":0";
  } else {
    text += ':';
    AppendFixed(text, x);
  }
}

// Writes `node` with its subtree and its branch measured to `parent`.
static void AppendNodeBelow(std::string &text, Node *node, const Node *parent, double scale) {
  // The first child's label lies on another cache line than its links: both are fetched at once.
  if (node->slimChild1 != nullptr) {
    __builtin_prefetch(node->slimChild1);
    __builtin_prefetch(&node->slimChild1->name);
  }
  if (node->slimChild1 == nullptr || node->breakpoint >= 0) {
    AppendLabel(text, node);
  } else {
    const bool sampled = node->sampled == 1;
    if (sampled) {
      text += '(';
      text += node->name;
      text += ":0,";
    }
    if (node->slimChild2 != nullptr || IsRecombination(*node)) {
      // Fetched now, the second child is at hand once the first one's subtree is written.
      if (node->slimChild2 != nullptr) {
        __builtin_prefetch(node->slimChild2);
        __builtin_prefetch(&node->slimChild2->name);
      }
      text += '(';
      AppendNode(text, node->slimChild1, scale);
      text += ',';
      if (IsRecombination(*node)) {
        const Node *partner = node->desc2;
        AppendLabel(text, partner);
        text += '#';
        AppendDecimal(text, partner->breakpoint);
        text += ":0";
      } else {
        AppendNode(text, node->slimChild2, scale);
      }
      text += ')';
      if (sampled) text += ":0)";
    } else {
      AppendNode(text, node->slimChild1, scale);
      text += ')';
    }
  }
  AppendBranch(text, node, parent, scale);
}

void AppendNode(std::string &text, Node *node, double scale) {
  AppendNodeBelow(text, node, node->ancestor1 != nullptr ? node->ancestor1 : treeRoot, scale);
}

void PrintNode(std::FILE *out, Node *node, double scale) {
  std::string text;
  AppendNode(text, node, scale);
  std::fputs(text.c_str(), out);
}

void PrintNetworkOrTree(std::FILE *out, Node *root, double scale) {
  Node *child1 = root->slimChild1;
  Node *child2 = root->slimChild2;
  if (child1 == nullptr && child2 == nullptr) return;
  treeRoot = root;
  std::string text;
  if (child1 != nullptr && child2 != nullptr) {
    text += '(';
    AppendNodeBelow(text, child1, root, scale);
    text += ',';
    AppendNodeBelow(text, child2, root, scale);
    text += ");\n";
  } else {
    // The root is not shown: its only retained child stands for the whole tree and is measured to
    // the root, whatever ancestor link an earlier replicate left on it (a node from the pool keeps
    // its old links, and the top of a slim tree gets none from FixSlimAncestors).
    AppendNodeBelow(text, child1 != nullptr ? child1 : child2, root, scale);
    text += ";\n";
  }
  std::fputs(text.c_str(), out);
  treeRoot = nullptr;
}

}  // namespace coalweave
