// Reading outside JSON with a bound on its depth.
#include "core/json_limits.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

// Builds depth matched brackets, so nested(2) is "[[]]", a value with exactly depth levels.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The limit is inclusive: 128 levels read and 129 fail. Objects count as levels too, so the object
// around 128 arrays makes 129 levels. The unclosed 100,000 case gives TooDeep, not Syntax, so the
// depth check trips before the missing closers are noticed.
TEST(JsonLimits, ParseStopsAtTheDepthLimit) {
  using Kind = JsonReadError::Kind;
  struct Case {
    std::string name;
    std::string text;
    std::size_t limit;
    std::optional<Kind> fault;  // none: read
  } cases[] = {
      {"128 arrays", nested(128), 128, std::nullopt},
      {"129 arrays", nested(129), 128, Kind::TooDeep},
      {"objects count too", std::string(R"({"a":)") + nested(128) + "}", 128, Kind::TooDeep},
      {"a smaller limit", nested(4), 3, Kind::TooDeep},
      {"100,000 levels", nested(100000), 128, Kind::TooDeep},
      {"unclosed 100,000 levels", std::string(100000, '['), 128, Kind::TooDeep},
      {"white space around", "  {\"a\":[1]}\n", 128, std::nullopt},
      {"trailing content", "{} x", 128, Kind::Syntax},
      {"two values", "{} {}", 128, Kind::Syntax},
      {"empty", "", 128, Kind::Syntax},
      {"a scalar", "12", 128, std::nullopt},
  };
  for (const auto& c : cases) {
    // The result holds either the parsed value or a JsonReadError carrying a kind and a message.
    auto read = parse_json_limited(c.text, c.limit);
    if (!c.fault) {
      EXPECT_TRUE(read.has_value()) << c.name << ": " << (read ? "" : read.error().message);
      continue;
    }
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error().kind, *c.fault) << c.name;
    // TooDeep messages must name the limit exactly, while syntax faults only have to mention
    // "parse error".
    if (*c.fault == Kind::TooDeep)
      EXPECT_EQ(read.error().message, "nested deeper than " + std::to_string(c.limit) + " levels") << c.name;
    else
      EXPECT_NE(read.error().message.find("parse error"), std::string::npos) << c.name << ": " << read.error().message;
  }
  // What was read is the value itself, and as deep as allowed.
  EXPECT_EQ(parse_json_limited(R"({"b":[1,{"c":null}]})")->dump(), R"({"b":[1,{"c":null}]})");
  // A value read at exactly kMaxJsonDepth must not count as deeper than it, so the reader and
  // nested_deeper_than count depth the same way.
  EXPECT_FALSE(nested_deeper_than(*parse_json_limited(nested(128)), kMaxJsonDepth));
}

}  // namespace
}  // namespace qm
