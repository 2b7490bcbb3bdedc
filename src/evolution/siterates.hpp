// Rate heterogeneity among sites.
#pragma once

#include <vector>

namespace coalweave {

// Mode 2: relative rate of each site in the current replicate.
extern std::vector<double> siteRates;
// Mode 3: rate category of each site in the current replicate.
extern std::vector<short> categories;

void RateHetMem();
void SetCategories();

}  // namespace coalweave
