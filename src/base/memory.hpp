// Memory accounting: every allocation through operator new is counted, and past a limit it
// fails as an allocation the system refuses does (std::bad_alloc, or null for the nothrow
// forms), so the run ends with the message of what it was allocating instead of being killed
// by the system once overcommitted memory runs out.
#pragma once

#include <cstddef>

namespace coalweave {

// Bytes held now through operator new (as the allocator hands them out, so at least the bytes
// asked for).
std::size_t MemoryHeld();
// The limit on MemoryHeld; 0 means none (the state at start).
std::size_t MemoryLimit();
void SetMemoryLimit(std::size_t bytes);
// The limit of a run without --max-memory: the machine's physical memory less an eighth, or
// the process's address-space limit when that is smaller; 0 when neither is known.
std::size_t DefaultMemoryLimit();
// Reads a size in bytes: decimal digits and an optional K, M or G (either case), each a factor
// of 1024. False for anything else, for 0 and for a size beyond the range of a size_t.
bool ParseMemorySize(const char *text, std::size_t *bytes);

}  // namespace coalweave
