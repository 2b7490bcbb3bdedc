/*
 * Writes the sites at which a replicate's sequences differ as VCF text. WriteVcf takes the
 * sequences as strings of letters, while WriteRecordVcf gets the bases site by site from the
 * record; both write the header first and then pass each variable site to WriteVcfSite. Columns
 * follow the order of the labels, so labels and bases must be given in the same order.
 */
#include "vcf.hpp"

#include "../base/fatal.hpp"
#include "../record/rows.hpp"
#include "../state.hpp"
#include "output.hpp"

namespace coalweave {

std::string VcfName(int r) { return vcfPrefix + std::to_string(r) + ".vcf"; }

void WriteVcfHeader(std::FILE *out, int length, const std::vector<std::string> &labels) {
  std::string text;
  char buf[128];
  std::snprintf(buf, sizeof buf, "##source=%s %.2f\n", kProgramName, kVersion);
  text = "##fileformat=VCFv4.2\n";
  text += buf;
  text += "##contig=<ID=1,length=" + std::to_string(length) + ">\n";
  text += "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n";
  text += "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO";
  // The FORMAT column comes only with sample columns after it.
  if (!labels.empty()) text += "\tFORMAT";
  for (const std::string &label : labels) text += '\t' + label;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), out);
}

// The allele string doubles as the index table. With REF A and letters AGTG it grows to AGT,
// giving ALT G,T and the genotypes 0, 1, 2, 1.
void WriteVcfSite(std::FILE *out, int position, char ref, const std::string &letters) {
  // Static so that their storage is reused from site to site; concurrent calls would therefore
  // share them.
  static std::string text, alleles;  // REF first, then ALT in order of first appearance
  alleles.assign(1, ref);
  // VCF positions count from 1, the caller's from 0.
  text = "1\t" + std::to_string(position + 1) + "\t.\t" + ref + '\t';
  std::string genotypes;
  for (const char letter : letters) {
    std::size_t index = alleles.find(letter);
    if (index == std::string::npos) {
      index = alleles.size();
      alleles += letter;
    }
    genotypes += '\t';
    // One digit per index holds for up to ten alleles.
    genotypes += static_cast<char>('0' + index);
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

void WriteVcf(std::FILE *out, const std::string &root, const std::vector<std::string> &labels,
              const std::vector<std::string> &bases) {
  WriteVcfHeader(out, static_cast<int>(root.size()), labels);
  std::string letters;
  for (std::size_t site = 0; site < root.size(); ++site) {
    letters.clear();
    for (const std::string &seq : bases) letters += seq[site];
    // The columns are compared with each other, not with the root: a site where all carry the same
    // letter is left out even if REF differs. With no sequences nothing varies, so a header
    // without FORMAT is never followed by site lines.
    bool variable = false;
    for (std::size_t i = 1; i < letters.size() && !variable; ++i) {
      variable = letters[i] != letters[0];
    }
    if (variable) WriteVcfSite(out, static_cast<int>(site), root[site], letters);
  }
}

void WriteRecordVcf(std::FILE *out, const Record &record) {
  std::vector<std::string> labels;
  for (int id : record.written) labels.push_back(record.nodes[static_cast<std::size_t>(id)].label);
  WriteVcfHeader(out, record.length, labels);
  std::string letters;
  ForEachChangedSite(record, [&](int site, const std::vector<char> &bases) {
    if (!IsVariable(bases)) return;
    // BasesToLetters writes into the string's own storage, so it needs its full size, one letter
    // per written sequence, beforehand.
    letters.resize(bases.size());
    BasesToLetters(bases.data(), static_cast<int>(bases.size()), &letters[0]);
    char ref;
    BasesToLetters(&record.root[static_cast<std::size_t>(site)], 1, &ref);
    WriteVcfSite(out, site, ref, letters);
  });
}

void WriteReplicateVcf(const Record &record) {
  const std::string name = VcfName(repNo);
  std::FILE *out = OpenOutput(name);
  if (out == nullptr) Fatal("Error opening file: '%s'\n", name.c_str());
  WriteRecordVcf(out, record);
  CloseOutput(out, name);
}

}  // namespace coalweave
