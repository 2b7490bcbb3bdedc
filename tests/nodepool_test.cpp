#include "coalescent/nodepool.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "params/reader.hpp"
#include "state.hpp"

namespace coalweave {
namespace {

class NodePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetParams();
    ReleaseNodePool();
  }
  void TearDown() override { ReleaseNodePool(); }
};

void ExpectAllAncestral(const Node &node) {
  for (int s = 0; s < blockParams.numBases; ++s) ASSERT_TRUE(IsAncestral(node, s)) << "site " << s;
  EXPECT_EQ(node.firstSite, 0);
  EXPECT_EQ(node.lastSite, blockParams.numBases - 1);
}

TEST_F(NodePoolTest, ListBuiltNewestFirstIsCircularBothWays) {
  Node *a = FirstNodePop();
  EXPECT_EQ(a->next, a);
  EXPECT_EQ(a->prev, a);
  genealogy.first = a;
  Node *b = NodePop(genealogy.first);
  genealogy.first = b;
  Node *c = NodePop(genealogy.first);
  genealogy.first = c;
  const std::vector<Node *> forward = {c, b, a, c};
  Node *node = genealogy.first;
  for (Node *expected : forward) {
    EXPECT_EQ(node, expected);
    EXPECT_EQ(node->next->prev, node);
    node = node->next;
  }
  EXPECT_EQ(c->prev, a);
}

TEST_F(NodePoolTest, StackedNodesComeBackInReverseOrderFreshButOtherwiseUntouched) {
  blockParams.numBases = 70;  // a partial last word
  Node *nodes[3] = {FirstNodePop(), FirstNodePop(), FirstNodePop()};
  for (Node *node : nodes) {
    node->time = 3.5;
    node->type = NodeKind::Recombination;
    node->breakpoint = 12;
    node->ancestral.clear();
    node->firstSite = node->lastSite = -1;
    Stack(node);
  }
  const long allocated = NodesAllocated();
  for (int i = 2; i >= 0; --i) {
    Node *node = FirstNodePop();
    EXPECT_EQ(node, nodes[i]);
    ExpectAllAncestral(*node);
    ASSERT_EQ(node->ancestral.size(), 1u);
    EXPECT_EQ(node->ancestral[0].end, blockParams.numBases) << "no material past the last site";
    EXPECT_EQ(node->breakpoint, -1);
    EXPECT_EQ(node->time, 3.5);
    EXPECT_EQ(node->type, NodeKind::Recombination);
  }
  EXPECT_EQ(NodesAllocated(), allocated);
  FirstNodePop();  // the pool is empty now
  EXPECT_EQ(NodesAllocated(), allocated + 1);
}

TEST_F(NodePoolTest, RestackingReusesEveryNodeWithoutAllocating) {
  blockParams.numBases = 5;
  for (int i = 0; i < 10; ++i) FirstNodePop();
  RestackAllNodes();
  for (int i = 0; i < 10; ++i) ExpectAllAncestral(*FirstNodePop());
  EXPECT_EQ(NodesAllocated(), 10);
}

// Over several blocks: every node's material goes, in use or pooled, and a node taken again
// carries every site with the rest of it untouched. Within the room kept (100 nodes of at least
// one stretch each take more than 100 bytes) each node keeps its room; beyond it the room goes.
TEST_F(NodePoolTest, ReleasedMaterialIsMadeAnewWhenANodeIsTakenAgain) {
  blockParams.numBases = 40;
  for (const std::size_t keptBytes : {std::size_t{0}, std::size_t{100}, kKeptMaterialBytes}) {
    SCOPED_TRACE(keptBytes);
    const bool keepsRoom = keptBytes == kKeptMaterialBytes;
    ReleaseNodePool();
    std::vector<Node *> nodes;
    for (int i = 0; i < 100; ++i) {
      Node *node = FirstNodePop();
      SetSites(&node->ancestral, 3, 9);
      node->time = i;
      nodes.push_back(node);
    }
    Stack(nodes[0]);
    ReleaseNodeMaterial(keptBytes);
    for (const Node *node : nodes) {
      EXPECT_TRUE(node->ancestral.empty());
      EXPECT_EQ(node->ancestral.capacity() > 0, keepsRoom);
    }
    Node *again = FirstNodePop();
    EXPECT_EQ(again, nodes[0]);
    ExpectAllAncestral(*again);
    EXPECT_EQ(again->time, 0.0);
    EXPECT_EQ(NodesAllocated(), 100);
  }
}

