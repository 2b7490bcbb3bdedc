/*
 * Calls ResetParams and expects the global numBases to be 500 afterwards.
 */
#include <gtest/gtest.h>

#include "state.hpp"

TEST(State, DefaultsAfterReset) {
  coalweave::ResetParams();
  EXPECT_EQ(coalweave::numBases, 500);
}
