// Reader of the parameter block: keyword line, one-letter options, comments and periods, and
// the reading of items and words that the period reader shares.
#pragma once

#include <cstdio>
#include <string>

#include "../state.hpp"

namespace coalweave {

// The block parameters as the reader (and ResetParams) writes them; `params` of state.hpp
// is the read-only view every other module uses.
extern BlockParams blockParams;

// What the block of a run describes: everything (a block run), or everything but the demography
// and the samples, which a Demes model and its samples give (a Demes run).
enum class BlockKind { Block, Demes };
// Sets every parameter to its default and reads the block from `in`; ends the run on the first
// refused value. The block of a Demes run holds no period and none of the options of the
// demography and the samples (S, P, Z, I, K, D, H, B).
void ReadParams(std::FILE *in, BlockKind kind = BlockKind::Block);
// Reads characters up to and including `delimiter`; the end of input first ends the run with
// "<description> missing".
void ReadUntil(std::FILE *in, char delimiter, const char *description);
// The next character after any white space and bracketed comments (EOF at the end of input).
int NextItem(std::FILE *in);
// Skips characters up to the next white space (consumed) or the end of input.
void SkipWord(std::FILE *in);
// Characters up to the next white space (consumed) or the end of input.
std::string ReadWord(std::FILE *in);
// Reads a decimal integer as "%d" does (white space first, an optional sign, digits; the first
// character after the digits stays in the stream). False when no digit comes or the value lies
// outside the range of an int, which "%d" would wrap silently.
bool ReadInt(std::FILE *in, int *value);

}  // namespace coalweave
