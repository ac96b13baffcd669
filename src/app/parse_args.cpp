// Parsing a request's argument text.
//
// A byte buffer from the page arrives as a JSON array of numbers, 20 MB of
// asset becoming some 70 MB of text. A generic JSON DOM spends a value node
// per byte, so the members of the top-level argument object are scanned by
// hand: an array made only of integers 0–255 becomes one compact binary
// value (Decoder<Bytes> copies it; every other reader sees it as the array it
// was), and every other member value is parsed by the JSON library. Anything
// unusual falls back to parsing the whole text with the library, which also
// gives the error message for malformed text.
#include <cstddef>
#include <optional>

#include "app/dispatch.hpp"

namespace qm::app {

namespace {

// Shorter byte arrays stay ordinary JSON arrays.
constexpr std::size_t kCompactBytesThreshold = 256;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  void skip_ws() {
    while (pos_ < s_.size() && is_ws(s_[pos_])) ++pos_;
  }
  bool eat(char c) {
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool at_end() {
    skip_ws();
    return pos_ == s_.size();
  }
  char peek() {
    skip_ws();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }

  // The text of a JSON string starting at pos_ (quotes included).
  std::optional<std::string_view> string_token() {
    skip_ws();
    if (pos_ >= s_.size() || s_[pos_] != '"') return std::nullopt;
    std::size_t i = pos_ + 1;
    while (i < s_.size()) {
      const char c = s_[i];
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == '"') {
        auto token = s_.substr(pos_, i + 1 - pos_);
        pos_ = i + 1;
        return token;
      }
      ++i;
    }
    return std::nullopt;
  }

  // An array of integers 0–255 (plain decimal, no sign, fraction or
  // exponent, no leading zero); nullopt (position unchanged) otherwise.
  std::optional<Bytes> byte_array() {
    const std::size_t start = pos_;
    skip_ws();
    if (pos_ >= s_.size() || s_[pos_] != '[') return std::nullopt;
    ++pos_;
    Bytes out;
    out.reserve((s_.size() - pos_) / 3);
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return out;
    }
    const char* p = s_.data() + pos_;
    const char* end = s_.data() + s_.size();
    for (;;) {
      while (p < end && is_ws(*p)) ++p;
      if (p >= end || *p < '0' || *p > '9') break;
      unsigned value = static_cast<unsigned>(*p++ - '0');
      if (value == 0) {
        if (p < end && *p >= '0' && *p <= '9') break;  // leading zero
      } else {
        int digits = 1;
        while (p < end && *p >= '0' && *p <= '9' && digits < 4) {
          value = value * 10 + static_cast<unsigned>(*p++ - '0');
          ++digits;
        }
        if (value > 255) break;
      }
      if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) break;
      out.push_back(static_cast<std::uint8_t>(value));
      while (p < end && is_ws(*p)) ++p;
      if (p < end && *p == ',') {
        ++p;
        continue;
      }
      if (p < end && *p == ']') {
        pos_ = static_cast<std::size_t>(p + 1 - s_.data());
        return out;
      }
      break;
    }
    pos_ = start;
    return std::nullopt;
  }

  // The text of any JSON value starting at pos_, found by bracket depth and
  // string quoting; the library checks it afterwards.
  std::optional<std::string_view> value_token() {
    skip_ws();
    const std::size_t start = pos_;
    int depth = 0;
    std::size_t i = pos_;
    while (i < s_.size()) {
      const char c = s_[i];
      if (c == '"') {
        ++i;
        while (i < s_.size() && s_[i] != '"') i += (s_[i] == '\\') ? 2 : 1;
        if (i >= s_.size()) return std::nullopt;
        ++i;
        continue;
      }
      if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0) break;
        --depth;
      } else if (c == ',' && depth == 0) {
        break;
      }
      ++i;
    }
    if (depth != 0 || i == start) return std::nullopt;
    pos_ = i;
    return s_.substr(start, i - start);
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// The top-level object with its members scanned one by one; nullopt when the
// text should go to the library as a whole.
// `nested_key` names one member whose object value is scanned the same way
// (the "args" of a request line).
std::optional<json> scan_object(std::string_view text, std::string_view nested_key = {}) {
  Scanner sc(text);
  if (!sc.eat('{')) return std::nullopt;
  json object = json::object();
  if (sc.eat('}')) return sc.at_end() ? std::optional<json>(std::move(object)) : std::nullopt;
  for (;;) {
    auto key_token = sc.string_token();
    if (!key_token) return std::nullopt;
    std::string key = json::parse(*key_token).get<std::string>();
    if (!sc.eat(':')) return std::nullopt;
    json value;
    if (sc.peek() == '[') {
      if (auto bytes = sc.byte_array()) {
        if (bytes->size() >= kCompactBytesThreshold) {
          value = json::binary(std::move(*bytes));
        } else {
          value = json::array();
          for (std::uint8_t b : *bytes) value.push_back(b);
        }
      }
    }
    if (value.is_null()) {
      auto token = sc.value_token();
      if (!token) return std::nullopt;
      if (!nested_key.empty() && key == nested_key && token->front() == '{') {
        auto nested = scan_object(*token);
        if (!nested) return std::nullopt;
        value = std::move(*nested);
      } else {
        value = json::parse(*token);
      }
    }
    object[std::move(key)] = std::move(value);  // a repeated key keeps its last value
    if (sc.eat(',')) continue;
    if (sc.eat('}')) break;
    return std::nullopt;
  }
  if (!sc.at_end()) return std::nullopt;
  return object;
}

}  // namespace

json parse_args(std::string_view text) {
  try {
    if (auto object = scan_object(text)) return std::move(*object);
  } catch (const json::exception&) {
    // fall through: the library reports the error for the whole text
  }
  return json::parse(text);
}

json parse_request_line(std::string_view text) {
  try {
    if (auto object = scan_object(text, "args")) return std::move(*object);
  } catch (const json::exception&) {
  }
  return json::parse(text);
}

}  // namespace qm::app
