#include "vcf.hpp"

#include "../base/fatal.hpp"
#include "../state.hpp"
#include "output.hpp"
#include "written.hpp"

namespace coalweave {

std::string VcfName(int r) { return vcfPrefix + std::to_string(r) + ".vcf"; }

void WriteVcf(std::FILE *out, const std::string &root, const std::vector<std::string> &labels,
              const std::vector<std::string> &bases) {
  std::string text;
  char buf[128];
  std::snprintf(buf, sizeof buf, "##source=%s %.2f\n", kProgramName, kVersion);
  text = "##fileformat=VCFv4.2\n";
  text += buf;
  text += "##contig=<ID=1,length=" + std::to_string(root.size()) + ">\n";
  text += "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n";
  text += "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO";
  // The FORMAT column comes only with sample columns after it.
  if (!labels.empty()) text += "\tFORMAT";
  for (const std::string &label : labels) text += '\t' + label;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), out);

  std::string alleles;  // REF first, then ALT in order of first appearance
  for (std::size_t site = 0; site < root.size(); ++site) {
    bool variable = false;
    for (std::size_t i = 1; i < bases.size() && !variable; ++i) {
      variable = bases[i][site] != bases[0][site];
    }
    if (!variable) continue;
    alleles.assign(1, root[site]);
    text = "1\t" + std::to_string(site + 1) + "\t.\t" + root[site] + '\t';
    std::string genotypes;
    for (const std::string &seq : bases) {
      std::size_t index = alleles.find(seq[site]);
      if (index == std::string::npos) {
        index = alleles.size();
        alleles += seq[site];
      }
      genotypes += '\t';
      genotypes += std::to_string(index);
    }
    for (std::size_t a = 1; a < alleles.size(); ++a) {
      if (a > 1) text += ',';
      text += alleles[a];
    }
    text += "\t.\tPASS\t.\tGT";
    text += genotypes;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), out);
  }
}

void WriteReplicateVcf() {
  const std::string name = VcfName(repNo);
  std::FILE *out = OpenOutput(name);
  if (out == nullptr) Fatal("Error opening file: '%s'\n", name.c_str());
  WriteVcf(out, written.root, written.labels, written.bases);
  CloseOutput(out, name);
}

}  // namespace coalweave
