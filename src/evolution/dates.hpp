// The dates of the written sequences (--dates PREFIX): one tab-separated file per replicate,
// a header and, per written sequence in file order, its label and minus its age in generations,
// so that later samples have larger dates, as tip-dating tools read them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../record/record.hpp"
#include "../state.hpp"

namespace coalweave {

// Name of the dates file of replicate `r`: the --dates prefix, r and ".tsv".
std::string DatesName(int r);
// Writes the header "name<TAB>date" and one line per node.
void WriteDates(std::FILE *out, const std::vector<Node *> &nodes);
// Writes the dates file of the current replicate from the written sequences of its record.
void WriteReplicateDates(const Record &record);

}  // namespace coalweave
