// Node labels such as 001.7: the node's period to three digits, a point and a number.
#pragma once

#include "../state.hpp"

namespace coalweave {

void ReID(Node *node, int number);

}  // namespace coalweave
