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
// Writes `value` as "%d" does at `at` (at most 11 characters) and returns the end.
inline char *PutDecimal(char *at, int value) {
  long long rest = value;
  if (rest < 0) {
    *at++ = '-';
    rest = -rest;
  }
  char digits[24];
  char *const end = digits + sizeof digits;
  char *from = end;
  do {
    *--from = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0);
  while (from < end) *at++ = *from++;
  return at;
}
// Appends `value` as "%d" writes it.
void AppendDecimal(std::string &text, int value);

}  // namespace coalweave
