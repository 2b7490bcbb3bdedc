// The variable sites of every replicate in the ms form (--ms FILE), one file for the run: two
// header lines (the program with the number of samples and of replicates, then the seed), and
// per replicate an empty line, `//`, `segsites: S`, `positions: ...` and one row of allele
// digits per written sample.
#pragma once

#include <cstdint>
#include <string>

#include "sitedata.hpp"

namespace coalweave {

// The decimals of a position for `numSites` sites: the digits of numSites plus one, so that the
// positions (site - 0.5) / numSites come out distinct and increasing.
int MsDecimals(int numSites);
// Position of site `site` (counted from 1) on [0, 1].
std::string MsPosition(int site, int numSites);
// The two header lines.
std::string MsHeader(int samples, int replicates, std::uint32_t seed);
// One replicate: rows of AlleleCodes (0 for REF). Without a variable site the replicate is
// `//` and `segsites: 0` alone, as the readers of the form expect.
std::string MsReplicate(const VariableSites &sites);

}  // namespace coalweave
