// Sequence mutation along the genealogy.
#pragma once

#include <limits>

#include "../mathfuncs/random.hpp"
#include "../record/record.hpp"
#include "../state.hpp"

namespace coalweave {

// Draws a base from a cumulative row: the first j among 0..2 with u <= row[j], else 3.
// Inline and without branches (the index of the lowest set bit of the three tests, with bit 3
// always set): it runs once per site per branch, and the row it reads depends on the base at
// the site, which a branch predictor cannot guess.
inline int BaseFromUniform(double u, const double row[4]) {
  // A uniform of exactly 0 is raised to the smallest positive double, so that a base without
  // probability (an entry equal to the one before it, or 0 first) is never taken. At the other
  // end the uniform is held to the row's total: a row whose last base has no probability can
  // add up to a hair below 1, and a uniform of exactly 1 would then pick that base.
  // Written as comparisons, not fmax and fmin, which are library calls here; the result is the
  // same for every u in [0, 1] and every row (a row total that is not a number is ignored).
  double v = u > 0.0 ? u : std::numeric_limits<double>::denorm_min();
  if (row[3] < v) v = row[3];
  const unsigned tests = static_cast<unsigned>(v <= row[0]) |
                         static_cast<unsigned>(v <= row[1]) << 1 |
                         static_cast<unsigned>(v <= row[2]) << 2 | 8u;
  return __builtin_ctz(tests);
}

inline int SetBase(const double row[4]) { return BaseFromUniform(rndu(), row); }

// Fills numBases sites of `seq` from the equilibrium frequencies and terminates it with 0.
void RandomSequence(char *seq);
// Evolves `seq` in place along a branch of `length` expected substitutions per site (before
// site rates), under the current rate mode.
void MutateSequence(char *seq, double length);
// Returns the sequence buffer of `node` to the pool once the walk no longer reads it.
void DoneWith(Node *node);
// Empties `record` for the replicate whose root `root` holds its sequence, and adds the root
// (node 0) and its bases; `keepsFill` as in Record.
void StartWalkRecord(Record &record, Node *root, bool keepsFill);
// Numbers the next classic sample in walk order (its label: one more than the samples `record`
// lists as written) and lists it, node `id` of the record, as written.
void WriteSample(Node *sample, int id, Record &record);
// At the first node of a recombination pair to be reached, sets the node's kind to
// RecombinationReached and returns true: the walk waits there for the partner, which finishes the
// child.
bool ReachNode(Node *node);
// Walks the genealogy below the internal node `node`, giving every descendant its sequence;
// `counter` is the replicate's label counter for the serial sampler. Every node reached, its
// edges and the sites where its bases differ from its parent's go into `record`, where `node`
// already is as node `id` (the root: 0).
void Mutate(Node *node, int id, int *counter, Record &record);

}  // namespace coalweave
