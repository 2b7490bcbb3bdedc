// Reader of the parameter block: keyword line, one-letter options, comments and periods.
#pragma once

#include <cstdio>

namespace coalweave {

// Sets every parameter to its default and reads the block from `in`; ends the run on the first
// refused value.
void ReadParams(std::FILE *in);
// Reads characters up to and including `delimiter`; the end of input first ends the run with
// "<description> missing".
void ReadUntil(std::FILE *in, char delimiter, const char *description);

}  // namespace coalweave
