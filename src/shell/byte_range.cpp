/*
 * Resolves a single HTTP Range header against a file size into inclusive first and last byte
 * offsets: the header must start with "bytes=", hold one dash and no comma, and each side is a
 * whole decimal number. A suffix form counts back from the end, and an open or oversized end is
 * clamped to the last byte.
 */
#include "shell/byte_range.hpp"

#include <algorithm>
#include <charconv>

namespace qm::shell {

namespace {

// Accepts only a non-empty string made entirely of digits that fits in 64 bits; a sign, spaces or
// trailing text give nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_byte_range(std::string_view header,
                                                                        std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (size == 0 || !header.starts_with(kUnit)) return std::nullopt;
  std::string_view ranges = header.substr(kUnit.size());
  if (ranges.find(',') != std::string_view::npos) return std::nullopt;
  std::size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view first = ranges.substr(0, dash), last = ranges.substr(dash + 1);
  if (first.empty()) {  // the last n bytes
    auto n = number(last);
    if (!n || *n == 0) return std::nullopt;
    // Size 100 with "bytes=-30" gives 70..99; "bytes=-500" is capped at the size and gives 0..99.
    return std::pair{size - std::min(*n, size), size - 1};
  }
  auto start = number(first);
  if (!start || *start >= size) return std::nullopt;
  std::uint64_t end = size - 1;
  if (!last.empty()) {
    auto e = number(last);
    if (!e || *e < *start) return std::nullopt;
    end = std::min(*e, size - 1);
  }
  return std::pair{*start, end};
}

}  // namespace qm::shell
