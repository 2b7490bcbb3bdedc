// The free pool of nodes, and the sequence buffers lent to them: both are taken and handed back,
// never given to the system.
#pragma once

#include "../state.hpp"

namespace coalweave {

// A fresh node forming a live list of its own.
Node *FirstNodePop();
// A fresh node inserted into the live list just before `at`, carrying every site; with
// `allSites` false it carries none, for an event that sets its material at once.
Node *NodePop(Node *at, bool allSites = true);
// Puts `node` back into the pool: its material is emptied (its room kept), the rest of the node is
// left as it is. The walks hand a node back once nothing reads its material any more.
void Stack(Node *node);
// Sequence buffers (numBases sites and a terminating 0) are lent to nodes while their sequence is
// in use: from the moment the mutation walk gives a node its sequence until nothing reads it any
// more. Building a genealogy needs none, and a replicate holds only the sequences of the walk's
// current path, of the pairs waiting for their second node and of the sequences it writes out,
// instead of one per node. Gives `node` a buffer if it has none (its contents are not set).
void SequencePop(Node *node);
// Takes the node's buffer back for the next node that needs one.
void SequenceStack(Node *node);
// Forgets the pool (nodes taken so far are not reused); used at start-up and by tests.
void EmptyNodePool();
// Number of nodes allocated so far.
long NodesAllocated();
// Number of stretches of material over the nodes allocated so far: about the number of edges
// that a walk over them records, one per stretch of a child's material. The nodes in the pool
// carry none.
std::size_t MaterialStretches();
// Number of sequence buffers allocated so far.
long SequencesAllocated();
// Makes room in the pool for every node allocated so far, before a walk hands them back one by
// one: the pool then grows once, to the size it needs, rather than to twice that.
void ReserveNodeStack();
// Hands every node allocated so far back to the pool (benchmarks and tests between replicates).
void RestackAllNodes();
// Frees every node and empties the pool: a clean start for tests.
void ReleaseNodePool();
// Empties the material (the sites it carried) of every node allocated so far: once a replicate's
// record is complete nothing reads it. With every node in the pool (after a walk) each material
// is empty already, and only the room is looked at. While the materials' room takes at most
// `keptBytes`, each node keeps it, so that the events of the next replicate (of a run of many small
// ones) take their materials without allocating; beyond that the room goes back to the heap, block
// by block in memory order, which the allocator frees much faster than in the order of a walk, and
// a node taken again gets its material anew.
constexpr std::size_t kKeptMaterialBytes = std::size_t{16} << 20;
void ReleaseNodeMaterial(std::size_t keptBytes = kKeptMaterialBytes);

}  // namespace coalweave
