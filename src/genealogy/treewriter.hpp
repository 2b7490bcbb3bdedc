// Writer of the slim tree or network as one line of extended Newick.
#pragma once

#include <cstdio>

#include "../state.hpp"

namespace coalweave {

void PrintNetworkOrTree(std::FILE *out, Node *root, double scale);
void PrintNode(std::FILE *out, Node *node, double scale);

}  // namespace coalweave
