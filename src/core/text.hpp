#pragma once
// Unicode helpers on ICU, matching what the page's JavaScript does so that
// native and page derive identical names.
#include <cstddef>
#include <string>
#include <string_view>

namespace qm::text {

// Lossy UTF-8: every invalid sequence becomes U+FFFD.
std::string from_utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Unicode White_Space trimmed on both ends.
std::string trim(std::string_view utf8);
bool is_white_space(char32_t cp);
// JavaScript String.prototype.toLowerCase (locale-independent full mapping).
std::string to_lower_js(std::string_view utf8);
// Length in UTF-16 code units (JavaScript's .length).
std::size_t utf16_length(std::string_view utf8);

}  // namespace qm::text
