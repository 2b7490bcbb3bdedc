// Node labels such as 001.7: the node's period to three digits, a point and a number.
#pragma once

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
// Writes `value` as "%d" does at `at` (at most 11 characters) and returns the end.
inline char *PutDecimal(char *at, int value) {
  long long signedValue = value;
  if (signedValue < 0) {
    *at++ = '-';
    signedValue = -signedValue;
  }
  unsigned long long rest = static_cast<unsigned long long>(signedValue);
  char digits[24];
  char *const end = digits + sizeof digits;
  char *from = end;
  while (rest >= 100) {
    from -= 2;
    PutDigitPair(from, static_cast<unsigned>(rest % 100));
    rest /= 100;
  }
  if (rest >= 10) {
    from -= 2;
    PutDigitPair(from, static_cast<unsigned>(rest));
  } else {
    *--from = static_cast<char>('0' + rest);
  }
  const std::size_t count = static_cast<std::size_t>(end - from);
  std::memcpy(at, from, count);
  return at + count;
}
// Appends `value` as "%d" writes it.
void AppendDecimal(std::string &text, int value);

}  // namespace coalweave
