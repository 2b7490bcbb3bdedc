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
  const std::size_t n = column.size();
  codes->resize(n);
  if (n == 0) return;
  char *__restrict out = &(*codes)[0];
  const char *__restrict in = column.data();
  // Most samples carry the REF base and most sites one other base: passes that the compiler
  // runs many letters at a time mark the REF base, then give the first other base and REF
  // their codes; only the letters of a third or fourth base are looked up one by one.
  unsigned char others = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char differs = in[i] != ref;
    out[i] = static_cast<char>('0' - '0' * differs);
    others |= differs;
  }
  if (others == 0) return;
  const std::size_t firstOther =
      static_cast<std::size_t>(static_cast<char *>(std::memchr(out, '\0', n)) - out);
  const char other = in[firstOther];
  *alt += other;
  unsigned char more = 0;
  for (std::size_t i = firstOther; i < n; ++i) {
    const unsigned char isRef = in[i] == ref;
    const unsigned char isOther = in[i] == other;
    out[i] = static_cast<char>((isRef | isOther) * ('0' + isOther));
    more |= static_cast<unsigned char>(!(isRef | isOther));
  }
  if (more == 0) return;
  // Each letter's code, by its byte; a site holds a handful of letters, so only those entries are
  // set.
  signed char code[256];
  std::fill(std::begin(code), std::end(code), static_cast<signed char>(-1));
  const auto index = [](char letter) { return static_cast<unsigned char>(letter); };
  code[index(ref)] = 0;
  code[index(other)] = 1;
  for (void *at = std::memchr(out + firstOther, '\0', n - firstOther); at != nullptr;) {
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
