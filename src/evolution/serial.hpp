// Output of a serial replicate: FASTA, ancestry list, alignment and tree file.
#pragma once

#include <string>

namespace coalweave {

void SeqEvolveSSBC(const std::string &stem, const std::string &folder);

}  // namespace coalweave
