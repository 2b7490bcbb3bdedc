// The written samples of a replicate as FASTA (--fasta PREFIX): a line `>label`, then the row.
#pragma once

#include <cstdio>
#include <string>

#include "sitedata.hpp"

namespace coalweave {

// Name of the FASTA file of replicate `r`: PREFIX<r>.fasta.
std::string FastaName(const std::string &prefix, int r);
// Writes every sample of `rows` in order, its whole row on one line.
void WriteFasta(std::FILE *out, const SampleRows &rows);

}  // namespace coalweave
