// Per site, the number of live lineages that carry it: a count that is constant over stretches
// of sites. Recombination and migration leave it as it is; a coalescence lowers it by one on the
// sites that both merging lineages carry. A site whose count falls to 1 has found its common
// ancestor.
#pragma once

#include "material.hpp"

namespace coalweave {

// Every site in [0, sites) carried by `lineages` lineages.
void ResetOverlap(int lineages, int sites);
// Lowers the count by one over `shared` and puts into `found` the sites whose count fell to 1;
// no live lineage carries those any more, so their count becomes 0.
void LowerOverlap(const Material &shared, Material *found);
// The count at `site`.
int OverlapAt(int site);
// Number of stretches of equal count (neighbouring stretches always differ).
int OverlapStretches();

}  // namespace coalweave
