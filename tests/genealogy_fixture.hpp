// Small genealogies built by hand for the slim tree and tree writer tests.
#pragma once

#include <cstdio>
#include <deque>
#include <string>

#include "state.hpp"

namespace fixture {

// Owns the nodes of one hand-built genealogy. Internal nodes carry the marks the mutation walk
// leaves (slimChild1 and slimChild2 pointing to the node itself).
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
    n.slimChild1 = n.slimChild2 = &n;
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
      n->slimChild1 = n->slimChild2 = n;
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
