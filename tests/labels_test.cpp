#include "genealogy/labels.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "state.hpp"

namespace coalweave {
namespace {

// Numbers go out two digits at a time: every count of digits, odd and even, both signs and the
// ends of the range, as "%d" writes them.
TEST(PutDecimal, WritesWhatPrintfWrites) {
  for (const int value :
       {0,       7,          9,       10, 42, 99,  100, 101,  999,    1000,        10001,  123456,
        9999999, 1000000000, INT_MAX, -1, -9, -10, -99, -100, -12345, INT_MIN + 1, INT_MIN}) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%d", value);
    char text[16];
    char *end = PutDecimal(text, value);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(end - text)), expected);
  }
}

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

// A node's label holds its text on the heap: a node without one reads as empty, a copied node
// gets a label of its own, and a view of a label stays valid while other nodes are labelled.
TEST(NodeLabel, ReadsAsAStringAndCopiesItsOwnText) {
  Node unlabelled;
  EXPECT_TRUE(unlabelled.name.empty());
  EXPECT_STREQ(unlabelled.name.c_str(), "");
  EXPECT_EQ(std::string_view(unlabelled.name), "");

  Node node;
  node.name = std::string("001.2");
  const std::string_view view = node.name;
  Node copy = node;
  copy.name.Text() += "7";
  Node other;
  other.name = copy.name;
  other.name = "000.1";
  EXPECT_EQ(view, "001.2");
  EXPECT_EQ(node.name, "001.2");
  EXPECT_EQ(copy.name, "001.27");
  EXPECT_EQ(other.name, "000.1");
  std::string line = "(";
  line += node.name;
  EXPECT_EQ(line, "(001.2");

  Node moved = std::move(copy);
  EXPECT_EQ(moved.name, "001.27");
  unlabelled = moved;
  EXPECT_EQ(unlabelled.name, "001.27");
  moved.name.clear();
  EXPECT_TRUE(moved.name.empty());
  EXPECT_EQ(unlabelled.name, "001.27");
}

}  // namespace
}  // namespace coalweave
