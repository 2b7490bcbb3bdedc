#include "genealogy/labels.hpp"

#include <gtest/gtest.h>

namespace coalweave {
namespace {

TEST(ReID, PrefixToThreeDigitsThenNumber) {
  struct Case {
    int period;
    int number;
    const char *label;
  } cases[] = {
      {1, 7, "001.7"},
      {12, 0, "012.0"},
      {345, 3, "345.3"},
      {7, 12, "007.12"},
      {100, 5, "100.5"},
      {0, 2147483647, "000.2147483647"},
      {-3, 4, "00-3.4"},
      {99, -12, "099.-12"},
      {99, 1, "099.1"},
      {9, 0, "009.0"},
      {10, 1, "010.1"},
      {0, 0, "000.0"},
      {-1, 3, "00-1.3"},
      {1000, 2, "1000.2"},
      // Labels are not bounded: long prefixes and numbers are kept whole.
      {123456789, 2147483647, "123456789.2147483647"},
      {0, -2147483647 - 1, "000.-2147483648"},  // the one int whose negation overflows
  };
  for (const Case &c : cases) {
    Node node;
    node.period = c.period;
    ReID(&node, c.number);
    EXPECT_EQ(node.name, c.label) << "period " << c.period << " number " << c.number;
  }
}

TEST(ReID, RelabellingKeepsOnlyTheLastLabel) {
  Node node;
  node.period = 3;
  ReID(&node, 123456);
  node.period = 1;
  ReID(&node, 2);
  EXPECT_EQ(node.name, "001.2");
}

}  // namespace
}  // namespace coalweave
