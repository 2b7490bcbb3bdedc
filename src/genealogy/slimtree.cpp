#include "slimtree.hpp"

#include "labels.hpp"

namespace coalweave {

std::vector<Node *> OUTStorage;
int slimNodes = 0;
int slimIDs = 0;
// The build under way: a node that this build has not reached yet holds an older number.
static std::uint32_t slimBuild = 0;

void ResetSlimTree() {
  OUTStorage.clear();
  slimNodes = 0;
  slimIDs = 0;
  ++slimBuild;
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
  SerialOf(node).slimChild1 = nullptr;
  SerialOf(node).slimChild2 = nullptr;
  SerialOf(node).slimBuild = slimBuild;
  switch (node->type) {
    case NodeKind::Recombination:
    case NodeKind::RecombinationReached: {
      // The subtree below a pair is built once, from whichever node of the pair comes first.
      Node *partner = node->desc2;
      if (SerialOf(partner).slimBuild != slimBuild) {
        SerialOf(node).slimChild1 = BuildSlimTree(node->desc1);
      } else {
        SerialOf(node).slimChild1 = SerialOf(partner).slimChild1;
      }
      break;
    }
    case NodeKind::Coalescence:
      // Fetched now, the second descendant is at hand once the first one's subtree is done; the
      // labels, which Retain writes, lie on another cache line than the links.
      __builtin_prefetch(&node->desc1->name);
      __builtin_prefetch(node->desc2);
      __builtin_prefetch(&node->desc2->name);
      SerialOf(node).slimChild1 = BuildSlimTree(node->desc1);
      SerialOf(node).slimChild2 = BuildSlimTree(node->desc2);
      if (SerialOf(node).slimChild1 == nullptr) {
        SerialOf(node).slimChild1 = SerialOf(node).slimChild2;
        SerialOf(node).slimChild2 = nullptr;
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
        if (SerialOf(node).slimChild1 == nullptr) return nullptr;
        break;
      case NodeKind::Coalescence:
        if (SerialOf(node).slimChild2 == nullptr) return SerialOf(node).slimChild1;  // passed over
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
      Node *child = SerialOf(node).slimChild1;
      if (child == nullptr) return;
      // The common descendant is visited once, through the node that carries the breakpoint.
      if (node->breakpoint != -1) {
        SerialOf(child).ancestor1 = node;
        FixSlimAncestors(child);
      } else {
        SerialOf(child).ancestor2 = node;
      }
      break;
    }
    case NodeKind::Coalescence:
      if (SerialOf(node).slimChild2 != nullptr) __builtin_prefetch(SerialOf(node).slimChild2);
      if (SerialOf(node).slimChild1 != nullptr) {
        SerialOf(SerialOf(node).slimChild1).ancestor1 = node;
        FixSlimAncestors(SerialOf(node).slimChild1);
      }
      if (SerialOf(node).slimChild2 != nullptr) {
        SerialOf(SerialOf(node).slimChild2).ancestor1 = node;
        FixSlimAncestors(SerialOf(node).slimChild2);
      }
      break;
    default:
      break;
  }
}

}  // namespace coalweave
