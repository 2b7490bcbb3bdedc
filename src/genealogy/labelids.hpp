// The nodes that the labels of the smaller genealogy name (coalescent/treelabels.hpp), found by
// address: open addressing over a power of two at least twice their number. The writers that
// read the labels' trees give each node its record row and a number of their own here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../state.hpp"

namespace coalweave {

struct LabelIds {
  struct Entry {
    const Node *node = nullptr;
    int id = -1;      // the node's record row
    int number = -1;  // the node's number among those the reader names
  };
  std::vector<Entry> entries;
  std::size_t mask = 0;
  std::size_t room = 0;  // the names the table takes
  std::size_t names = 0;

  explicit LabelIds(std::size_t count) : room(count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    entries.resize(size);
    mask = size - 1;
  }
  std::size_t Home(const Node *node) const {
    const std::uint64_t hash =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(hash >> 32) & mask;
  }
  // False when the names are more than the table takes.
  bool Add(const Node *node) {
    std::size_t i = Home(node);
    while (entries[i].node != nullptr && entries[i].node != node) i = (i + 1) & mask;
    if (entries[i].node == nullptr && ++names > room) return false;
    entries[i].node = node;
    return true;
  }
  // The entry of `node`, nullptr when the labels do not name it.
  Entry *Find(const Node *node) {
    for (std::size_t i = Home(node);; i = (i + 1) & mask) {
      if (entries[i].node == node) return &entries[i];
      if (entries[i].node == nullptr) return nullptr;
    }
  }
};

}  // namespace coalweave
