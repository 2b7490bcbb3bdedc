// The bases of the written sequences, read off a record: a site's bases are the root's base
// with the mutations above each sequence on that site's tree, a sequence's row the root's bases
// with its own changes. No more than one row is ever built at once.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "record.hpp"

namespace coalweave {

// Calls visit(site, bases) for every site, in site order, that holds a mutation on the tree of
// the written sequences; bases[i] is the base code of the i-th written sequence. Every other
// site has the root's base in every written sequence.
void ForEachChangedSite(const Record &record,
                        const std::function<void(int site, const std::vector<char> &bases)> &visit);
// True when the written sequences do not all have the same base.
bool IsVariable(const std::vector<char> &bases);

// The sites where each written sequence differs from the root, in site order.
struct Rows {
  std::vector<std::vector<std::pair<int, char>>> changes;
};
Rows BuildRows(const Record &record);
// Puts the base codes of the i-th written sequence (record.length of them) into `codes`.
void BuildRow(const Record &record, const Rows &rows, std::size_t i, char *codes);

}  // namespace coalweave
