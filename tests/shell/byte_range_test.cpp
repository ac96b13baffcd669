#include "shell/byte_range.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ByteRange, ResolvesAgainstTheFileSize) {
  using R = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    const char* header;
    std::uint64_t size;
    R expected;
  } cases[] = {
      {"bytes=0-99", 1000, R{{0, 99}}},
      {"bytes=10-", 1000, R{{10, 999}}},
      {"bytes=-100", 1000, R{{900, 999}}},
      {"bytes=-5000", 1000, R{{0, 999}}},      // suffix longer than the file
      {"bytes=990-5000", 1000, R{{990, 999}}},  // end past the file
      {"bytes=999-999", 1000, R{{999, 999}}},
      {"bytes=1000-", 1000, std::nullopt},      // starts past the end: 416
      {"bytes=50-10", 1000, std::nullopt},
      {"bytes=-0", 1000, std::nullopt},
      {"bytes=0-1,5-9", 1000, std::nullopt},    // several ranges: not served as ranges
      {"bytes=a-b", 1000, std::nullopt},
      {"bytes=1 -2", 1000, std::nullopt},
      {"items=0-1", 1000, std::nullopt},
      {"bytes=0-", 0, std::nullopt},            // empty file
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qm::shell::parse_byte_range(c.header, c.size), c.expected) << c.header << " / " << c.size;
  }
}

}  // namespace
