// The written samples of a replicate as relaxed PHYLIP (--phylip PREFIX): a header line with the
// number of samples and of sites, then per sample its label, a blank and its row. Labels are
// written whole (no padding or cutting to 10 characters), so they must hold no blank.
#pragma once

#include <cstdio>
#include <string>

#include "sitedata.hpp"

namespace coalweave {

// Name of the PHYLIP file of replicate `r`: PREFIX<r>.phy.
std::string PhylipName(const std::string &prefix, int r);
void WritePhylip(std::FILE *out, const SampleRows &rows);

}  // namespace coalweave
