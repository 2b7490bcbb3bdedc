/*
 * Assembles each FASTA record in a reused buffer and asks for one row at a time, so only a single
 * sample's letters are held here.
 */
#include "fasta.hpp"

namespace coalweave {

std::string FastaName(const std::string &prefix, int r) {
  return prefix + std::to_string(r) + ".fasta";
}

void WriteFasta(std::FILE *out, const SampleRows &rows) {
  std::string row;
  std::string text;
  for (std::size_t s = 0; s < rows.labels.size(); ++s) {
    rows.row(static_cast<int>(s), &row);
    text.assign(1, '>');
    text += rows.labels[s];
    text += '\n';
    text += row;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), out);
  }
}

}  // namespace coalweave
