#include "coalescent/materialroom.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/memory.hpp"
#include "coalescent/material.hpp"

namespace coalweave {
namespace {

// The room is shared by every material of the process: each test starts with what the others
// left given back.
class MaterialRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "built with the sanitizer, materials take their room from the allocator";
#endif
    ReleaseMaterialRoom();
  }
};

// Materials of every class and beyond keep their stretches through growth, copies and swaps; a
// block handed back is the next one of its class taken.
TEST_F(MaterialRoomTest, MaterialsOfEverySizeKeepTheirStretches) {
  for (const int count : {1, 2, 3, 7, 8, 9, 100, 4095, 4096, 4097, 20000}) {
    SCOPED_TRACE(count);
    Material grown;
    for (int i = 0; i < count; ++i) grown.push_back({3 * i, 3 * i + 2});
    Material copy = grown;
    Material other(5, SiteInterval{1, 2});
    other.swap(copy);
    ASSERT_EQ(other.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(other[static_cast<std::size_t>(i)].start, 3 * i);
      ASSERT_EQ(other[static_cast<std::size_t>(i)].end, 3 * i + 2);
    }
    EXPECT_EQ(copy.size(), 5u);
    const SiteInterval *room = other.data();
    const std::size_t capacity = other.capacity();
    Material().swap(other);
    Material again;
    again.reserve(capacity);
    if (RoomClass(capacity * sizeof(SiteInterval)) < kRoomClasses) {
      EXPECT_EQ(again.data(), room);
    }
    // The blocks of the three materials never overlap.
    for (int i = 0; i < count; ++i) ASSERT_EQ(grown[static_cast<std::size_t>(i)].start, 3 * i);
  }
}

// Chunks whose blocks are all back go back to the system, with their spare blocks; a chunk with
// a block in use stays, and what is taken afterwards never lies in a chunk given back.
TEST_F(MaterialRoomTest, ReleaseGivesBackTheIdleChunksOnly) {
  const std::size_t before = MaterialRoomHeld();
  const std::size_t memoryBefore = MemoryHeld();
  std::vector<Material> many(3 * kRoomChunk / 32);
  for (Material &material : many) material.assign(4, SiteInterval{0, 1});  // 32 bytes each
  const std::size_t grown = MaterialRoomHeld();
  EXPECT_GE(grown, before + 3 * kRoomChunk);
  EXPECT_GE(MemoryHeld(), memoryBefore + 3 * kRoomChunk);
  Material kept = many.back();
  many.clear();
  many.shrink_to_fit();
  ReleaseMaterialRoom();
  // The chunk of `kept` stays (and any that other tests' materials still use).
  EXPECT_GE(MaterialRoomHeld(), kRoomChunk);
  EXPECT_LE(MaterialRoomHeld(), before + kRoomChunk);
  EXPECT_LT(MemoryHeld(), memoryBefore + 2 * kRoomChunk);
  // Every class taken after the release comes from a chunk still held or a new one, never from
  // a spare block of a chunk given back: writing to it is safe (the sanitizers would see it).
  std::vector<Material> after;
  for (int c = 0; c < kRoomClasses; ++c) {
    after.emplace_back();
    after.back().reserve((std::size_t{8} << c) / sizeof(SiteInterval));
    after.back().assign(after.back().capacity(), SiteInterval{7, 8});
  }
  for (const Material &material : after) {
    EXPECT_EQ(material.back().start, 7);
    EXPECT_GT(ChunkOf(const_cast<SiteInterval *>(material.data()))->live, 0u);
  }
  EXPECT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[3].end, 1);
}

}  // namespace
}  // namespace coalweave
