// The variable sites of a replicate as VCF 4.2: one haploid column per written sequence.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../record/record.hpp"

namespace coalweave {

// Name of the VCF file of replicate `r`: the --vcf prefix, r and ".vcf".
std::string VcfName(int r);
// Writes the header of a file of `length` sites with one column per label.
void WriteVcfHeader(std::FILE *out, int length, const std::vector<std::string> &labels);
// Writes the line of the site at 0-based `position`: REF is `ref`, ALT the other letters of
// `letters` (one per column) in order of first appearance, and each column its allele index.
void WriteVcfSite(std::FILE *out, int position, char ref, const std::string &letters);
// Writes the header and one line per site at which `bases` (one string of letters per written
// sequence, in file order) differ; `root` holds the REF letters.
void WriteVcf(std::FILE *out, const std::string &root, const std::vector<std::string> &labels,
              const std::vector<std::string> &bases);
// The same for the written sequences of `record`, site by site off its trees.
void WriteRecordVcf(std::FILE *out, const Record &record);
// Writes the VCF file of the current replicate from its record.
void WriteReplicateVcf(const Record &record);

}  // namespace coalweave
