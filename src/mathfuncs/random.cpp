/*
 * Draws uniform doubles with the Mersenne Twister from one block of 624 words shared by the whole
 * process. Refill renews the block once mti reaches its end. Single and bulk draws take words from
 * it in order, so mixing them leaves the sequence unchanged.
 */
#include "random.hpp"

namespace coalweave {

namespace {

constexpr int kStateSize = 624;
constexpr int kShift = 397;
std::uint32_t mt[kStateSize];
int mti = kStateSize + 1;  // never seeded
const std::uint32_t mag01[2] = {0x0u, 0x9908b0dfu};

void Refill() {
  if (mti == kStateSize + 1) SetSeed(4357);
  int k = 0;
  std::uint32_t y;
  for (; k < kStateSize - kShift; ++k) {
    y = (mt[k] & 0x80000000u) | (mt[k + 1] & 0x7fffffffu);
    mt[k] = mt[k + kShift] ^ (y >> 1) ^ mag01[y & 0x1u];
  }
  // From k = 227 on, the word 397 ahead wraps round to k - 227, already renewed in this pass.
  for (; k < kStateSize - 1; ++k) {
    y = (mt[k] & 0x80000000u) | (mt[k + 1] & 0x7fffffffu);
    mt[k] = mt[k + (kShift - kStateSize)] ^ (y >> 1) ^ mag01[y & 0x1u];
  }
  y = (mt[kStateSize - 1] & 0x80000000u) | (mt[0] & 0x7fffffffu);
  mt[kStateSize - 1] = mt[kShift - 1] ^ (y >> 1) ^ mag01[y & 0x1u];
  mti = 0;
}

// The tempered word scaled by 2^32 - 1, so that both 0 and 1 can come out.
inline double Tempered(std::uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return static_cast<double>(y) / 4294967295.0;
}

}  // namespace

void SetSeed(std::uint32_t seed) {
  mt[0] = seed;
  for (int i = 1; i < kStateSize; ++i) mt[i] = 69069u * mt[i - 1];
  // Marks the block as used up, so the next draw refills before a raw seed word can come out.
  mti = kStateSize;
}

void ResetRandom() {
  for (std::uint32_t &word : mt) word = 0;
  mti = kStateSize + 1;
}

double rndu() {
  if (mti >= kStateSize) Refill();
  return Tempered(mt[mti++]);
}

void FillUniforms(double *u, int n) {
  while (n > 0) {
    if (mti >= kStateSize) Refill();
    // With mti at 620 and n = 10, this takes 4 words, refills, then takes 6.
    const int run = n < kStateSize - mti ? n : kStateSize - mti;
    const std::uint32_t *words = mt + mti;
    for (int i = 0; i < run; ++i) u[i] = Tempered(words[i]);
    mti += run;
    u += run;
    n -= run;
  }
}

int DrawIndex(int n) {
  int index;
  // A draw of exactly 1 gives index n, one past the range, and is repeated.
  do {
    index = static_cast<int>(n * rndu());
  } while (index == n);
  return index;
}

double DrawPositive() {
  double u;
  do {
    u = rndu();
  } while (u == 0.0);
  return u;
}

}  // namespace coalweave
