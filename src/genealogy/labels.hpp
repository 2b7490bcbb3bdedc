// Node labels such as 001.7: the node's period to three digits, a point and a number.
#pragma once

#include <string>
#include <string_view>

#include "../state.hpp"

namespace coalweave {

void ReID(Node *node, int number);
// Labels a sample written as the `number`-th: its label in sampleLabels in a Demes run, else
// as ReID does.
void LabelSample(Node *node, int number);
// Number of code points of a UTF-8 text (bytes that do not continue a character).
std::size_t CodePoints(std::string_view text);
// Appends `value` as "%d" writes it.
void AppendDecimal(std::string &text, int value);

}  // namespace coalweave
