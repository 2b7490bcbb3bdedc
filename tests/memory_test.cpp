// Memory accounting: sizes of --max-memory, the count of held bytes and the limit, and runs
// that outgrow their limit.
#include "base/memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "testutil.hpp"

namespace cw = coalweave;

namespace {

TEST(ParseMemorySize, DecimalBytesWithAnOptionalFactor) {
  struct Case {
    const char *text;
    bool ok;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"1", true, 1},
      {"1000", true, 1000},
      {"64K", true, 64 * 1024},
      {"64M", true, std::size_t{64} << 20},
      {"3G", true, std::size_t{3} << 30},
      {"5m", true, std::size_t{5} << 20},
      {"18446744073709551615", true, 18446744073709551615ULL},
      {"", false, 0},
      {"0", false, 0},
      {"0M", false, 0},
      {"M", false, 0},
      {"-5", false, 0},
      {"64MB", false, 0},
      {"64 M", false, 0},
      {"1.5G", false, 0},
      {"12X", false, 0},
      {"18446744073709551616", false, 0},
      {"17179869184G", false, 0},  // 2^34 times 2^30 bytes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t bytes = 7;
    EXPECT_EQ(cw::ParseMemorySize(c.text, &bytes), c.ok);
    EXPECT_EQ(bytes, c.ok ? c.bytes : 7);
  }
}

TEST(MemoryLimit, AllocationsPastTheLimitFailAndFreedBytesCountNoMore) {
  ASSERT_EQ(cw::MemoryLimit(), 0u) << "the tests run without a limit";
  const std::size_t before = cw::MemoryHeld();
  {
    std::vector<char> block(1 << 20);
    EXPECT_GE(cw::MemoryHeld(), before + (1u << 20));
  }
  EXPECT_EQ(cw::MemoryHeld(), before);

  cw::SetMemoryLimit(before + (std::size_t{4} << 20));
  std::vector<char> kept(std::size_t{2} << 20);  // within the limit
  bool thrown = false;
  try {
    std::vector<char> more(std::size_t{3} << 20);
  } catch (const std::bad_alloc &) {
    thrown = true;
  }
  EXPECT_TRUE(thrown);
  char *none = new (std::nothrow) char[std::size_t{3} << 20];
  EXPECT_EQ(none, nullptr);
  delete[] none;
  struct alignas(64) Wide {
    char bytes[64];
  };
  EXPECT_THROW(std::make_unique<Wide[]>(std::size_t{3} << 14), std::bad_alloc);
  // What is given back can be taken again.
  kept.clear();
  kept.shrink_to_fit();
  std::vector<char> again(std::size_t{3} << 20);
  EXPECT_EQ(again.size(), std::size_t{3} << 20);
  auto wide = std::make_unique<Wide[]>(16);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % 64, 0u);
  cw::SetMemoryLimit(0);
}

// The arguments of every run below: a limit far below what the blocks need, and the full
// network, which keeps every site up to the root and so outgrows any limit on these blocks.
const std::string kOutOfMemoryArgs = "--seed 1 --max-memory 64M --full-network";

// Each block outgrows 64 MB in a different allocation; the run ends with that allocation's
// message, as the last line on standard error, and status 1 (not a kill by the system).
TEST(OutOfMemory, EachAllocationEndsTheRunWithItsMessage) {
  struct Case {
    const char *block;
    const char *message;
    // Where the limit falls between a node and its material (the sanitizer's allocations are
    // larger), the material's message is as right as the node's.
    const char *orMessage = nullptr;
    const char *orAllocatorMessage = nullptr;
  };
  const Case cases[] = {
      // Heavy recombination: the network's nodes grow until they fill the limit.
      {"BCBLOCK\nS100 L100000 N1\n*P 1 N10000 R2.5e-8 *\n",
       "Out of memory allocating Node (NodePop)\n",
       "Out of memory allocating ancestral gamete (IndiPop)\n"},
      // Short sequences in a serial run: the nodes and their material grow together, and the
      // limit falls in either, depending on how the allocator rounds the blocks it counts (the
      // sanitizers' allocator rounds less than the system's).
      // Under the sanitizers the limit can also fall on a node's label, whose failure has the
      // allocator's own message.
      {"BCBLOCK\nP2 Z50 L100\n*P 1 N10000 R2.5e-5 *\n", "Out of memory allocating Node (NodePop)\n",
       "Out of memory allocating ancestral gamete (IndiPop)\n",
       "error: malloc() Cannot allocate memory\n"},
      {"BCBLOCK\nS1000000 L1\n*P 1 N100 *\n", "Out of memory allocating Node (NodePop)\n"},
      // Two nodes of 1e8 sites hold 25 MB of material; one sequence needs 100 MB.
      {"BCBLOCK\nS2 L100000000 U1e-12\n*P 1 N100 *\n",
       "Out of memory allocating sequence (IndiPop)\n"},
      {"BCBLOCK\nS2 L30000000 A0.5\n*P 1 N100 *\n",
       "Out of memory allocating site specific rates (RateHetMem)\n"},
      {"BCBLOCK\nS2 L40000000 G4\n*P 1 N100 *\n",
       "Out of memory allocating discrete gamma categories (RateHetMem)\n"},
      // A sampled-node table of 4 million rows.
      {"BCBLOCK\nP1000 Z1000 L10\n*P 1 N100 *\n", "error: malloc() Cannot allocate memory\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.block);
    const testutil::RunResult r = testutil::RunCoalweave(c.block, kOutOfMemoryArgs);
    EXPECT_EQ(r.status, 1);
    const std::string last =
        testutil::Lines(r.err).empty() ? "" : testutil::Lines(r.err).back() + "\n";
    if (c.orMessage != nullptr && last == c.orMessage) continue;
    if (c.orAllocatorMessage != nullptr && last == c.orAllocatorMessage) continue;
    EXPECT_EQ(last, c.message) << r.err;
    EXPECT_EQ(testutil::Count(r.err, "it's all over"), 0);
  }
}

// A run that fits its limit writes what it writes without one.
TEST(OutOfMemory, ARunWithinItsLimitIsUnchanged) {
  const std::string block = "BCBLOCK\nS10 L300 N2\n*P 1 N1000 R1e-7 *\n";
  const testutil::RunResult limited = testutil::RunCoalweave(block, kOutOfMemoryArgs);
  const testutil::RunResult unlimited = testutil::RunCoalweave(block, "--seed 1 --full-network");
  ASSERT_EQ(limited.status, 0) << limited.err;
  EXPECT_EQ(limited.out, unlimited.out);
  EXPECT_EQ(limited.err, unlimited.err);
}

// The heavy block above outgrows 64 MB only in the full network: by default a site leaves the
// lineages once its sample lineages have met, and the genealogy stays small.
TEST(OutOfMemory, TheSmallerGenealogyOfTheHeavyBlockFitsTheLimit) {
  const testutil::RunResult r = testutil::RunCoalweave(
      "BCBLOCK\nS100 L100000 N1\n*P 1 N10000 R2.5e-8 *\n", "--seed 1 --max-memory 64M");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testutil::Count(r.err, "it's all over"), 1);
}

}  // namespace
