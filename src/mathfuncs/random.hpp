// Uniform random generator (MT19937, seeded with a multiplicative congruential sequence).
#pragma once

#include <cstdint>

namespace coalweave {

void SetSeed(std::uint32_t seed);
// Back to the never-seeded state of process start (the first draw then seeds with 4357).
void ResetRandom();
// Uniform on [0, 1], both ends possible.
double rndu();
// The next n uniforms of the stream into u[0..n-1], exactly as n calls of rndu would give them.
// Sequence evolution draws one per site; drawing them in runs of a state block is far cheaper.
void FillUniforms(double *u, int n);
// An index below n: the integer part of n * u, drawn again when it equals n.
int DrawIndex(int n);
// A uniform on (0, 1]: drawn again while it is 0 (its logarithm gives a waiting time).
double DrawPositive();

}  // namespace coalweave
