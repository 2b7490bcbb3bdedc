// Node labels such as 001.7: the node's period to three digits, a point and a number.
#pragma once

#include <string>

#include "../state.hpp"

namespace coalweave {

void ReID(Node *node, int number);
// Appends `value` as "%d" writes it.
void AppendDecimal(std::string &text, int value);

}  // namespace coalweave
