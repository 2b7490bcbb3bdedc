/*
 * Renders a replicate's variable sites as one string, turning the column-wise site data into a row
 * of digits per sample.
 */
#include "msformat.hpp"

#include <cstdio>

namespace coalweave {

int MsDecimals(int numSites) {
  int digits = 1;
  // 1000 sites have 4 digits and so get 5 decimals, enough to keep positions 0.001 apart distinct
  // after rounding.
  for (int rest = numSites; rest >= 10; rest /= 10) ++digits;
  return digits + 1;
}

std::string MsPosition(int site, int numSites) {
  char buf[64];
  // Half a site is taken off so that positions stay strictly between 0 and 1: with 10 sites the
  // first is 0.050 and the last 0.950.
  std::snprintf(buf, sizeof buf, "%.*f", MsDecimals(numSites), (site - 0.5) / numSites);
  return buf;
}

std::string MsHeader(int samples, int replicates, std::uint32_t seed) {
  return "coalweave " + std::to_string(samples) + " " + std::to_string(replicates) + "\n" +
         std::to_string(seed) + "\n";
}

std::string MsReplicate(const VariableSites &sites) {
  const std::size_t count = sites.positions.size();
  std::string text = "\n//\nsegsites: " + std::to_string(count) + "\n";
  if (count == 0) return text;
  text += "positions:";
  for (int position : sites.positions) {
    text += ' ';
    text += MsPosition(position, sites.numSites);
  }
  text += '\n';
  // Sites are held by column; the rows are the samples.
  std::vector<std::string> rows(sites.labels.size(), std::string(count, '0'));
  std::string codes, alt;
  for (std::size_t k = 0; k < count; ++k) {
    AlleleCodes(sites.ref[k], sites.bases[k], &codes, &alt);
    for (std::size_t s = 0; s < rows.size(); ++s) rows[s][k] = codes[s];
  }
  for (const std::string &row : rows) {
    text += row;
    text += '\n';
  }
  return text;
}

}  // namespace coalweave
