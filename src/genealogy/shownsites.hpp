// The bases of the written sequences at the sites that mutated, read off the trees of the
// samples that the labels of the smaller genealogy hold: each mutation's base goes to the samples
// below the node that its site's tree shows at or below the mutation (Record::shownAt). Those
// trees have a node per meeting of lineages, where the record's have one per event of every
// lineage that carries the site, so a site costs the samples its mutations reach.
#pragma once

#include <functional>
#include <vector>

#include "../coalescent/treelabels.hpp"
#include "../record/record.hpp"

namespace coalweave {

// Calls visit(site, bases) as ForEachChangedSite does (record/rows.hpp), reading the trees of
// `labels` where they serve the record (kept through its whole genealogy, with the written
// sequences as their samples, and every mutation's shown node found by the walk); else reads
// the record's edges.
void ForEachMutatedSite(const Record &record, const TreeLabels *labels,
                        const std::function<void(int site, const std::vector<char> &bases)> &visit);

}  // namespace coalweave
