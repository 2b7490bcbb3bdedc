/*
 * Checks the interval form of material against plain strings with one character per site. Inputs
 * are turned from strings into sorted half-open intervals, passed to the set, split and lookup
 * operations, and the results are spelled out as strings again for comparison. Since a string
 * can't show how its sites are divided into intervals, the set operations also have their interval
 * form checked.
 */
#include "coalescent/material.hpp"

#include <gtest/gtest.h>

#include <string>

namespace coalweave {
namespace {

// Material written as a string of '0' and '1', one per site, and back.
Material FromSites(const std::string &sites) {
  Material m;
  for (int s = 0; s < static_cast<int>(sites.size()); ++s) {
    if (sites[s] != '1') continue;
    // Ends are exclusive, so a piece ending at s is extended by site s instead of a touching one
    // being added: "0110" becomes the single piece {1, 3}.
    if (!m.empty() && m.back().end == s) {
      ++m.back().end;
    } else {
      m.push_back({s, s + 1});
    }
  }
  return m;
}

// Every piece must lie within 0 to n, as sites are written by index.
std::string ToSites(const Material &m, int n) {
  std::string sites(static_cast<std::size_t>(n), '0');
  for (const SiteInterval &piece : m) {
    for (int s = piece.start; s < piece.end; ++s) sites[static_cast<std::size_t>(s)] = '1';
  }
  return sites;
}

// Sorted, disjoint and not touching: the form every operation must return.
bool Canonical(const Material &m) {
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i].start >= m[i].end) return false;
    // Equality fails too: {0, 4} followed by {4, 8} gives the same string as {0, 8} but isn't
    // merged.
    if (i > 0 && m[i - 1].end >= m[i].start) return false;
  }
  return true;
}

TEST(MaterialTest, SetOperationsMatchSiteBySiteResults) {
  struct Case {
    const char *a;
    const char *b;
    const char *unite;
    const char *intersect;
    const char *aWithoutB;
  };
  const Case cases[] = {
      {"1111000000", "0000111100", "1111111100", "0000000000", "1111000000"},  // touching
      {"1110011100", "0011110000", "1111111100", "0010010000", "1100001100"},
      {"0000000000", "0110110110", "0110110110", "0000000000", "0000000000"},
      {"1111111111", "0100000010", "1111111111", "0100000010", "1011111101"},
      {"1010101010", "0101010101", "1111111111", "0000000000", "1010101010"},
      {"0011111100", "0001111000", "0011111100", "0001111000", "0010000100"},
      {"1100110011", "1111111111", "1111111111", "1100110011", "0000000000"},
  };
  for (const Case &c : cases) {
    const Material a = FromSites(c.a), b = FromSites(c.b);
    Material out;
    UniteMaterial(a, b, &out);
    EXPECT_EQ(ToSites(out, 10), c.unite) << c.a << " | " << c.b;
    EXPECT_TRUE(Canonical(out)) << c.a << " | " << c.b;
    // out still holds the union here, so the intersection must replace it, not add to it.
    IntersectMaterial(a, b, &out);
    EXPECT_EQ(ToSites(out, 10), c.intersect) << c.a << " & " << c.b;
    EXPECT_TRUE(Canonical(out));
    // ClearSites works in place, so it gets a copy and a stays as it was.
    out = a;
    ClearSites(&out, b);
    EXPECT_EQ(ToSites(out, 10), c.aWithoutB) << c.a << " - " << c.b;
    EXPECT_TRUE(Canonical(out));
  }
}

TEST(MaterialTest, SplitAtALinkKeepsEachSideAndItsEnds) {
  struct Case {
    const char *sites;
    // First site of the right side: 4 sends sites 0 to 3 left and 4 to 9 right.
    int bp;
    const char *left;
    const char *right;
    int leftLast;
    int rightFirst;
  };
  const Case cases[] = {
      {"1111111111", 4, "1111000000", "0000111111", 3, 4},
      {"1100000011", 5, "1100000000", "0000000011", 1, 8},  // the link lies in a gap
      {"0011110000", 3, "0010000000", "0001110000", 2, 3},
      {"0011110000", 8, "0011110000", "0000000000", 5, -1},
  };
  for (const Case &c : cases) {
    Material left, right;
    SplitMaterial(FromSites(c.sites), c.bp, &left, &right);
    EXPECT_EQ(ToSites(left, 10), c.left) << c.sites << " at " << c.bp;
    EXPECT_EQ(ToSites(right, 10), c.right) << c.sites << " at " << c.bp;
    EXPECT_EQ(LastSiteOf(left), c.leftLast);
    EXPECT_EQ(FirstSiteOf(right), c.rightFirst);
  }
}

TEST(MaterialTest, MembershipCountsAndOffsetsFollowTheIntervals) {
  const Material m = FromSites("0110011100");
  const std::string sites = ToSites(m, 10);
  std::int64_t offset = 0;
  for (int s = 0; s < 10; ++s) {
    EXPECT_EQ(CarriesSite(m, s), sites[static_cast<std::size_t>(s)] == '1') << "site " << s;
    if (CarriesSite(m, s)) {
      // The offset counts carried sites only: sites 1, 2, 5, 6 and 7 get 0 to 4.
      EXPECT_EQ(SiteOffset(m, s), offset++) << "site " << s;
    }
  }
  EXPECT_EQ(SiteCount(m), 5);
  EXPECT_EQ(FirstSiteOf(m), 1);
  EXPECT_EQ(LastSiteOf(m), 7);
  EXPECT_EQ(FirstSiteOf(Material{}), -1);
  EXPECT_FALSE(CarriesSite(Material{}, 0));
}

}  // namespace
}  // namespace coalweave
