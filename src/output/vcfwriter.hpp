// The variable sites of a replicate as VCF 4.2 (--vcf PREFIX): one haploid column per written
// sample, or (--vcf-ploidy 2) one column per individual of two exchangeable samples with the
// phased genotype a|b.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sitedata.hpp"

namespace coalweave {

struct VcfOptions {
  int ploidy = 1;           // 1 or 2
  std::string chrom = "1";  // the CHROM column and the ##contig ID
};

// One diploid individual: the samples (indices into the labels) of its two haplotypes.
struct Individual {
  int first = 0;
  int second = 0;
  std::string name;  // the two labels joined by '+'
};

// The individuals of --vcf-ploidy 2: in every group of exchangeable samples (of even size c,
// listed in the order of creation), sample j goes with sample j + c/2, j = 0 .. c/2 - 1; the
// individuals follow the groups and j. Neighbours in the written order are often sisters, whose
// pairing would make the individuals too homozygous.
std::vector<Individual> PairSamples(const VariableSites &sites);
// Name of the VCF file of replicate `r`: PREFIX<r>.vcf, or PREFIX<r>.vcf.gz when compressed.
std::string VcfName(const std::string &prefix, int r, bool compressed);
// True when `name` can stand as CHROM and contig ID: ASCII letters, digits and
// !#$%&+./:;?@^_|~- throughout, '*' and '=' after the first character, and not empty.
bool ValidChromName(const std::string &name);
// Hands the header and then one line per variable site to `put`. REF is the site's REF letter,
// ALT the other letters in order of first appearance, each column its allele index (AlleleCodes).
void WriteVcf(const VariableSites &sites, const VcfOptions &options,
              const std::function<void(const std::string &text)> &put);

}  // namespace coalweave
