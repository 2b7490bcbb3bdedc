// A record's trees cut down to what the bases of the written nodes depend on: the sites that
// hold a mutation, and on each such site's tree the written nodes and the nodes where two or
// more lines to written nodes meet. A chain of nodes with one child there (most of a recombining
// record's nodes at any site) becomes a single edge, and each mutation moves down to the node of
// the reduced tree below it, so that the changes handed down the reduced trees are those of the
// record's trees at a small share of the nodes.
#pragma once

#include <cstddef>
#include <vector>

#include "record.hpp"

namespace coalweave {

struct ReducedTrees {
  // The sites that hold a mutation, in order: site k of the reduced tables is sites[k].
  std::vector<int> sites;
  // The reduced nodes are numbered 0 to nodes - 1 in the order of their ids in the record, so
  // that a parent still comes before its children.
  std::size_t nodes = 0;
  // Listed by child, each child's by left end; every parent's number is below its child's.
  std::vector<RecordEdge> edges;
  // The mutations that reach a written node, in the order of the record, each on the reduced
  // node below it on its site's tree. Such a mutation acts at its site whether or not an edge
  // leads up from its node there (the node may be the top of the site's reduced tree).
  std::vector<RecordMutation> mutations;
  // The reduced numbers of the written nodes, in the written order.
  std::vector<int> written;
};

// Fills `reduced` from `record` and returns true when the record's edges allow it: listed by
// child, every parent's id below its child's, and no fill edges to read. Returns false
// otherwise (and `reduced` is then left in no particular state).
bool ReduceTrees(const Record &record, ReducedTrees &reduced);

}  // namespace coalweave
