#include "sitedata.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace coalweave {

VariableSites CollectVariableSites(const std::string &root, const std::vector<std::string> &labels,
                                   const std::vector<std::string> &rows) {
  VariableSites sites;
  sites.labels = labels;
  sites.numSites = static_cast<int>(root.size());
  for (std::size_t site = 0; site < root.size(); ++site) {
    bool variable = false;
    for (std::size_t i = 1; i < rows.size() && !variable; ++i) {
      variable = rows[i][site] != rows[0][site];
    }
    if (!variable) continue;
    sites.positions.push_back(static_cast<int>(site) + 1);
    sites.ref += root[site];
    std::string column(rows.size(), 'A');
    for (std::size_t i = 0; i < rows.size(); ++i) column[i] = rows[i][site];
    sites.bases.push_back(std::move(column));
  }
  return sites;
}

void AlleleCodes(char ref, const std::string &column, std::string *codes, std::string *alt) {
  alt->clear();
  codes->resize(column.size());
  char *out = &(*codes)[0];
  // Most samples carry the REF base: one pass that the compiler can run many letters at a time
  // marks them, and only the others are looked up.
  const char *in = column.data();
  const std::size_t n = column.size();
  unsigned char others = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char differs = in[i] != ref;
    out[i] = static_cast<char>('0' - '0' * differs);
    others |= differs;
  }
  if (others == 0) return;
  // Each letter's code, by its byte; a site holds a handful of letters, so only those entries are
  // set.
  signed char code[256];
  std::fill(std::begin(code), std::end(code), static_cast<signed char>(-1));
  const auto index = [](char letter) { return static_cast<unsigned char>(letter); };
  code[index(ref)] = 0;
  for (void *at = std::memchr(out, '\0', n); at != nullptr;) {
    const std::size_t i = static_cast<std::size_t>(static_cast<char *>(at) - out);
    signed char &c = code[index(in[i])];
    if (c < 0) {
      c = static_cast<signed char>(alt->size() + 1);
      *alt += in[i];
    }
    out[i] = static_cast<char>('0' + c);
    at = i + 1 < n ? std::memchr(out + i + 1, '\0', n - i - 1) : nullptr;
  }
}

}  // namespace coalweave
