#include "siterates.hpp"

namespace coalweave {

std::vector<double> siteRates;
std::vector<short> categories;
void RateHetMem() {}
void SetCategories() {}

}  // namespace coalweave
