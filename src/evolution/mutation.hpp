// Sequence mutation along the genealogy.
#pragma once

#include "../state.hpp"

namespace coalweave {

// Draws a base from a cumulative row.
int SetBase(const double row[4]);
void RandomSequence(char *seq);
void MutateSequence(char *seq, double length);
void Mutate(Node *node, int *counter);

}  // namespace coalweave
