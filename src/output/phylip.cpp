/*
 * Writes the counts, then one record per sample from a reused buffer; the blank added after the
 * label is all that separates it from the row.
 */
#include "phylip.hpp"

namespace coalweave {

std::string PhylipName(const std::string &prefix, int r) {
  return prefix + std::to_string(r) + ".phy";
}

void WritePhylip(std::FILE *out, const SampleRows &rows) {
  std::fprintf(out, "%zu %d\n", rows.labels.size(), rows.numSites);
  std::string row;
  std::string text;
  for (std::size_t s = 0; s < rows.labels.size(); ++s) {
    rows.row(static_cast<int>(s), &row);
    text = rows.labels[s];
    text += ' ';
    text += row;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), out);
  }
}

}  // namespace coalweave
