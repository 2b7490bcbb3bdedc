#include "materialroom.hpp"

#include <algorithm>
#include <new>
#include <vector>

namespace coalweave {

MaterialRoom materialRoom;

namespace {

// Every chunk held, in the order taken.
std::vector<RoomChunk *> &chunks = *new std::vector<RoomChunk *>();
// Blocks start past the chunk's count, on a cache line of their own.
constexpr std::size_t kChunkHead = 64;

std::size_t ClassBytes(int c) { return std::size_t{8} << c; }

// Puts what is left of the newest chunk on the spare lists, the largest blocks first.
void SpareTheRest() {
  MaterialRoom &room = materialRoom;
  while (room.fresh != nullptr && room.freshEnd - room.fresh >= 8) {
    const std::size_t left = static_cast<std::size_t>(room.freshEnd - room.fresh);
    int c = kRoomClasses - 1;
    while (ClassBytes(c) > left) --c;
    *reinterpret_cast<void **>(room.fresh) = room.spare[c];
    room.spare[c] = room.fresh;
    room.fresh += ClassBytes(c);
  }
  room.fresh = room.freshEnd = nullptr;
}

}  // namespace

void *TakeFreshRoom(int roomClass) {
  MaterialRoom &room = materialRoom;
  const std::size_t bytes = ClassBytes(roomClass);
  if (room.fresh == nullptr || static_cast<std::size_t>(room.freshEnd - room.fresh) < bytes) {
    // Taken first, so that a refusal leaves the room as it was.
    void *memory = ::operator new(kRoomChunk, std::align_val_t(kRoomChunk));
    chunks.push_back(static_cast<RoomChunk *>(memory));
    SpareTheRest();
    RoomChunk *chunk = chunks.back();
    chunk->live = 0;
    room.fresh = reinterpret_cast<char *>(chunk) + kChunkHead;
    room.freshEnd = reinterpret_cast<char *>(chunk) + kRoomChunk;
  }
  void *block = room.fresh;
  room.fresh += bytes;
  ++ChunkOf(block)->live;
  return block;
}

void *TakeLargeRoom(std::size_t bytes) { return ::operator new(bytes); }

void GiveLargeRoom(void *block) noexcept { ::operator delete(block); }

void ReleaseMaterialRoom() {
  MaterialRoom &room = materialRoom;
  const auto idle = [](const RoomChunk *chunk) { return chunk->live == 0; };
  if (std::none_of(chunks.begin(), chunks.end(), idle)) return;
  if (room.fresh != nullptr && ChunkOf(room.fresh)->live == 0) room.fresh = room.freshEnd = nullptr;
  // The spare blocks of the chunks given back leave their lists.
  for (void *&head : room.spare) {
    void **link = &head;
    while (*link != nullptr) {
      void *block = *link;
      if (ChunkOf(block)->live == 0) {
        *link = *static_cast<void **>(block);
      } else {
        link = static_cast<void **>(block);
      }
    }
  }
  std::vector<RoomChunk *> kept;
  for (RoomChunk *chunk : chunks) {
    if (idle(chunk)) {
      ::operator delete(chunk, std::align_val_t(kRoomChunk));
    } else {
      kept.push_back(chunk);
    }
  }
  chunks.swap(kept);
}

std::size_t MaterialRoomHeld() { return chunks.size() * kRoomChunk; }

}  // namespace coalweave
