// Ancestral material of a lineage: the sites it carries, as sorted, disjoint, non-adjacent
// half-open intervals. Its size follows the number of stretches the lineage carries, not the
// length of the sequence.
#pragma once

#include <cstdint>
#include <vector>

#include "materialroom.hpp"

namespace coalweave {

struct SiteInterval {
  int start = 0;  // first site
  int end = 0;    // one past the last site
};

using Material = std::vector<SiteInterval, MaterialAllocator<SiteInterval>>;

// The sites [from, to) (nothing when to <= from).
void SetSites(Material *material, int from, int to);
// `left` gets the sites below `bp`, `right` the sites from `bp` on.
void SplitMaterial(const Material &material, int bp, Material *left, Material *right);
// The sites of `a` or `b`.
void UniteMaterial(const Material &a, const Material &b, Material *out);
// The sites of both `a` and `b`.
void IntersectMaterial(const Material &a, const Material &b, Material *out);
// Removes the sites of `sites` from `material`.
void ClearSites(Material *material, const Material &sites);
// First and last site carried, -1 when none.
inline int FirstSiteOf(const Material &material) {
  return material.empty() ? -1 : material.front().start;
}
inline int LastSiteOf(const Material &material) {
  return material.empty() ? -1 : material.back().end - 1;
}
bool CarriesSite(const Material &material, int site);
// Number of sites carried.
std::int64_t SiteCount(const Material &material);
// Position of `site` among the carried sites (the number of carried sites below it); the site
// must be carried.
std::int64_t SiteOffset(const Material &material, int site);

}  // namespace coalweave
