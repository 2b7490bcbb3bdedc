// Hand-built genealogies for the tests of the serial selection and of the mutation walk: nodes
// live as long as the factory or the deque that holds them.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "state.hpp"

namespace coalweave {

class NodeFactory {
 public:
  Node *Sample(double age) {
    Node &n = nodes_.emplace_back();
    n.type = NodeKind::Sample;
    n.time = age;
    n.sampled = 1;
    return &n;
  }
  Node *Join(Node *a, Node *b, double age) {
    Node &n = nodes_.emplace_back();
    n.type = NodeKind::Coalescence;
    n.desc1 = a;
    n.desc2 = b;
    n.time = age;
    return &n;
  }
  // A recombination pair above `child`; the first node carries the breakpoint.
  std::pair<Node *, Node *> Split(Node *child, double age, int breakpoint) {
    Node &left = nodes_.emplace_back();
    Node &right = nodes_.emplace_back();
    left.type = right.type = NodeKind::Recombination;
    left.desc1 = right.desc1 = child;
    left.desc2 = &right;
    right.desc2 = &left;
    left.time = right.time = age;
    left.breakpoint = breakpoint;
    right.breakpoint = -1;
    return {&left, &right};
  }

 private:
  std::deque<Node> nodes_;
};

// Files the rows into NodesPerPeriod, with every node's period its row, as the coalescent
// events leave them; the root is the only node of the last row and becomes `first`.
inline void FileRows(std::vector<std::vector<Node *>> rows) {
  genealogy.NodesPerPeriod = std::move(rows);
  LastPeriod = static_cast<int>(genealogy.NodesPerPeriod.size()) - 1;
  for (int r = 0; r <= LastPeriod; ++r) {
    for (Node *n : genealogy.NodesPerPeriod[static_cast<std::size_t>(r)]) n->period = r;
  }
  genealogy.first = genealogy.NodesPerPeriod.back().front();
}

// A node as the engine leaves it for the mutation walk: arrays sized for numBases, every site
// ancestral, samples sampled in period 1, no slim-tree children.
inline Node *MakeWalkNode(std::deque<Node> &nodes, NodeKind type, double time,
                          Node *desc1 = nullptr, Node *desc2 = nullptr) {
  Node *node = &nodes.emplace_back();
  const std::size_t sites = static_cast<std::size_t>(params.numBases);
  SetSites(&node->ancestral, 0, params.numBases);
  node->firstSite = params.numBases > 0 ? 0 : -1;
  node->lastSite = params.numBases - 1;
  node->sequence.assign(sites + 1, 0);
  node->type = type;
  node->time = time;
  node->desc1 = desc1;
  node->desc2 = desc2;
  node->period = type == NodeKind::Sample ? 1 : 0;
  node->sampled = type == NodeKind::Sample ? 1 : 0;
  SerialOf(node).slimChild1 = SerialOf(node).slimChild2 = nullptr;
  return node;
}

}  // namespace coalweave
