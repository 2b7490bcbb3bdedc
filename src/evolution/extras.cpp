#include "extras.hpp"

#include <cstdio>

#include "../base/fatal.hpp"
#include "../genealogy/marginaltrees.hpp"
#include "output.hpp"
#include "tables.hpp"
#include "vcf.hpp"

namespace coalweave {

namespace {

std::FILE *treesOut = nullptr;

}  // namespace

void WriteReplicateExtras(const Record &record) {
  if (!vcfPrefix.empty()) WriteReplicateVcf(record);
  if (!treesFile.empty()) {
    if (treesOut == nullptr) {
      treesOut = OpenOutput(treesFile);
      if (treesOut == nullptr) Fatal("Error opening tree file: '%s'\n", treesFile.c_str());
    }
    WriteMarginalTrees(treesOut, record, TreeTips(record));
  }
  if (!tablesPrefix.empty()) WriteReplicateTables(record);
}

void CloseExtraOutputs() {
  if (treesOut != nullptr) CloseOutput(treesOut, treesFile);
  treesOut = nullptr;
}

}  // namespace coalweave
