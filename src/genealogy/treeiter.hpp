// The marginal trees of a record, stretch by stretch from left to right: moving on to the next
// stretch removes the edges that end at its left end and inserts those that start there, so the
// cost follows the edges that change, not the size of the tree.
#pragma once

#include <cstdint>
#include <vector>

#include "../record/record.hpp"

namespace coalweave {

struct TreeIterator {
  const Record *record = nullptr;
  const std::vector<RecordEdge> *edges = nullptr;  // the edges read; they outlive the iteration
  const std::vector<RecordEdge> *extra = nullptr;  // fill edges read as well, or null
  int left = 0;                                    // the current stretch [left, right)
  int right = 0;
  // The tree of the stretch: -1 where there is none. Children are kept in a doubly linked list
  // per parent; a node's links lie together, as each change reads and writes several of them
  // and the nodes touched are far apart.
  struct Links {
    int parent = -1;
    int firstChild = -1;
    int lastChild = -1;
    int prevSib = -1;
    int nextSib = -1;
  };
  std::vector<Links> links;
  // When `withEdgeUp`: the edge that links each node to its parent (its number in `edges`, the
  // fill edges numbered on after them), -1 where there is none.
  bool withEdgeUp = false;
  std::vector<int> edgeUp;
  // Marked nodes below each node (the node itself included), kept up to date on every change
  // when there are marks (`counting`).
  bool counting = false;
  std::vector<char> marked;
  std::vector<int> markedBelow;
  // When `tracking`: set on every node whose subtree changed since it was last cleared (the node
  // above an edge that came or went, and all its ancestors), so that a reader can keep what it
  // read off an unchanged subtree. Without marks a node that is set has all its ancestors set,
  // so long as the reader clears whole trees.
  bool tracking = false;
  std::vector<char> changed;
  // The edges in the order they come in (by left end: parent and child) and go out (by right
  // end: the child, whose link up names the parent), read in order, never looked up: twelve bytes
  // an edge, where copies of the edges would take thirty-two. `ends` lists the sites where some
  // edge starts or ends, in order; inBefore[k] (outBefore[k]) counts the edges whose left (right)
  // end lies before ends[k], for k from 0 to the number of ends: a long sequence with few
  // breakpoints costs no table per site. With `withEdgeUp`, numbers[k] is the number of the edge
  // byLeft[k]. The next of each to insert and to remove, and the first end past the stretch.
  struct In {
    int parent;
    int child;
  };
  std::vector<In> byLeft;
  std::vector<int> byRight;
  std::vector<int> ends;
  std::vector<std::uint32_t> inBefore, outBefore, numbers;
  std::size_t nextIn = 0;
  std::size_t nextOut = 0;
  std::size_t nextEnd = 0;
};

// Readies `it` (with `tracking` and `withEdgeUp` as they are set) before the first stretch of
// `record`'s edges (and of the fill edges when `withFill`); `marks` (one per node, or empty for
// none) are the nodes that markedBelow counts. Every edge of a record leads down to a sample, so
// marks serve only a part of the samples.
void StartTrees(TreeIterator &it, const Record &record, bool withFill,
                const std::vector<char> &marks);
// The same over the edges `edges` between the record's nodes in place of the record's own; the
// iterator reads them until it is done, so they must outlive it.
void StartTreesOf(TreeIterator &it, const Record &record, const std::vector<RecordEdge> &edges,
                  const std::vector<char> &marks);
// Moves to the next stretch; false once past the last site.
bool NextTree(TreeIterator &it);
// The root of the tree that holds `node` at the current stretch.
int TreeRootOf(const TreeIterator &it, int node);
// Edge `i` in the numbering of the edges read: the edges, then the fill edges.
inline const RecordEdge &EdgeAt(const TreeIterator &it, std::size_t i) {
  const std::size_t own = it.edges->size();
  return i < own ? (*it.edges)[i] : (*it.extra)[i - own];
}
inline int Parent(const TreeIterator &it, int node) {
  return it.links[static_cast<std::size_t>(node)].parent;
}
inline int FirstChild(const TreeIterator &it, int node) {
  return it.links[static_cast<std::size_t>(node)].firstChild;
}
inline int NextSibling(const TreeIterator &it, int node) {
  return it.links[static_cast<std::size_t>(node)].nextSib;
}
// Whether a marked node lies below `node` (the node included); without marks, whether `node`
// is in the tree at all (every node of a record's tree has a sample below it).
inline bool MarkedBelow(const TreeIterator &it, int node) {
  return it.counting ? it.markedBelow[static_cast<std::size_t>(node)] > 0
                     : Parent(it, node) >= 0 || FirstChild(it, node) >= 0;
}
// The marks `StartTrees` needs for `nodes`: none when they are every sample node of `record`.
std::vector<char> MarksFor(const Record &record, const std::vector<int> &nodes);

}  // namespace coalweave
