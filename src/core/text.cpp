/*
 * Byte-level Unicode helpers over ICU. from_utf8_lossy repairs input by putting one replacement
 * character in place of each ill-formed subpart, and trim and to_lower_js work on that repaired
 * text, so their own decoding never meets an invalid sequence. is_valid_utf8 and utf16_length walk
 * the raw bytes with the same ICU decoder, so all of them agree on where a sequence is ill-formed.
 */
#include "core/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace qm::text {

namespace {

// Decodes one code point at `i`; -1 (and the length of the maximal invalid
// subpart in `i`) for an ill-formed sequence.
UChar32 next_code_point(std::string_view s, std::int32_t& i) {
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<std::int32_t>(s.size()), c);
  return c;
}

}  // namespace

std::string from_utf8_lossy(std::string_view bytes) {
  // Valid input is copied as is; only invalid input pays for the rebuild below.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Each replacement takes three bytes and may stand for a single bad byte, so the output can
  // outgrow the input; the spare bytes absorb the first few replacements.
  out.reserve(bytes.size() + 8);
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(bytes.size());
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c = next_code_point(bytes, i);
    if (c < 0) {
      // There is one replacement per maximal invalid subpart: "a\xFFb" becomes five bytes, a, the
      // three replacement bytes, then b.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(bytes.size());
  while (i < n) {
    // ASCII bytes are skipped without calling the decoder.
    if (static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]) < 0x80) {
      ++i;
      continue;
    }
    if (next_code_point(bytes, i) < 0) return false;
  }
  return true;
}

bool is_white_space(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE); }

std::string trim(std::string_view utf8) {
  const std::string text = from_utf8_lossy(utf8);
  const auto n = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < n) {
    std::int32_t next = begin;
    UChar32 c = next_code_point(text, next);
    if (!is_white_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  std::int32_t end = n;
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c;
    // Stepping back is bounded by begin, so the backward scan never reenters the leading white
    // space already dropped; an input of only white space ends with begin == end and yields an
    // empty string.
    U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), begin, prev, c);
    if (!is_white_space(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string to_lower_js(std::string_view utf8) {
  const std::string text = from_utf8_lossy(utf8);
  if (text.empty()) return text;
  UErrorCode status = U_ZERO_ERROR;
  // To UTF-16, full lower-case mapping with the root locale (what
  // String.prototype.toLowerCase does, final sigma included), back to UTF-8.
  std::int32_t len16 = 0;
  // This is a preflight call: a null buffer only reports the needed length and sets an overflow
  // status, which is why status is reset after every such call.
  u_strFromUTF8(nullptr, 0, &len16, text.data(), static_cast<std::int32_t>(text.size()), &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> src(static_cast<std::size_t>(len16) + 1);
  u_strFromUTF8(src.data(), len16 + 1, nullptr, text.data(), static_cast<std::int32_t>(text.size()), &status);
  // On any ICU failure the repaired but un-lowered text is returned instead of an error.
  if (U_FAILURE(status)) return text;
  status = U_ZERO_ERROR;
  std::int32_t lower_len = u_strToLower(nullptr, 0, src.data(), len16, "", &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> lower(static_cast<std::size_t>(lower_len) + 1);
  u_strToLower(lower.data(), lower_len + 1, src.data(), len16, "", &status);
  if (U_FAILURE(status)) return text;
  status = U_ZERO_ERROR;
  std::int32_t len8 = 0;
  u_strToUTF8(nullptr, 0, &len8, lower.data(), lower_len, &status);
  status = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(len8), '\0');
  u_strToUTF8(out.data(), len8 + 1, nullptr, lower.data(), lower_len, &status);
  // A missing terminator is only a warning and is not treated as a failure.
  if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
  if (U_FAILURE(status)) return text;
  return out;
}

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(utf8.size());
  while (i < n) {
    // Code points above U+FFFF take a surrogate pair, so "a" followed by an emoji counts 3.
    UChar32 c = next_code_point(utf8, i);
    units += (c > 0xFFFF) ? 2 : 1;  // an invalid sequence counts as one U+FFFD
  }
  return units;
}

}  // namespace qm::text
