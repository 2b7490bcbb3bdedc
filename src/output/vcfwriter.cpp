/*
 * Turns variable sites into VCF text and passes it in pieces to a callback, which decides where
 * the text goes. The header is the first piece and each site's line is one more. With ploidy 2,
 * PairSamples fixes the individuals once, and both the header names and the genotypes follow that
 * list, which keeps columns and names in step. AlleleCodes supplies the digits of the genotypes.
 */
#include "vcfwriter.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "../state.hpp"

namespace coalweave {

std::vector<Individual> PairSamples(const VariableSites &sites) {
  std::vector<Individual> individuals;
  for (const std::vector<int> &group : sites.exchangeable) {
    const std::size_t half = group.size() / 2;
    for (std::size_t j = 0; j < half; ++j) {
      Individual one;
      one.first = group[j];
      // In a group 4, 5, 6, 7 the half is 2, giving the pairs 4 with 6 and 5 with 7. With an odd
      // size the last member would stay unpaired.
      one.second = group[j + half];
      one.name = sites.labels[static_cast<std::size_t>(one.first)] + "+" +
                 sites.labels[static_cast<std::size_t>(one.second)];
      individuals.push_back(one);
    }
  }
  return individuals;
}

std::string VcfName(const std::string &prefix, int r, bool compressed) {
  return prefix + std::to_string(r) + (compressed ? ".vcf.gz" : ".vcf");
}

bool ValidChromName(const std::string &name) {
  // The contig names that VCF allows: letters, digits and !#$%&+./:;?@^_|~- throughout, and
  // '*' and '=' after the first character.
  const auto allowed = [](char c, bool leading) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) return true;
    if (std::strchr("!#$%&+./:;?@^_|~-", c) != nullptr) return true;
    return !leading && (c == '*' || c == '=');
  };
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The zero byte is refused here because strchr also matches the terminator of its list and
    // would accept it.
    if (name[i] == '\0' || !allowed(name[i], i == 0)) return false;
  }
  return true;
}

void WriteVcf(const VariableSites &sites, const VcfOptions &options,
              const std::function<void(const std::string &text)> &put) {
  const std::vector<Individual> individuals =
      options.ploidy == 2 ? PairSamples(sites) : std::vector<Individual>();
  char buf[128];
  std::snprintf(buf, sizeof buf, "##source=%s %.2f\n", kProgramName, kVersion);
  std::string text = "##fileformat=VCFv4.2\n";
  text += buf;
  text += "##contig=<ID=" + options.chrom + ",length=" + std::to_string(sites.numSites) + ">\n";
  text += "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n";
  text += "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO";
  std::vector<std::string> columns;
  if (options.ploidy == 2) {
    for (const Individual &one : individuals) columns.push_back(one.name);
  } else {
    columns = sites.labels;
  }
  // The FORMAT column comes only with sample columns after it.
  if (!columns.empty()) text += "\tFORMAT";
  for (const std::string &column : columns) text += '\t' + column;
  text += '\n';
  put(text);

  // Each line is built in one buffer: the fixed columns, then two bytes per haploid column or
  // four per individual, written in place.
  std::string codes, alt;
  // Room for any 32-bit int: at most ten digits, a sign and the terminator.
  char position[16];
  for (std::size_t k = 0; k < sites.positions.size(); ++k) {
    AlleleCodes(sites.ref[k], sites.bases[k], &codes, &alt);
    text.assign(options.chrom);
    text += '\t';
    const int digits = std::snprintf(position, sizeof position, "%d", sites.positions[k]);
    text.append(position, static_cast<std::size_t>(digits));
    text += "\t.\t";
    text += sites.ref[k];
    text += '\t';
    // ALT follows the order in which AlleleCodes numbered the bases, so digit 1 means the first
    // letter listed, digit 2 the second.
    for (std::size_t a = 0; a < alt.size(); ++a) {
      if (a > 0) text += ',';
      text += alt[a];
    }
    text += "\t.\tPASS\t.\tGT";
    const std::size_t fixed = text.size();
    if (options.ploidy == 2) {
      // The buffer gets its final size before the pointer is taken, since a later resize could
      // move the text. Each individual fills exactly four bytes: tab, digit, bar, digit.
      text.resize(fixed + 4 * individuals.size());
      char *out = &text[fixed];
      for (const Individual &one : individuals) {
        out[0] = '\t';
        out[1] = codes[static_cast<std::size_t>(one.first)];
        out[2] = '|';
        out[3] = codes[static_cast<std::size_t>(one.second)];
        out += 4;
      }
    } else {
      // Two bytes per sample here, a tab and the digit; AlleleCodes returns one digit for each
      // letter of the column.
      text.resize(fixed + 2 * codes.size());
      char *out = &text[fixed];
      for (char code : codes) {
        out[0] = '\t';
        out[1] = code;
        out += 2;
      }
    }
    text += '\n';
    put(text);
  }
}

}  // namespace coalweave
