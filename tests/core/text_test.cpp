#include "core/text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qm::text;

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(Text, LossyUtf8ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF" "b", "a" + kFFFD + "b"},
      {"a\xE2\x82", "a" + kFFFD},                 // truncated 3-byte sequence: one replacement
      {"\xC0\xAF", kFFFD + kFFFD},                // overlong encoding
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},    // encoded surrogate
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim(" \t\n\r\v\f a b \xC2\x85\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"), "a b");
  // U+FEFF and U+200B are not White_Space.
  EXPECT_EQ(trim("\xEF\xBB\xBF" "a"), "\xEF\xBB\xBF" "a");
  EXPECT_EQ(trim("\xE2\x80\x8B" "a "), "\xE2\x80\x8B" "a");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_TRUE(is_white_space(0x85));
  EXPECT_TRUE(is_white_space(0x3000));
  EXPECT_FALSE(is_white_space(0xFEFF));
}

TEST(Text, LowerCaseMatchesJavaScript) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Hello WORLD", "hello world"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},         // ÉTÉ → été
      {"\xC4\xB0", "i\xCC\x87"},                          // İ → i + combining dot (full mapping)
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ → σας (final sigma)
      {"\xE1\xBA\x9E", "\xC3\x9F"},                       // ẞ → ß
      {"I", "i"},                                         // no Turkish dotless i
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},           // Deseret capital → small
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_js(c.in), c.out) << c.in;
}

TEST(Text, Utf16LengthCountsCodeUnits) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\xC3\xA9"), 1u);
  EXPECT_EQ(utf16_length("a\xF0\x9F\x98\x80"), 3u);  // astral character: a surrogate pair
  EXPECT_EQ(utf16_length("a\xFF"), 2u);              // invalid byte counts as one U+FFFD
}

}  // namespace