// A node taken for an event carries no site and takes no room until the event sets its material;
// every other node carries every site. Both hold whether the node is fresh or comes back from the
// pool with its room and the fields of its last use.
TEST_F(NodePoolTest, EventNodesCarryNoSiteAndOthersEverySite) {
  blockParams.numBases = 40;
  struct Case {
    bool allSites;
    bool reused;
  };
  for (const Case c :
       {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
    SCOPED_TRACE(::testing::Message() << "allSites " << c.allSites << " reused " << c.reused);
    ReleaseNodePool();
    genealogy.first = FirstNodePop();
    if (c.reused) {
      Node *used = NodePop(genealogy.first);
      SetSites(&used->ancestral, 3, 9);
      used->firstSite = 3;
      used->lastSite = 8;
      used->breakpoint = 5;
      used->birthDeme = 2;
      used->ancestral.reserve(6);
      used->prev->next = used->next;
      used->next->prev = used->prev;
      Stack(used);
    }
    const long allocated = NodesAllocated();
    Node *node = NodePop(genealogy.first, c.allSites);
    EXPECT_EQ(NodesAllocated(), allocated + (c.reused ? 0 : 1));
    EXPECT_EQ(node->next, genealogy.first);
    EXPECT_EQ(genealogy.first->prev, node);
    EXPECT_EQ(node->breakpoint, -1);
    EXPECT_EQ(node->birthDeme, -1);
    if (c.allSites) {
      ExpectAllAncestral(*node);
    } else {
      EXPECT_TRUE(node->ancestral.empty());
      EXPECT_EQ(node->firstSite, -1);
      EXPECT_EQ(node->lastSite, -1);
      // A fresh node has no room to give back; a reused one keeps what it had.
      EXPECT_EQ(node->ancestral.capacity(), c.reused ? std::size_t{6} : std::size_t{0});
    }
  }
}

// A sequence buffer handed back is lent again as it is, to the next node that needs one; a node
// without one holds no storage, and a copied node gets bases of its own.
TEST_F(NodePoolTest, SequenceBuffersAreLentAgainAndCopiedNodesOwnTheirBases) {
  blockParams.numBases = 12;
  Node *a = FirstNodePop();
  Node *b = FirstNodePop();
  EXPECT_TRUE(b->sequence.empty());
  EXPECT_EQ(b->sequence.data(), nullptr);
  SequencePop(a);
  ASSERT_EQ(a->sequence.size(), 13u);
  a->sequence[0] = 3;
  const char *lent = a->sequence.data();
  Node copy = *a;
  copy.sequence[0] = 1;
  EXPECT_NE(copy.sequence.data(), lent);
  EXPECT_EQ(a->sequence[0], 3);
  const long allocated = SequencesAllocated();
  SequenceStack(a);
  EXPECT_TRUE(a->sequence.empty());
  SequencePop(b);
  EXPECT_EQ(b->sequence.data(), lent);
  EXPECT_EQ(SequencesAllocated(), allocated);
  SequencePop(a);
  EXPECT_EQ(SequencesAllocated(), allocated + 1);
  EXPECT_EQ(a->sequence.size(), 13u);
}

// Sequences are reached through handles into one table of buffers: a buffer keeps its place and
// its bases while the table grows under it, a moved sequence leaves none behind, and the handles
// of freed buffers serve the next ones, so the table holds as many as are lent at once.
TEST_F(NodePoolTest, SequenceHandlesKeepTheirBasesWhileTheTableGrows) {
  std::vector<NodeSequence> held(1);
  held[0].assign(5, 2);
  const char *first = held[0].data();
  for (int i = 1; i < 3000; ++i) {
    held.emplace_back();
    held.back().assign(3, static_cast<char>(i % 4));
  }
  EXPECT_EQ(held[0].data(), first);
  EXPECT_EQ(std::string(held[0].data(), 5), std::string(5, 2));
  EXPECT_EQ(held[2999][2], static_cast<char>(2999 % 4));

  NodeSequence moved(std::move(held[0]));
  EXPECT_TRUE(held[0].empty());
  EXPECT_EQ(held[0].data(), nullptr);
  EXPECT_EQ(moved.data(), first);
  NodeSequence copied;
  copied = moved;
  EXPECT_NE(copied.data(), moved.data());
  copied[0] = 1;
  EXPECT_EQ(moved[0], 2);
  copied = NodeSequence();
  EXPECT_EQ(copied.data(), nullptr);

  const std::size_t table = sequenceBuffers.buffers.size();
  for (NodeSequence &sequence : held) sequence.clear();
  for (int round = 0; round < 3; ++round) {
    for (NodeSequence &sequence : held) sequence.assign(2, 1);
    for (NodeSequence &sequence : held) sequence.clear();
  }
  EXPECT_EQ(sequenceBuffers.buffers.size(), table);
}

// A node's slot of labels is none whenever the pool hands it out, fresh or taken again.
TEST_F(NodePoolTest, NodesComeWithoutLabels) {
  blockParams.numBases = 10;
  Node *a = FirstNodePop();
  EXPECT_EQ(a->labelSlot, UINT32_MAX);
  a->labelSlot = 7;
  Stack(a);
  EXPECT_EQ(FirstNodePop(), a);
  EXPECT_EQ(a->labelSlot, UINT32_MAX);
}

// The record reserves its edges from this count: every node of every block is counted, each with
// the stretches of its material, and released material counts no more.
TEST_F(NodePoolTest, MaterialStretchesCountsEveryNodesStretchesOverTheBlocks) {
  blockParams.numBases = 40;
  std::size_t expected = 0;
  for (int i = 0; i < 300; ++i) {
    Node *node = FirstNodePop();
    node->ancestral.clear();
    for (int k = 0; k < i % 4; ++k) node->ancestral.push_back({10 * k, 10 * k + 5});
    expected += static_cast<std::size_t>(i % 4);
  }
  EXPECT_EQ(expected, 450u);
  EXPECT_EQ(MaterialStretches(), expected);
  ReleaseNodeMaterial();
  EXPECT_EQ(MaterialStretches(), 0u);
}

// A node handed back empties its material and keeps its room: with every node in the pool (as
// after a walk) the materials carry nothing, and the release looks only at their room, keeping
// it up to keptBytes (here 100 nodes of two stretches, 1600 bytes) and freeing it beyond. A node
// still in use is emptied by the release itself.
TEST_F(NodePoolTest, NodesHandedBackCarryNoSitesAndTheReleaseKeepsOrFreesTheirRoom) {
  blockParams.numBases = 40;
  struct Case {
    std::size_t keptBytes;
    bool inUse;  // one node not handed back
    bool keepsRoom;
  };
  const Case cases[] = {
      {kKeptMaterialBytes, false, true},
      {1600, false, true},
      {1599, false, false},
      {0, false, false},
      {kKeptMaterialBytes, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.keptBytes) + (c.inUse ? ", one in use" : ""));
    ReleaseNodePool();
    std::vector<Node *> nodes;
    for (int i = 0; i < 100; ++i) {
      nodes.push_back(FirstNodePop());
      nodes.back()->ancestral = {{1, 4}, {7, 9}};
    }
    for (std::size_t i = c.inUse ? 1 : 0; i < nodes.size(); ++i) {
      Stack(nodes[i]);
      EXPECT_TRUE(nodes[i]->ancestral.empty());
      EXPECT_EQ(nodes[i]->ancestral.capacity(), 2u);
    }
    EXPECT_EQ(MaterialStretches(), c.inUse ? 2u : 0u);
    ReleaseNodeMaterial(c.keptBytes);
    for (const Node *node : nodes) {
      EXPECT_TRUE(node->ancestral.empty());
      EXPECT_EQ(node->ancestral.capacity() > 0, c.keepsRoom);
    }
    if (c.inUse) Stack(nodes[0]);
    // Taken again, every node carries every site.
    for (int i = 0; i < 100; ++i) ExpectAllAncestral(*FirstNodePop());
    EXPECT_EQ(NodesAllocated(), 100);
  }
}

// Enough nodes to fill several of the pool's blocks: a node taken early must keep its address
// and contents while later ones are made, and restacking hands them out last made first.
TEST_F(NodePoolTest, NodesKeepTheirAddressesAcrossBlocksAndComeBackNewestFirst) {
  blockParams.numBases = 3;
  std::vector<Node *> nodes;
  for (int i = 0; i < 1000; ++i) {
    nodes.push_back(FirstNodePop());
    nodes.back()->time = i;
  }
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(nodes[i]->time, i) << "node " << i;
  RestackAllNodes();
  for (int i = 999; i >= 0; --i) ASSERT_EQ(FirstNodePop(), nodes[i]) << "node " << i;
  EXPECT_EQ(NodesAllocated(), 1000);
}

}  // namespace
}  // namespace coalweave
