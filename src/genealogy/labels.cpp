#include "labels.hpp"

#include <string>

namespace coalweave {

// Labels and breakpoints are written for every node the output shows, often hundreds of
// thousands per replicate, so they are put together without the library's formatted output.
void AppendDecimal(std::string &text, int value) {
  long long rest = value;
  if (rest < 0) {
    text += '-';
    rest = -rest;
  }
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0);
  while (n > 0) text += digits[--n];
}

void ReID(Node *node, int number) {
  std::string &label = node->name;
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

}  // namespace coalweave
