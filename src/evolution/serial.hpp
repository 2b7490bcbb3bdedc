// Output of a serial replicate: FASTA, ancestry list, alignment and tree file.
#pragma once

#include <string>

namespace coalweave {

// Chooses the sampled sequences of the current replicate (from the present through
// NodesPerPeriod, or from intervals below StartAt), evolves the sequences down the genealogy,
// builds the slim tree and writes the replicate's four files. `stem` and `folder` are the
// output name up to its first '.' and its directory part; both are unused without an output
// name.
void SeqEvolveSSBC(const std::string &stem, const std::string &folder);

}  // namespace coalweave
