#include "material.hpp"

#include <algorithm>

namespace coalweave {

namespace {

// Appends [start, end) to a material built in site order, joining it to the last interval when
// the two touch.
void Append(Material *out, int start, int end) {
  if (end <= start) return;
  if (!out->empty() && out->back().end >= start) {
    if (end > out->back().end) out->back().end = end;
    return;
  }
  out->push_back({start, end});
}

// Room for `count` stretches. A material that must grow takes at least twice its room: nodes
// are used again and again, so their materials soon hold room for the stretches they usually
// get, and the events stop allocating.
void Reserve(Material *material, std::size_t count) {
  if (material->capacity() < count) material->reserve(std::max(count, 2 * material->capacity()));
}

}  // namespace

void SetSites(Material *material, int from, int to) {
  material->clear();
  if (to > from) material->push_back({from, to});
}

void SplitMaterial(const Material &material, int bp, Material *left, Material *right) {
  left->clear();
  right->clear();
  // Room for both sides at once: growing them piece by piece would allocate again and again.
  // The pieces that start below bp go left, those that end beyond it right.
  const auto startsBelow =
      std::partition_point(material.begin(), material.end(),
                           [bp](const SiteInterval &piece) { return piece.start < bp; });
  const auto endsBelow =
      std::partition_point(material.begin(), material.end(),
                           [bp](const SiteInterval &piece) { return piece.end <= bp; });
  Reserve(left, static_cast<std::size_t>(startsBelow - material.begin()));
  Reserve(right, static_cast<std::size_t>(material.end() - endsBelow));
  for (const SiteInterval &piece : material) {
    if (piece.end <= bp) {
      left->push_back(piece);
    } else if (piece.start >= bp) {
      right->push_back(piece);
    } else {
      left->push_back({piece.start, bp});
      right->push_back({bp, piece.end});
    }
  }
}

void UniteMaterial(const Material &a, const Material &b, Material *out) {
  out->clear();
  Reserve(out, a.size() + b.size());
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    const bool takeA = j == b.size() || (i < a.size() && a[i].start <= b[j].start);
    const SiteInterval &piece = takeA ? a[i++] : b[j++];
    Append(out, piece.start, piece.end);
  }
}

void IntersectMaterial(const Material &a, const Material &b, Material *out) {
  out->clear();
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const int start = std::max(a[i].start, b[j].start);
    const int end = std::min(a[i].end, b[j].end);
    if (start < end) out->push_back({start, end});
    if (a[i].end < b[j].end) {
      ++i;
    } else {
      ++j;
    }
  }
}

void ClearSites(Material *material, const Material &sites) {
  if (sites.empty() || material->empty()) return;
  // Built aside and copied back: the storage aside, kept between calls, soon holds room for any
  // material, and the material keeps its own.
  static Material kept;
  kept.clear();
  std::size_t j = 0;
  for (const SiteInterval &piece : *material) {
    int cursor = piece.start;
    while (j < sites.size() && sites[j].end <= cursor) ++j;
    while (j < sites.size() && sites[j].start < piece.end) {
      if (sites[j].start > cursor) kept.push_back({cursor, sites[j].start});
      cursor = std::max(cursor, sites[j].end);
      if (sites[j].end > piece.end) break;  // it may reach into the next interval too
      ++j;
    }
    if (cursor < piece.end) kept.push_back({cursor, piece.end});
  }
  Reserve(material, kept.size());
  material->assign(kept.begin(), kept.end());
}

bool CarriesSite(const Material &material, int site) {
  // The first interval that ends beyond the site.
  const auto it = std::upper_bound(material.begin(), material.end(), site,
                                   [](int s, const SiteInterval &piece) { return s < piece.end; });
  return it != material.end() && it->start <= site;
}

std::int64_t SiteCount(const Material &material) {
  std::int64_t count = 0;
  for (const SiteInterval &piece : material) count += piece.end - piece.start;
  return count;
}

std::int64_t SiteOffset(const Material &material, int site) {
  std::int64_t offset = 0;
  for (const SiteInterval &piece : material) {
    if (site < piece.end) return offset + (site - piece.start);
    offset += piece.end - piece.start;
  }
  return offset;
}

}  // namespace coalweave
