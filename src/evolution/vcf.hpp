// The variable sites of a replicate as VCF 4.2: one haploid column per written sequence.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace coalweave {

// Name of the VCF file of replicate `r`: the --vcf prefix, r and ".vcf".
std::string VcfName(int r);
// Writes the header and one line per site at which `bases` (one string of letters per written
// sequence, in file order) differ. REF is the root's letter at the site, ALT the other letters
// present in order of first appearance, and each sequence's column its allele index.
void WriteVcf(std::FILE *out, const std::string &root, const std::vector<std::string> &labels,
              const std::vector<std::string> &bases);
// Writes the VCF file of the current replicate from the written sequences.
void WriteReplicateVcf();

}  // namespace coalweave
