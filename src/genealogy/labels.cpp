#include "labels.hpp"

#include <string>
#include <string_view>

namespace coalweave {

// Labels and breakpoints are written for every node the output shows, often hundreds of
// thousands per replicate, so they are put together without the library's formatted output.
void AppendDecimal(std::string &text, int value) {
  char digits[12];
  text.append(digits, static_cast<std::size_t>(PutDecimal(digits, value) - digits));
}

void ReID(Node *node, int number) {
  std::string &label = node->name.Text();
  label.clear();
  if (node->period <= 9) {
    label += "00";
  } else if (node->period <= 99) {
    label += '0';
  }
  AppendDecimal(label, node->period);
  label += '.';
  AppendDecimal(label, number);
}

void LabelSample(Node *node, int number) {
  const auto it = sampleLabels.empty() ? sampleOfNode.end() : sampleOfNode.find(node);
  if (it != sampleOfNode.end()) {
    node->name = sampleLabels[static_cast<std::size_t>(it->second)];
  } else {
    ReID(node, number);
  }
}

std::size_t CodePoints(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace coalweave
