/*
 * Replaces the global operator new and delete so that the program's C++ allocations are counted
 * and can be capped. Requests go through Take, which checks the limit and adds the block's usable
 * size to the running total; releases go through Give, which subtracts the same measure. The limit
 * starts at none and applies once SetMemoryLimit is called. ParseMemorySize and DefaultMemoryLimit
 * only compute a size and leave the limit as it is.
 */
#include "memory.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <new>

namespace coalweave {

namespace {

// One thread allocates; a plain counter suffices.
std::size_t held = 0;
std::size_t limit = 0;

// Takes `size` bytes (at least one) with `alignment` (0 for malloc's own), or null when the
// limit or the system refuses them.
void *Take(std::size_t size, std::size_t alignment) {
  // malloc(0) may return null, which would read as a refusal, while operator new must return a
  // real pointer even for zero bytes.
  if (size == 0) size = 1;
  // Compares by subtraction because held + size could wrap; testing size > limit first keeps limit
  // - size from wrapping too. With limit 100 and held 60, a request of 50 is refused, as 60 > 50.
  if (limit != 0 && (size > limit || held > limit - size)) return nullptr;
  void *p = nullptr;
  if (alignment == 0) {
    p = std::malloc(size);
  } else if (posix_memalign(&p, alignment < sizeof(void *) ? sizeof(void *) : alignment, size) !=
             0) {
    // posix_memalign reports failure by its return value and need not set p to null.
    p = nullptr;
  }
  if (p == nullptr) return nullptr;
  // The allocator may hand out more than was asked for. With limit 100 and held 60, a request of
  // 40 passes the first test, but a block of 56 would bring the total to 116 and is given back.
  const std::size_t got = malloc_usable_size(p);
  if (limit != 0 && held + got > limit) {
    std::free(p);
    return nullptr;
  }
  held += got;
  return p;
}

void Give(void *p) {
  if (p == nullptr) return;
  // The size must be read before the block is freed, and by the same measure as in Take, or the
  // total would drift.
  held -= malloc_usable_size(p);
  std::free(p);
}

void *TakeOrThrow(std::size_t size, std::size_t alignment) {
  void *p = Take(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

std::size_t MemoryHeld() { return held; }

std::size_t MemoryLimit() { return limit; }

// Lowering the limit below what is held frees nothing; new requests just fail until enough has
// been released.
void SetMemoryLimit(std::size_t bytes) { limit = bytes; }

std::size_t DefaultMemoryLimit() {
  std::size_t bytes = 0;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) {
    const std::size_t physical =
        static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
    // Keeps an eighth back: 16 GiB of physical memory gives a limit of 14 GiB.
    bytes = physical - physical / 8;
  }
  rlimit space;
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    const std::size_t cap = static_cast<std::size_t>(space.rlim_cur);
    // Zero here means the physical size is unknown, so the address-space limit is taken whatever
    // its size.
    if (bytes == 0 || cap < bytes) bytes = cap;
  }
  return bytes;
}

bool ParseMemorySize(const char *text, std::size_t *bytes) {
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  std::size_t value = 0;
  const char *p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const std::size_t digit = static_cast<std::size_t>(*p - '0');
    // Refuses a digit that would overflow, before multiplying. Were the maximum 255, "256" would
    // stop at its last digit, since 25 > (255 - 6) / 10 = 24.
    if (value > (most - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (p == text) return false;
  int shift = 0;
  switch (*p) {
    case '\0':
      break;
    case 'K':
    case 'k':
      shift = 10;
      break;
    case 'M':
    case 'm':
      shift = 20;
      break;
    case 'G':
    case 'g':
      shift = 30;
      break;
    default:
      return false;
  }
  // Only one suffix letter may follow the digits, so "5KB" is refused.
  if (*p != '\0' && p[1] != '\0') return false;
  // Checks that the shift loses no bits; "2M" then gives 2 << 20 = 2097152.
  if (value == 0 || value > (most >> shift)) return false;
  *bytes = value << shift;
  return true;
}

}  // namespace coalweave

// The replaced global allocation functions: every form counts through Take and Give.
void *operator new(std::size_t size) { return coalweave::TakeOrThrow(size, 0); }
void *operator new[](std::size_t size) { return coalweave::TakeOrThrow(size, 0); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return coalweave::Take(size, 0);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return coalweave::Take(size, 0);
}
void *operator new(std::size_t size, std::align_val_t alignment) {
  return coalweave::TakeOrThrow(size, static_cast<std::size_t>(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
  return coalweave::TakeOrThrow(size, static_cast<std::size_t>(alignment));
}
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
  return coalweave::Take(size, static_cast<std::size_t>(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t &) noexcept {
  return coalweave::Take(size, static_cast<std::size_t>(alignment));
}

void operator delete(void *p) noexcept { coalweave::Give(p); }
void operator delete[](void *p) noexcept { coalweave::Give(p); }
void operator delete(void *p, std::size_t) noexcept { coalweave::Give(p); }
void operator delete[](void *p, std::size_t) noexcept { coalweave::Give(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { coalweave::Give(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { coalweave::Give(p); }
// Aligned blocks need no release of their own, since memory from posix_memalign is freed with
// free.
void operator delete(void *p, std::align_val_t) noexcept { coalweave::Give(p); }
void operator delete[](void *p, std::align_val_t) noexcept { coalweave::Give(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { coalweave::Give(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { coalweave::Give(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept {
  coalweave::Give(p);
}
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
  coalweave::Give(p);
}
