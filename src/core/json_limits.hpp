#pragma once
// Reading JSON made by someone else (the page's arguments, merge files,
// server answers) with a bound on its depth: copying, comparing and writing a
// value all descend one call per level, so an unbounded depth would end the
// process.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace qm {

inline constexpr std::size_t kMaxJsonDepth = 128;

// Is the value nested deeper than `limit` arrays and objects? ([] is 1.)
// Walks with a stack of its own.
bool nested_deeper_than(const json& value, std::size_t limit);
// "nested deeper than 128 levels"
std::string too_deep_text(std::size_t limit = kMaxJsonDepth);

struct JsonReadError {
  enum class Kind { Syntax, TooDeep } kind = Kind::Syntax;
  std::string message;  // the reader's description, or too_deep_text
};

// Reads exactly one JSON value (white space around it allowed), stopping at
// the first array or object nested deeper than `max_depth` before it is
// built. The reader keeps no recursion of its own, so any input is safe.
std::expected<json, JsonReadError> parse_json_limited(std::string_view text,
                                                      std::size_t max_depth = kMaxJsonDepth);

}  // namespace qm
