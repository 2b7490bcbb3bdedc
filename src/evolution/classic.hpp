// Output of a classic replicate: sequence block and tree file.
#pragma once

#include <string>

#include "../state.hpp"

namespace coalweave {

void SeqEvolve(const std::string &stem, const std::string &folder);
void WriteSequence(int number, const char *seq, Node *node);

}  // namespace coalweave
