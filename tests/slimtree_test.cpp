#include "genealogy/slimtree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genealogy_fixture.hpp"

namespace coalweave {
namespace {

class SlimTree : public testing::Test {
 protected:
  void SetUp() override { ResetSlimTree(); }
  void TearDown() override {
    ResetSlimTree();
    ClassicBC = 1;
  }
  fixture::Genealogy g;
};

// Classic replicate, three samples, no recombination:
//
//   R (1.0)
//   +-- t1
//   +-- X (0.3)
//       +-- t2
//       +-- t3
TEST_F(SlimTree, ClassicKeepsEveryNodeAndLabelsOnlyInternalOnes) {
  ClassicBC = 1;
  Node *t1 = g.Tip(0, 1, 1, "001.1");
  Node *t2 = g.Tip(0, 1, 1, "001.2");
  Node *t3 = g.Tip(0, 1, 1, "001.3");
  Node *x = g.Coal(t2, t3, 0.3);
  Node *r = g.Coal(t1, x, 1.0);
  slimIDs = 3;  // samples written
  EXPECT_EQ(BuildSlimTree(r), r);
  EXPECT_EQ(x->name, "000.3");
  EXPECT_EQ(r->name, "000.4");
  EXPECT_EQ(t1->name, "001.1");
  EXPECT_EQ(t3->name, "001.3");
  EXPECT_EQ(slimIDs, 5);
  EXPECT_TRUE(OUTStorage.empty());
  EXPECT_EQ(slimNodes, 0);
  EXPECT_EQ(SerialOf(r).slimChild1, t1);
  EXPECT_EQ(SerialOf(r).slimChild2, x);
  EXPECT_EQ(SerialOf(t1).slimChild1, nullptr);

  SerialOf(r).ancestor1 = nullptr;
  FixSlimAncestors(r);
  EXPECT_EQ(SerialOf(t1).ancestor1, r);
  EXPECT_EQ(SerialOf(x).ancestor1, r);
  EXPECT_EQ(SerialOf(t2).ancestor1, x);
  EXPECT_EQ(SerialOf(t3).ancestor1, x);
  EXPECT_EQ(SerialOf(r).ancestor1, nullptr);  // the top's own links are left alone
}

// Serial replicate; only a and b are sampled:
//
//   R (2.0)
//   +-- X (1.0)
//   |   +-- a
//   |   +-- b
//   +-- C (1.5)
//       +-- u1
//       +-- u2
TEST_F(SlimTree, UnsampledRootWithOneRetainedSideIsPassedOver) {
  ClassicBC = 0;
  Node *a = g.Tip(0, 1, 0);
  Node *b = g.Tip(0, 1, 0);
  Node *x = g.Coal(a, b, 1.0, 0, 1);
  Node *c = g.Coal(g.Tip(0, 0, 0), g.Tip(0, 0, 0), 1.5, 0, 1);
  Node *r = g.Coal(x, c, 2.0, 0, 2);
  r->name = "unlabelled";
  EXPECT_EQ(BuildSlimTree(r), x);
  EXPECT_EQ(OUTStorage, (std::vector<Node *>{a, b, x}));
  EXPECT_EQ(slimNodes, 3);
  EXPECT_EQ(a->name, "000.0");
  EXPECT_EQ(b->name, "000.1");
  EXPECT_EQ(x->name, "001.2");
  EXPECT_EQ(r->name, "unlabelled");
  EXPECT_EQ(SerialOf(r).slimChild1, x);
  EXPECT_EQ(SerialOf(r).slimChild2, nullptr);
  EXPECT_EQ(SerialOf(c).slimChild1, nullptr);
  EXPECT_EQ(SerialOf(c).slimChild2, nullptr);
}

// Serial replicate; a, b and d are sampled. P has only Y as retained lineage below it:
//
//   R (3.0)
//   +-- P (2.0)
//   |   +-- Y (1.0)
//   |   |   +-- a
//   |   |   +-- b
//   |   +-- z
//   +-- d
TEST_F(SlimTree, NodeWithOneRetainedChildIsPassedOverNotSpliced) {
  ClassicBC = 0;
  Node *a = g.Tip(0, 1, 0);
  Node *b = g.Tip(0, 1, 0);
  Node *y = g.Coal(a, b, 1.0, 0, 1);
  Node *p = g.Coal(y, g.Tip(0, 0, 0), 2.0, 0, 2);
  Node *d = g.Tip(0, 1, 0);
  Node *r = g.Coal(p, d, 3.0, 0, 3);
  EXPECT_EQ(BuildSlimTree(r), r);
  // Y stays in the list at its own age, with its own children; the numbers have no gap.
  EXPECT_EQ(OUTStorage, (std::vector<Node *>{a, b, y, d, r}));
  EXPECT_EQ(SerialOf(y).slimChild1, a);
  EXPECT_EQ(SerialOf(y).slimChild2, b);
  EXPECT_EQ(SerialOf(r).slimChild1, y);
  EXPECT_EQ(SerialOf(r).slimChild2, d);
  EXPECT_EQ(y->name, "001.2");
  EXPECT_EQ(d->name, "000.3");
  EXPECT_EQ(r->name, "003.4");
  FixSlimAncestors(r);
  EXPECT_EQ(SerialOf(y).ancestor1, r);
}

// Serial replicate; S is a sampled internal node with one sampled tip below it:
//
//   R (2.0)
//   +-- S (1.0, sampled)
//   |   +-- a
//   |   +-- u
//   +-- c
TEST_F(SlimTree, SampledInternalNodeKeepsItsSingleChild) {
  ClassicBC = 0;
  Node *a = g.Tip(0, 1, 0);
  Node *s = g.Coal(a, g.Tip(0, 0, 0), 1.0, 1, 1);
  Node *c = g.Tip(0, 1, 0);
  Node *r = g.Coal(s, c, 2.0, 0, 2);
  EXPECT_EQ(BuildSlimTree(r), r);
  EXPECT_EQ(OUTStorage, (std::vector<Node *>{a, s, c, r}));
  EXPECT_EQ(SerialOf(s).slimChild1, a);
  EXPECT_EQ(SerialOf(s).slimChild2, nullptr);
  FixSlimAncestors(r);
  EXPECT_EQ(SerialOf(a).ancestor1, s);
  EXPECT_EQ(SerialOf(s).ancestor1, r);
}

// A node N (1.0) whose only retained lineage is its first or its second descendant, the sampled
// tip a; the other descendant is the unsampled tip u. The retained child always ends up as
// slimChild1: an unsampled N is passed over, a sampled N keeps a as its single child.
TEST_F(SlimTree, SingleRetainedChildOnEitherSide) {
  struct Case {
    int side;     // 1: a is desc1, 2: a is desc2
    int sampled;  // N itself
  };
  const Case cases[] = {{1, 0}, {2, 0}, {1, 1}, {2, 1}};
  ClassicBC = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE("side " + std::to_string(c.side) + ", sampled " + std::to_string(c.sampled));
    ResetSlimTree();
    Node *a = g.Tip(0, 1, 0);
    Node *u = g.Tip(0, 0, 0);
    Node *n = c.side == 1 ? g.Coal(a, u, 1.0, c.sampled, 1) : g.Coal(u, a, 1.0, c.sampled, 1);
    EXPECT_EQ(BuildSlimTree(n), c.sampled ? n : a);
    EXPECT_EQ(SerialOf(n).slimChild1, a);
    EXPECT_EQ(SerialOf(n).slimChild2, nullptr);
    const std::vector<Node *> listed =
        c.sampled ? std::vector<Node *>{a, n} : std::vector<Node *>{a};
    EXPECT_EQ(OUTStorage, listed);
  }
}

TEST_F(SlimTree, RecombinationPairSharesItsChild) {
  for (int classic : {1, 0}) {
    SCOPED_TRACE(classic ? "classic" : "serial");
    ResetSlimTree();
    ClassicBC = classic;
    fixture::PairGenealogy pg;
    slimIDs = classic ? 2 : 0;
    EXPECT_EQ(BuildSlimTree(pg.r), pg.r);
    EXPECT_EQ(SerialOf(pg.l).slimChild1, pg.t2);
    EXPECT_EQ(SerialOf(pg.rr).slimChild1, pg.t2);
    FixSlimAncestors(pg.r);
    EXPECT_EQ(SerialOf(pg.t2).ancestor1, pg.l);  // the node that carries the breakpoint
    EXPECT_EQ(SerialOf(pg.t2).ancestor2, pg.rr);
    EXPECT_EQ(SerialOf(pg.l).ancestor1, pg.c);
    EXPECT_EQ(SerialOf(pg.rr).ancestor1, pg.r);
    if (classic) {
      EXPECT_EQ(pg.l->name, "000.2");
      EXPECT_EQ(pg.c->name, "000.3");
      EXPECT_EQ(pg.rr->name, "000.4");
      EXPECT_EQ(pg.r->name, "000.5");
      EXPECT_EQ(pg.t2->name, "001.2");
    } else {
      // The shared child is built and listed once.
      EXPECT_EQ(OUTStorage, (std::vector<Node *>{pg.t2, pg.l, pg.t1, pg.c, pg.rr, pg.r}));
    }
  }
}

// Only a is sampled; the pair L / Rr stands above the unsampled tip u:
//
//   R (2.0)
//   +-- C (1.0)
//   |   +-- a
//   |   +-- L (0.5, breakpoint 3) --+
//   |                               +-- u
//   +-- Rr (0.5) -------------------+
TEST_F(SlimTree, RecombinationPairAboveNothingRetainedIsDropped) {
  ClassicBC = 0;
  Node *a = g.Tip(0, 1, 0);
  Node *u = g.Tip(0, 0, 0);
  Node *l, *rr;
  g.Pair(u, 0.5, 3, &l, &rr);
  Node *c = g.Coal(a, l, 1.0, 0, 1);
  Node *r = g.Coal(c, rr, 2.0, 0, 2);
  EXPECT_EQ(BuildSlimTree(r), a);
  EXPECT_EQ(OUTStorage, (std::vector<Node *>{a}));
  EXPECT_EQ(SerialOf(l).slimChild1, nullptr);
  EXPECT_EQ(SerialOf(rr).slimChild1, nullptr);
}

}  // namespace
}  // namespace coalweave
