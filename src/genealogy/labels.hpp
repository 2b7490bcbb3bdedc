// Node labels such as 001.7: the node's period to three digits, a point and a number.
#pragma once

#include <cstdint>
#include <cstring>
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
// "00", "01", ..., "99": numbers go out two digits at a time.
struct DigitPairs {
  char text[200];
};
constexpr DigitPairs MakeDigitPairs() {
  DigitPairs pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs.text[2 * i] = static_cast<char>('0' + i / 10);
    pairs.text[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
inline constexpr DigitPairs kDigitPairs = MakeDigitPairs();
// Writes the two digits of `value` (0 to 99) at `at` and returns the end.
inline char *PutDigitPair(char *at, unsigned value) {
  std::memcpy(at, kDigitPairs.text + 2 * value, 2);
  return at + 2;
}
// The number of decimal digits of `value`, 1 to 10.
inline int DecimalDigits(std::uint32_t value) {
  int digits = 1;
  for (std::uint32_t bound = 10; digits < 10 && value >= bound; bound *= 10) ++digits;
  return digits;
}
// Writes `value` as "%d" does at `at` (at most 11 characters) and returns the end. The digits
// are put in place from the last one back, two at a time.
inline char *PutDecimal(char *at, int value) {
  std::uint32_t rest = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *at++ = '-';
    rest = 0u - rest;
  }
  char *const end = at + DecimalDigits(rest);
  char *from = end;
  while (rest >= 100) {
    from -= 2;
    PutDigitPair(from, rest % 100);
    rest /= 100;
  }
  if (rest >= 10) {
    PutDigitPair(from - 2, rest);
  } else {
    from[-1] = static_cast<char>('0' + rest);
  }
  return end;
}
// Appends `value` as "%d" writes it.
void AppendDecimal(std::string &text, int value);

}  // namespace coalweave
