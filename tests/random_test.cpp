#include "mathfuncs/random.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

namespace coalweave {
namespace {

// 32-bit outputs for a state seeded with mt[0] = seed, mt[i] = 69069 mt[i-1], computed with an
// independent transcription of the published twist and tempering steps.
struct KnownOutputs {
  std::uint32_t seed;
  std::uint32_t first[4];
  std::uint32_t draw624, draw625, draw626;  // last of the first block, first two of the second
};
const KnownOutputs kKnown[] = {
    {4357, {0xd13c8af5, 0xffc27482, 0x82a6958b, 0x21ac240a}, 0x2b9061bd, 0x8472d5cf, 0xf4d070ab},
    {7, {0xd2cb11fe, 0x9d1595f7, 0x1e811d9a, 0x46e2f1ce}, 0x43c30b8e, 0xbc4a3a34, 0x3d66b557},
};

double Scaled(std::uint32_t y) { return y / 4294967295.0; }

TEST(Random, KnownOutputsForSeeds) {
  for (const KnownOutputs &known : kKnown) {
    SCOPED_TRACE(known.seed);
    SetSeed(known.seed);
    for (std::uint32_t y : known.first) EXPECT_EQ(rndu(), Scaled(y));
    for (int i = 4; i < 623; ++i) rndu();
    EXPECT_EQ(rndu(), Scaled(known.draw624));
    EXPECT_EQ(rndu(), Scaled(known.draw625));
    EXPECT_EQ(rndu(), Scaled(known.draw626));
  }
}

// The library engine shares the twist and the tempering; only the seeding differs. Loading it
// with the congruential state checks several blocks against an implementation not ours.
TEST(Random, MatchesLibraryEngineLoadedWithTheSameState) {
  for (std::uint32_t seed : {1u, 4357u, 123456789u, 0xffffffffu}) {
    SCOPED_TRACE(seed);
    std::ostringstream state;
    std::uint32_t word = seed;
    for (int i = 0; i < 624; ++i) {
      state << word << ' ';
      word = 69069u * word;
    }
    state << 624;
    std::mt19937 engine;
    std::istringstream in(state.str());
    in >> engine;
    ASSERT_FALSE(in.fail());
    SetSeed(seed);
    for (int i = 0; i < 3 * 624 + 5; ++i) ASSERT_EQ(rndu(), Scaled(engine())) << "draw " << i;
  }
}

TEST(Random, UnseededStartIsSeed4357AndReseedingRestarts) {
  ResetRandom();
  const double a = rndu();
  const double b = rndu();
  EXPECT_EQ(a, Scaled(0xd13c8af5));
  EXPECT_EQ(b, Scaled(0xffc27482));
  SetSeed(4357);
  EXPECT_EQ(rndu(), a);
  EXPECT_EQ(rndu(), b);
}

// A fill gives the very draws that single calls give, whatever the runs it is cut into: runs that
// cross a state block, start on one, are empty, or are longer than a block; mixed with single
// calls; from an unseeded start as well.
TEST(Random, FillGivesTheDrawsOfSingleCalls) {
  const int runs[] = {1, 623, 0, 624, 5, 1500, 2, 624, 3000, 7};
  for (bool seeded : {true, false}) {
    SCOPED_TRACE(seeded);
    std::vector<double> expected;
    if (seeded)
      SetSeed(31);
    else
      ResetRandom();
    for (int n : runs) {
      for (int i = 0; i < n + 1; ++i) expected.push_back(rndu());
    }
    std::vector<double> got;
    if (seeded)
      SetSeed(31);
    else
      ResetRandom();
    for (int n : runs) {
      std::vector<double> block(static_cast<std::size_t>(n) + 1, -1.0);
      FillUniforms(block.data(), n);
      EXPECT_EQ(block[static_cast<std::size_t>(n)], -1.0) << "wrote past the run of " << n;
      block[static_cast<std::size_t>(n)] = rndu();
      got.insert(got.end(), block.begin(), block.end());
    }
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "draw " << i;
  }
}

TEST(Random, DrawsStayInTheUnitInterval) {
  SetSeed(99);
  for (int i = 0; i < 100000; ++i) {
    const double u = rndu();
    ASSERT_GE(u, 0.0);
    ASSERT_LE(u, 1.0);
    const int index = DrawIndex(7);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 7);
    ASSERT_GT(DrawPositive(), 0.0);
  }
}

}  // namespace
}  // namespace coalweave
