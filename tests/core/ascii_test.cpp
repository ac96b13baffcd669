// The byte-level text helpers of protocol text.
#include "core/ascii.hpp"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Ascii, PercentDecodingAndLowering) {
  struct Case {
    std::string in;
    bool plus_as_blank;
    std::string out;
  } cases[] = {
      {"a%20b%2fC", false, "a b/C"},
      {"a+b%2B", false, "a+b+"},
      {"a+b%2B", true, "a b+"},
      // A "%" without two hexadecimal digits stays.
      {"100%", false, "100%"},
      {"%4", false, "%4"},
      {"%zz%41", false, "%zzA"},
      {"%00", false, std::string(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii::percent_decode(c.in, c.plus_as_blank), c.out) << c.in;
  EXPECT_EQ(ascii::lower("HeLLo \xC3\x89"), "hello \xC3\x89");  // only ASCII letters
  EXPECT_EQ(ascii::strip_trailing_line_breaks("ab\r\n\n"), "ab");
  EXPECT_EQ(ascii::strip_trailing_line_breaks("\na b "), "\na b ");
}

}  // namespace
}  // namespace qm
