// Small genealogies built by hand for the slim tree and tree writer tests.
#pragma once

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "record/record.hpp"
#include "state.hpp"

namespace fixture {

// Owns the nodes of one hand-built genealogy.
struct Genealogy {
  std::deque<coalweave::Node> nodes;

  coalweave::Node *Tip(double time, int sampled, int period, const char *name = "") {
    coalweave::Node &n = nodes.emplace_back();
    n.type = coalweave::NodeKind::Sample;
    n.time = time;
    n.sampled = sampled;
    n.period = period;
    n.name = name;
    return &n;
  }
  coalweave::Node *Coal(coalweave::Node *a, coalweave::Node *b, double time, int sampled = 0,
                        int period = 0) {
    coalweave::Node &n = nodes.emplace_back();
    n.type = coalweave::NodeKind::Coalescence;
    n.desc1 = a;
    n.desc2 = b;
    n.time = time;
    n.sampled = sampled;
    n.period = period;
    return &n;
  }
  // A recombination pair above `child`: the first node carries the sites before `bp`. The walk
  // marks the pair's first-reached node as RecombinationReached; `leftReachedFirst` says which one
  // that was.
  void Pair(coalweave::Node *child, double time, int bp, coalweave::Node **left,
            coalweave::Node **right, bool leftReachedFirst = true) {
    coalweave::Node &l = nodes.emplace_back();
    coalweave::Node &r = nodes.emplace_back();
    for (coalweave::Node *n : {&l, &r}) {
      n->desc1 = child;
      n->time = time;
    }
    l.desc2 = &r;
    r.desc2 = &l;
    l.breakpoint = bp;
    r.breakpoint = -1;
    l.type = leftReachedFirst ? coalweave::NodeKind::RecombinationReached
                              : coalweave::NodeKind::Recombination;
    r.type = leftReachedFirst ? coalweave::NodeKind::Recombination
                              : coalweave::NodeKind::RecombinationReached;
    *left = &l;
    *right = &r;
  }
};

// Two samples; a recombination pair L (breakpoint 5) / Rr above t2, both at 0.2:
//
//   R (1.0)
//   +-- C (0.5)
//   |   +-- L (0.2, breakpoint 5) --+
//   |   +-- t1                      +-- t2
//   +-- Rr (0.2) -------------------+
//
// The walk reaches L first (RecombinationReached), Rr second.
struct PairGenealogy {
  Genealogy g;
  coalweave::Node *t1, *t2, *l, *rr, *c, *r;
  PairGenealogy() {
    t1 = g.Tip(0, 1, 1, "001.1");
    t2 = g.Tip(0, 1, 1, "001.2");
    g.Pair(t2, 0.2, 5, &l, &rr);
    c = g.Coal(l, t1, 0.5);
    r = g.Coal(c, rr, 1.0);
  }
};

// The record of a hand-built genealogy as the mutation walk would fill it (without mutations):
// nodes in walk order from `root`, a coalescence child's edge over its material (a fixture node
// without material stands for one that carries every site), a recombination child's edges over
// the materials of its pair, and its partner. Labels are the nodes' names; every sample is
// written.
inline coalweave::Record RecordOf(coalweave::Node *root) {
  using coalweave::Node;
  coalweave::Record record;
  coalweave::StartRecord(record, coalweave::params.numBases, false);
  record.root.assign(static_cast<std::size_t>(coalweave::params.numBases), 0);
  coalweave::Material all;
  coalweave::SetSites(&all, 0, coalweave::params.numBases);
  std::map<const Node *, int> id;
  auto add = [&](Node *node) {
    if (id.count(node) != 0) return false;
    id[node] = coalweave::AddRecordNode(record, node);
    return true;
  };
  std::vector<Node *> stack{root};
  add(root);
  while (!stack.empty()) {
    Node *node = stack.back();
    stack.pop_back();
    if (node->type == coalweave::NodeKind::Coalescence) {
      for (Node *d : {node->desc2, node->desc1}) {
        if (d == nullptr) continue;
        add(d);
        coalweave::AddRecordEdges(record, id[node], id[d],
                                  d->ancestral.empty() ? all : d->ancestral);
        stack.push_back(d);
      }
      if (node->desc1 != nullptr && node->desc2 != nullptr) {
        coalweave::SetRecordChildren(record, id[node], id[node->desc1], id[node->desc2]);
      }
    } else if (coalweave::IsRecombination(*node) && node->desc1 != nullptr) {
      Node *child = node->desc1;
      const bool fresh = add(child);
      record.nodes[static_cast<std::size_t>(id[node])].child1 = id[child];
      coalweave::AddRecordEdges(record, id[node], id[child], node->ancestral);
      if (fresh) stack.push_back(child);
    }
  }
  // The partners of the pairs, both of which the walk has reached by now.
  for (const auto &[node, nodeId] : id) {
    if (coalweave::IsRecombination(*node) && id.count(node->desc2) != 0) {
      record.nodes[static_cast<std::size_t>(nodeId)].partner = id[node->desc2];
    }
  }
  for (std::size_t i = 0; i < record.nodes.size(); ++i) {
    if (record.nodes[i].kind == coalweave::NodeKind::Sample) {
      record.nodes[i].written = true;
      record.written.push_back(static_cast<int>(i));
    }
  }
  coalweave::FinishRecord(record);
  return record;
}

// The id of `node` in a record made from its genealogy, or -1.
inline int IdOf(const coalweave::Record &record, const coalweave::Node *node) {
  for (std::size_t i = 0; i < record.source.size(); ++i) {
    if (record.source[i] == node) return static_cast<int>(i);
  }
  return -1;
}

// Runs `write` on a temporary file and returns what it wrote.
template <typename F>
std::string Written(F write) {
  std::FILE *f = std::tmpfile();
  write(f);
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

}  // namespace fixture
