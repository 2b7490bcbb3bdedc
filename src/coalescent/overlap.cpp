#include "overlap.hpp"

#include <iterator>
#include <map>

namespace coalweave {

namespace {

// First site of each stretch -> the count over the stretch up to the next key. The last key is
// the number of sites, with count 0.
std::map<int, int> counts;

// The stretch that starts at `site`, splitting the stretch that holds it when needed.
std::map<int, int>::iterator StretchAt(int site) {
  auto it = counts.upper_bound(site);
  --it;  // the key 0 is always there
  if (it->first == site) return it;
  return counts.emplace_hint(std::next(it), site, it->second);
}

// Joins the stretch at `it` to the one before it when their counts are equal.
void JoinBefore(std::map<int, int>::iterator it) {
  if (it == counts.begin() || it == counts.end()) return;
  if (std::prev(it)->second == it->second && std::next(it) != counts.end()) counts.erase(it);
}

}  // namespace

void ResetOverlap(int lineages, int sites) {
  counts.clear();
  counts.emplace(0, sites > 0 ? lineages : 0);
  if (sites > 0) counts.emplace(sites, 0);
}

void LowerOverlap(const Material &shared, Material *found) {
  found->clear();
  for (const SiteInterval &piece : shared) {
    auto it = StretchAt(piece.start);
    const auto end = StretchAt(piece.end);
    for (; it != end; ++it) {
      if (--it->second != 1) continue;
      it->second = 0;
      const int stop = std::next(it)->first;
      if (!found->empty() && found->back().end == it->first) {
        found->back().end = stop;
      } else {
        found->push_back({it->first, stop});
      }
    }
    JoinBefore(end);
    JoinBefore(counts.find(piece.start));
  }
}

int OverlapAt(int site) {
  auto it = counts.upper_bound(site);
  if (it == counts.begin()) return 0;
  return std::prev(it)->second;
}

int OverlapStretches() { return static_cast<int>(counts.size()) - 1; }

}  // namespace coalweave
