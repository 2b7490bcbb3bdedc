// The outputs that flags ask for beyond the replicate files: the VCF file of each replicate
// (--vcf), the marginal trees of every replicate in one file (--trees) and the tables of each
// replicate (--tables).
#pragma once

#include "../record/record.hpp"

namespace coalweave {

// Writes what the flags ask for from the record of the current replicate. The trees file is
// created by the first replicate and written on by the next ones.
void WriteReplicateExtras(const Record &record);
// Closes the trees file at the end of the run.
void CloseExtraOutputs();

}  // namespace coalweave
