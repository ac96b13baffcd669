/*
 * Trims Unicode White_Space from both ends by stepping whole code points forward from the start,
 * then backward from the end, and returns a view into the input.
 */
#include "mcp/text_view.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "core/text.hpp"

namespace qm::mcp {

std::string_view trim_view(std::string_view s) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t begin = 0;
  while (begin < n) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, n, c);
    // A malformed sequence gives a negative code point and stops trimming, so invalid bytes are
    // kept.
    if (c < 0 || !text::is_white_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  std::int32_t end = n;
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(bytes, begin, prev, c);
    if (c < 0 || !text::is_white_space(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace qm::mcp
