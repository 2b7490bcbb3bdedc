// Room for the materials of the lineages. A genealogy makes and drops a material at nearly every
// event, millions in a long run, and the general allocator spends a call and a header on each.
// Here room comes in blocks of 2^c stretches cut from large chunks; a block handed back waits on
// the list of its class for the next material of that size. ReleaseMaterialRoom gives back to
// the system the chunks that hold no block in use, so that the room of a genealogy's materials
// serves the tables written after it.
// Built with AddressSanitizer, every block comes from the general allocator instead, so that the
// sanitizer still sees each one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace coalweave {

// Blocks of 8 << c bytes for c below kRoomClasses (up to 4096 stretches); larger room comes from
// the general allocator.
constexpr int kRoomClasses = 13;
// Chunks are aligned to their size, so that a block finds its chunk from its address.
constexpr std::size_t kRoomChunk = std::size_t{1} << 20;

struct MaterialRoom {
  // The blocks of each class not in use, each naming the next in its first bytes.
  void *spare[kRoomClasses] = {};
  // What the newest chunk has not handed out yet.
  char *fresh = nullptr;
  char *freshEnd = nullptr;
};
extern MaterialRoom materialRoom;

// At the start of each chunk: its blocks in use.
struct RoomChunk {
  std::size_t live;
};

void *TakeFreshRoom(int roomClass);
void *TakeLargeRoom(std::size_t bytes);
void GiveLargeRoom(void *block) noexcept;
// Gives back the chunks none of whose blocks is in use.
void ReleaseMaterialRoom();
// The bytes of the chunks held.
std::size_t MaterialRoomHeld();

inline int RoomClass(std::size_t bytes) {
  return bytes <= 8 ? 0 : 61 - __builtin_clzll(static_cast<unsigned long long>(bytes - 1));
}

inline RoomChunk *ChunkOf(void *block) {
  return reinterpret_cast<RoomChunk *>(reinterpret_cast<std::uintptr_t>(block) & ~(kRoomChunk - 1));
}

inline void *TakeRoom(std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  return TakeLargeRoom(bytes);
#else
  const int c = RoomClass(bytes);
  if (c >= kRoomClasses) return TakeLargeRoom(bytes);
  void *block = materialRoom.spare[c];
  if (block == nullptr) return TakeFreshRoom(c);
  materialRoom.spare[c] = *static_cast<void **>(block);
  ++ChunkOf(block)->live;
  return block;
#endif
}

inline void GiveRoom(void *block, std::size_t bytes) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  (void)bytes;
  GiveLargeRoom(block);
#else
  const int c = RoomClass(bytes);
  if (c >= kRoomClasses) {
    GiveLargeRoom(block);
    return;
  }
  *static_cast<void **>(block) = materialRoom.spare[c];
  materialRoom.spare[c] = block;
  --ChunkOf(block)->live;
#endif
}

// The allocator of materials: every one shares the room above.
template <class T>
struct MaterialAllocator {
  using value_type = T;
  MaterialAllocator() = default;
  template <class U>
  MaterialAllocator(const MaterialAllocator<U> &) noexcept {}
  T *allocate(std::size_t n) { return static_cast<T *>(TakeRoom(n * sizeof(T))); }
  void deallocate(T *p, std::size_t n) noexcept { GiveRoom(p, n * sizeof(T)); }
};

template <class T, class U>
bool operator==(const MaterialAllocator<T> &, const MaterialAllocator<U> &) {
  return true;
}
template <class T, class U>
bool operator!=(const MaterialAllocator<T> &, const MaterialAllocator<U> &) {
  return false;
}

}  // namespace coalweave
