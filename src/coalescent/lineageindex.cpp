#include "lineageindex.hpp"

#include <cstddef>

namespace coalweave {

namespace {

LineageEntry &At(LineageIndex &index, int handle) {
  return index.entries[static_cast<std::size_t>(handle)];
}
const LineageEntry &At(const LineageIndex &index, int handle) {
  return index.entries[static_cast<std::size_t>(handle)];
}

int Count(const LineageIndex &index, int t) { return t < 0 ? 0 : At(index, t).subtreeCount; }
std::int64_t Weight(const LineageIndex &index, int t) {
  return t < 0 ? 0 : At(index, t).subtreeWeight;
}

void Pull(LineageIndex &index, int t) {
  LineageEntry &entry = At(index, t);
  entry.subtreeCount = 1 + Count(index, entry.left) + Count(index, entry.right);
  entry.subtreeWeight = entry.weight + Weight(index, entry.left) + Weight(index, entry.right);
}

// Splits the tree at t into the keys below `key` (*low) and the others (*high).
void Split(LineageIndex &index, int t, std::int64_t key, int *low, int *high) {
  if (t < 0) {
    *low = *high = -1;
    return;
  }
  LineageEntry &entry = At(index, t);
  if (entry.key < key) {
    Split(index, entry.right, key, &At(index, t).right, high);
    *low = t;
  } else {
    Split(index, entry.left, key, low, &At(index, t).left);
    *high = t;
  }
  Pull(index, t);
}

// Joins two trees whose keys all lie below (low) and above (high) one another.
int Merge(LineageIndex &index, int low, int high) {
  if (low < 0) return high;
  if (high < 0) return low;
  if (At(index, low).priority > At(index, high).priority) {
    const int right = Merge(index, At(index, low).right, high);
    At(index, low).right = right;
    Pull(index, low);
    return low;
  }
  const int left = Merge(index, low, At(index, high).left);
  At(index, high).left = left;
  Pull(index, high);
  return high;
}

int &Root(LineageIndex &index, int deme) {
  if (index.roots.size() <= static_cast<std::size_t>(deme)) {
    index.roots.resize(static_cast<std::size_t>(deme) + 1, -1);
  }
  return index.roots[static_cast<std::size_t>(deme)];
}

int RootOf(const LineageIndex &index, int deme) {
  return static_cast<std::size_t>(deme) < index.roots.size()
             ? index.roots[static_cast<std::size_t>(deme)]
             : -1;
}

// Adds an entry that holds its node, key and weight to the tree of `deme`: down from the root
// while the entries on the way outrank it (each of their subtrees gains it), then the subtree
// found there is split around it.
void Attach(LineageIndex &index, int handle, int deme) {
  LineageEntry &entry = At(index, handle);
  entry.deme = deme;
  int *link = &Root(index, deme);
  while (*link >= 0 && At(index, *link).priority > entry.priority) {
    LineageEntry &above = At(index, *link);
    ++above.subtreeCount;
    above.subtreeWeight += entry.weight;
    link = entry.key < above.key ? &above.left : &above.right;
  }
  Split(index, *link, entry.key, &entry.left, &entry.right);
  Pull(index, handle);
  *link = handle;
}

// Takes an entry out of its deme's tree: every subtree on the way down to it loses it, and its
// two subtrees, merged, take its place.
void Detach(LineageIndex &index, int handle) {
  const LineageEntry &entry = At(index, handle);
  int *link = &Root(index, entry.deme);
  while (*link != handle) {
    LineageEntry &above = At(index, *link);
    --above.subtreeCount;
    above.subtreeWeight -= entry.weight;
    link = entry.key < above.key ? &above.left : &above.right;
  }
  *link = Merge(index, entry.left, entry.right);
}

}  // namespace

void ClearLineageIndex(LineageIndex &index) {
  index.entries.clear();
  index.freeEntries.clear();
  index.roots.clear();
}

int InsertLineage(LineageIndex &index, int deme, std::int64_t key, std::int64_t weight,
                  Node *node) {
  int handle;
  if (!index.freeEntries.empty()) {
    handle = index.freeEntries.back();
    index.freeEntries.pop_back();
  } else {
    handle = static_cast<int>(index.entries.size());
    index.entries.emplace_back();
  }
  // Priorities come from a generator of the index's own (xorshift64*), so that the random
  // stream of the simulation is not touched and the shape of the trees is the same every run.
  std::uint64_t &state = index.priorityState;
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  LineageEntry &entry = At(index, handle);
  entry.priority = static_cast<std::uint32_t>((state * 0x2545f4914f6cdd1dULL) >> 32);
  entry.node = node;
  entry.key = key;
  entry.weight = weight;
  Attach(index, handle, deme);
  return handle;
}

void RemoveLineage(LineageIndex &index, int handle) {
  Detach(index, handle);
  LineageEntry &entry = At(index, handle);
  entry.deme = -1;
  entry.node = nullptr;
  index.freeEntries.push_back(handle);
}

void MoveLineage(LineageIndex &index, int handle, int deme) {
  if (At(index, handle).deme == deme) return;
  Detach(index, handle);
  Attach(index, handle, deme);
}

void SetLineageWeight(LineageIndex &index, int handle, std::int64_t weight) {
  LineageEntry &target = At(index, handle);
  const std::int64_t delta = weight - target.weight;
  target.weight = weight;
  const std::int64_t key = target.key;
  // Every subtree on the way from the root to the entry holds it.
  int t = Root(index, target.deme);
  while (t >= 0) {
    LineageEntry &entry = At(index, t);
    entry.subtreeWeight += delta;
    if (entry.key == key) return;
    t = key < entry.key ? entry.left : entry.right;
  }
}

int LineagesInDeme(const LineageIndex &index, int deme) {
  return Count(index, RootOf(index, deme));
}

std::int64_t DemeWeight(const LineageIndex &index, int deme) {
  return Weight(index, RootOf(index, deme));
}

int SelectLineage(const LineageIndex &index, int deme, int c) {
  int t = RootOf(index, deme);
  while (t >= 0) {
    const LineageEntry &entry = At(index, t);
    const int before = Count(index, entry.left);
    if (c < before) {
      t = entry.left;
    } else if (c == before) {
      return t;
    } else {
      c -= before + 1;
      t = entry.right;
    }
  }
  return -1;
}

int SelectLineageByWeight(const LineageIndex &index, int deme, std::int64_t x, std::int64_t *rest) {
  int t = RootOf(index, deme);
  while (t >= 0) {
    const LineageEntry &entry = At(index, t);
    const std::int64_t before = Weight(index, entry.left);
    if (x < before) {
      t = entry.left;
    } else if (x < before + entry.weight) {
      if (rest != nullptr) *rest = x - before;
      return t;
    } else {
      x -= before + entry.weight;
      t = entry.right;
    }
  }
  return -1;
}

}  // namespace coalweave
