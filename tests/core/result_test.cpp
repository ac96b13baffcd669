/*
 * Checks that qm::Result holds either a value or an error string, with qm::fail building the
 * error.
 */
#include "core/result.hpp"

#include <gtest/gtest.h>

namespace {

qm::Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return qm::fail("NOT_A_DIGIT");
  return c - '0';
}

TEST(Result, CarriesValueOrErrorString) {
  EXPECT_EQ(parse_digit('7').value(), 7);
  ASSERT_FALSE(parse_digit('x').has_value());
  EXPECT_EQ(parse_digit('x').error(), "NOT_A_DIGIT");
}

}  // namespace
