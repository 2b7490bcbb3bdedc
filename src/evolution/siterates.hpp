// Rate heterogeneity among sites.
#pragma once

#include <vector>

namespace coalweave {

// Mode 2: relative rate of each site in the current replicate.
extern std::vector<double> siteRates;
// Mode 3: rate category of each site in the current replicate.
extern std::vector<short> categories;

// Per-site storage of the chosen mode, numBases entries, zero-filled.
void RateHetMem();
// The site rates of the current replicate (mode 1 rescales the codon rates to sum 3, mode 2
// draws a gamma rate per site, mode 3 prepares the discrete gamma rates and draws a category per
// site).
void SetCategories();
// Releases the per-site storage.
void ResetSiteRates();

}  // namespace coalweave
