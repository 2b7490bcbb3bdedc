// Sequence mutation along the genealogy.
#pragma once

#include "../mathfuncs/random.hpp"
#include "../state.hpp"

namespace coalweave {

// Draws a base from a cumulative row: the first j among 0..2 with u <= row[j], else 3.
// Inline: it runs once per site per branch.
inline int SetBase(const double row[4]) {
  const double u = rndu();
  if (u <= row[0]) return 0;
  if (u <= row[1]) return 1;
  if (u <= row[2]) return 2;
  return 3;
}

// Fills numBases sites of `seq` from the equilibrium frequencies and terminates it with 0.
void RandomSequence(char *seq);
// Evolves `seq` in place along a branch of `length` expected substitutions per site (before
// site rates), under the current rate mode.
void MutateSequence(char *seq, double length);
// Walks the genealogy below the internal node `node`, giving every descendant its sequence;
// `counter` is the replicate's label counter for the serial sampler.
void Mutate(Node *node, int *counter);

}  // namespace coalweave
