#include "sitedata.hpp"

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
  std::string alleles(1, ref);
  codes->resize(column.size());
  for (std::size_t i = 0; i < column.size(); ++i) {
    std::size_t index = alleles.find(column[i]);
    if (index == std::string::npos) {
      index = alleles.size();
      alleles += column[i];
    }
    (*codes)[i] = static_cast<char>('0' + index);
  }
  alt->assign(alleles, 1, std::string::npos);
}

}  // namespace coalweave
