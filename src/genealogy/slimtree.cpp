#include "slimtree.hpp"

#include "labels.hpp"

namespace coalweave {

std::vector<Node *> OUTStorage;
int slimNodes = 0;
int slimIDs = 0;

void ResetSlimTree() {
  OUTStorage.clear();
  slimNodes = 0;
  slimIDs = 0;
}

static void Retain(Node *node) {
  if (ClassicBC == 0) {
    OUTStorage.push_back(node);
    slimNodes = static_cast<int>(OUTStorage.size());
    ReID(node, slimIDs);
    ++slimIDs;
  } else if (node->period == 0) {
    // Classic samples keep the labels the sequence block gave them.
    ReID(node, slimIDs);
    ++slimIDs;
  }
}

Node *BuildSlimTree(Node *node) {
  node->slimChild1 = nullptr;
  node->slimChild2 = nullptr;
  switch (node->type) {
    case NodeKind::Recombination:
    case NodeKind::RecombinationReached: {
      // The subtree below a pair is built once, from whichever node of the pair comes first; a
      // partner whose slimChild1 is still itself has not been rebuilt.
      Node *partner = node->desc2;
      if (partner->slimChild1 == partner) {
        node->slimChild1 = BuildSlimTree(node->desc1);
      } else {
        node->slimChild1 = partner->slimChild1;
      }
      break;
    }
    case NodeKind::Coalescence:
      // Fetched now, the second descendant is at hand once the first one's subtree is done; the
      // labels, which Retain writes, lie on another cache line than the links.
      __builtin_prefetch(&node->desc1->name);
      __builtin_prefetch(node->desc2);
      __builtin_prefetch(&node->desc2->name);
      node->slimChild1 = BuildSlimTree(node->desc1);
      node->slimChild2 = BuildSlimTree(node->desc2);
      if (node->slimChild1 == nullptr) {
        node->slimChild1 = node->slimChild2;
        node->slimChild2 = nullptr;
      }
      // A node left with one retained child keeps it as it is: taking over that child's children
      // would show two lineages meeting at this node's older age.
      break;
    default:
      break;
  }
  if (node->sampled != 1) {
    switch (node->type) {
      case NodeKind::Recombination:
      case NodeKind::RecombinationReached:
        if (node->slimChild1 == nullptr) return nullptr;
        break;
      case NodeKind::Coalescence:
        if (node->slimChild2 == nullptr) return node->slimChild1;  // passed over
        break;
      default:
        return nullptr;
    }
  }
  Retain(node);
  return node;
}

void FixSlimAncestors(Node *node) {
  switch (node->type) {
    case NodeKind::Recombination:
    case NodeKind::RecombinationReached: {
      Node *child = node->slimChild1;
      if (child == nullptr) return;
      // The common descendant is visited once, through the node that carries the breakpoint.
      if (node->breakpoint != -1) {
        child->ancestor1 = node;
        FixSlimAncestors(child);
      } else {
        child->ancestor2 = node;
      }
      break;
    }
    case NodeKind::Coalescence:
      if (node->slimChild2 != nullptr) __builtin_prefetch(node->slimChild2);
      if (node->slimChild1 != nullptr) {
        node->slimChild1->ancestor1 = node;
        FixSlimAncestors(node->slimChild1);
      }
      if (node->slimChild2 != nullptr) {
        node->slimChild2->ancestor1 = node;
        FixSlimAncestors(node->slimChild2);
      }
      break;
    default:
      break;
  }
}

}  // namespace coalweave
