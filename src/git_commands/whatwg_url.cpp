/*
 * Parses a URL string into a WhatwgUrl with the URL standard's state machine, and turns the result
 * back into text. The input is decoded to code points and trimmed. One loop then drives a State
 * value over the points, with a shared buffer collecting the scheme, userinfo, host, port and path
 * segments. A handler steps the cursor back so that the next state sees the same code point again.
 * Host text goes to IPv6, opaque-host, IDNA-domain or IPv4 parsing, while paths, queries,
 * fragments and opaque paths are percent-encoded as they are read; serialize and file_path_bytes
 * only read the finished fields.
 */
#include "git_commands/whatwg_url.hpp"
#include "core/ascii.hpp"

#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <array>
#include <cstring>

namespace qm::git_commands {
namespace {

using Points = std::u32string;
// Returned by the lookahead lambdas past the end of input; it lies outside the Unicode range, so
// no decoded code point can equal it.
constexpr char32_t kEof = 0xFFFFFFFF;

// U8_NEXT advances i past one sequence and yields a negative value for ill-formed bytes, so each
// bad sequence becomes a single U+FFFD.
Points decode_utf8(std::string_view s) {
  Points out;
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, n, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

// Picks the 1 to 4 byte form by range; for U+00E9, 0xC0|(0xE9>>6) gives 0xC3 and 0x80|(0xE9&0x3F)
// gives 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encode_utf8(const Points& points) {
  std::string out;
  for (char32_t c : points) append_utf8(out, c);
  return out;
}

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Adds 32, the distance between ASCII upper and lower case letters.
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Expects a hex digit; 'B' lowers to 'b', and 'b'-'a'+10 gives 11.
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(ascii_lower(c) - 'a' + 10);
}

// The percent-encode sets, as predicates on ASCII code points; everything
// above U+007E is in every set.
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// C0 controls, DEL and everything non-ASCII are encoded in every set; each set only adds printable
// ASCII characters, and C0 adds none. NUL never reaches strchr, because points below 0x20 already
// returned.
bool in_set(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  auto has = [c](const char* chars) { return c < 0x80 && std::strchr(chars, static_cast<int>(c)) != nullptr; };
  switch (set) {
    case EncodeSet::C0:
      return false;
    case EncodeSet::Fragment:
      return has(" \"<>`");
    case EncodeSet::Query:
      return has(" \"#<>");
    case EncodeSet::SpecialQuery:
      return has(" \"#<>'");
    case EncodeSet::Path:
      return has(" \"#<>?`{}");
    case EncodeSet::Userinfo:
      return has(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

// Points outside the set are always ASCII here, so one byte is enough; others are written as UTF-8
// with each byte as uppercase %XX, so U+00E9 becomes "%C3%A9" and a space in the Path set becomes
// "%20".
void percent_encode(std::string& out, char32_t c, EncodeSet set) {
  if (!in_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

// Yields raw bytes; parse_host decodes them again as UTF-8.
std::string percent_decode(std::string_view in) { return ascii::percent_decode(in); }

// Port compares against this to drop a port equal to the scheme's default; "file" and non-special
// schemes have none.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Special schemes treat a backslash as a slash, go through the authority-slash states and use the
// SpecialQuery set.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Code points that may not appear in an opaque host, the one used by non-special schemes.
bool forbidden_host(char32_t c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Adds all C0 controls, '%' and DEL; it is checked on the ASCII result of domain_to_ascii.
bool forbidden_domain(char32_t c) { return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// ---- IPv6 -----------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(const Points& input) {
  // Pieces fill address from the left; compress records the piece index where "::" appeared, so
  // the pieces after it can be moved to the end afterwards.
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : kEof; };
  // A leading ':' must begin "::". For "::1" the cursor moves to 2, piece_index and compress both
  // become 1, and "1" is then stored in piece 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != kEof) {
    if (piece_index == 8) return std::nullopt;
    // This ':' is the second half of "::", because the first one was consumed right after the
    // previous piece.
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits per piece; a fifth digit is caught by the final else branch and
    // rejects the input.
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // An embedded IPv4 address: the cursor steps back over the digits just read so they are read
    // again as decimal, and two free pieces must remain, so piece_index must not exceed 6.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        // A digit after a leading zero rejects the input, so "01" fails and "0" alone is accepted.
        while (is_ascii_digit(at(p))) {
          const int number = static_cast<int>(at(p) - '0');
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces written after compress to the end; for "::1", swaps is 1 and address[7] swaps
  // with address[1], which gives seven zeros and then 1.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// best_len starts at 1, so only runs of two or more zeros qualify, and the strict > keeps the
// first of two equal runs.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best_start == i) {
      // At index 0 the whole "::" is written; elsewhere the previous piece already ended in ':'.
      // ignore0 then skips the rest of the zero run.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned v = address[i];
    // Writes the piece as lowercase hex without leading zeros; do/while makes a zero piece print
    // "0".
    do {
      piece.insert(piece.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- IPv4 -----------------------------------------------------------------

// One IPv4 number; nothing on failure. Values past 2^32 are clamped (they
// fail in every position anyway).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // "0x" or "0X" selects hex, and a leading '0' with more characters selects octal; "0x1A" gives
  // 26, "010" gives 8, and "0x" alone gives 0.
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      digit = hex_value(c);
    } else if (radix == 10) {
      if (!is_ascii_digit(c)) return std::nullopt;
      digit = c - '0';
    } else {
      if (c < '0' || c > '7') return std::nullopt;
      digit = c - '0';
    }
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    // The clamp keeps long digit strings from overflowing 64 bits; a clamped value exceeds every
    // limit that parse_ipv4 accepts.
    if (value > (1ULL << 40)) value = 1ULL << 40;
  }
  return value;
}

// Always returns at least one part: "" gives {""} and "a." gives {"a", ""}.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a host goes to parse_ipv4. One trailing empty label is ignored, and the last
// label counts if it is all digits or parses as an IPv4 number, so "a.1" and "a.0x" both qualify
// while "" and "." do not.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Nothing on failure.
std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every number but the last must fit one byte; the last fills all the bytes that remain.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    std::uint64_t factor = 1;
    for (std::size_t k = 0; k < 3 - i; ++k) factor *= 256;
    ipv4 += numbers[i] * factor;
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// ---- hosts ----------------------------------------------------------------

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // All-ASCII input without any "xn--" label is only lower-cased, and an empty result fails;
  // everything else goes through ICU's UTS #46 mapping.
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  if (ascii) {
    // Labels without an "xn--" prefix need no mapping beyond lower case.
    std::string lowered;
    for (char c : domain) lowered += static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    bool punycode = false;
    for (auto label : split_dots(lowered)) punycode = punycode || label.starts_with("xn--");
    if (!punycode) return lowered.empty() ? std::nullopt : std::optional<std::string>(lowered);
  }
  UErrorCode status = U_ZERO_ERROR;
  // The static is opened once and reused on every call; if opening fails, it stays null and every
  // later call takes this failure path.
  static UIDNA* idna = uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (idna == nullptr) return std::nullopt;
  status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  // A first guess at the buffer size; on U_BUFFER_OVERFLOW_ERROR, ICU reports the needed length
  // and the call is repeated with exactly that size.
  std::string out(domain.size() * 4 + 64, '\0');
  int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                          out.data(), static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                    out.data(), static_cast<int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  // CheckHyphens and VerifyDnsLength are off in the URL standard.
  const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                           UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                           UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Only errors outside the ignored set reject the domain.
  if ((info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  if (out.empty()) return std::nullopt;
  return out;
}

// The bracketed form becomes a serialized IPv6 address that keeps its brackets. An opaque host is
// checked for forbidden points and C0-encoded; any other host is decoded, mapped by IDNA, checked
// and possibly read as IPv4.
std::optional<std::string> parse_host(const Points& input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (opaque) {
    std::string out;
    for (char32_t c : input) {
      if (forbidden_host(c)) return std::nullopt;
      percent_encode(out, c, EncodeSet::C0);
    }
    return out;
  }
  // The points go back to UTF-8 so percent_decode can work on bytes; decoding and encoding once
  // more turns ill-formed bytes produced by %XX into U+FFFD.
  const std::string domain = encode_utf8(decode_utf8(percent_decode(encode_utf8(input))));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (unsigned char c : *ascii)
    if (forbidden_domain(c)) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- paths ----------------------------------------------------------------

bool lower_equals(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (static_cast<char>(ascii_lower(static_cast<unsigned char>(s[i]))) != lower[i]) return false;
  return true;
}

// "%2e" matches in either case, so "%2E", ".%2e" and "%2e%2E" count as dots.
bool single_dot(std::string_view s) { return s == "." || lower_equals(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || lower_equals(s, ".%2e") || lower_equals(s, "%2e.") || lower_equals(s, "%2e%2e");
}
// A letter followed by ':' or '|', as in "C:" or "c|"; normalized_drive_letter accepts only the
// ':' form.
bool windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool normalized_drive_letter(std::string_view s) { return windows_drive_letter(s) && s[1] == ':'; }

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes,
  PathOrAuthority, Authority, Host, Port, PathStart, Path, OpaquePath, Query, Fragment,
  File, FileSlash, FileHost
};

}  // namespace

// Recomputed from the scheme on every call, so it follows any change to scheme.
bool WhatwgUrl::special() const { return is_special_scheme(scheme); }

// Userinfo is written only when it is non-empty. With no host, a path whose first segment is empty
// gets "/." in front, so {"", "x"} gives "s:/.//x" rather than text that would read back with an
// authority.
std::string WhatwgUrl::serialize(bool with_fragment) const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (opaquePath) {
    out += opaque;
  } else {
    if (!host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const auto& segment : path) out += "/" + segment;
  }
  if (query) out += "?" + *query;
  if (with_fragment && fragment) out += "#" + *fragment;
  return out;
}

// Joins the decoded segments, each after a '/'; a URL with no segments gives "/".
std::string WhatwgUrl::file_path_bytes() const {
  std::string out;
  for (const auto& segment : path) out += "/" + percent_decode(segment);
  return out.empty() ? "/" : out;
}

std::optional<WhatwgUrl> parse_whatwg_url(std::string_view utf8) {
  Points raw = decode_utf8(utf8);
  // Leading and trailing C0 controls and spaces go; tabs and line breaks
  // anywhere are ignored.
  std::size_t b = 0, e = raw.size();
  while (b < e && raw[b] <= 0x20) ++b;
  while (e > b && raw[e - 1] <= 0x20) --e;
  Points input;
  for (std::size_t i = b; i < e; ++i)
    if (raw[i] != 0x09 && raw[i] != 0x0A && raw[i] != 0x0D) input.push_back(raw[i]);

  // at_sign_seen marks userinfo already taken, inside_brackets keeps IPv6 colons from starting a
  // port, and password_token_seen marks the first ':' of userinfo.
  WhatwgUrl url;
  State state = State::SchemeStart;
  Points buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : kEof; };
  // Looks at the code point after p, without consuming it.
  auto remaining_starts = [&](std::size_t p, char32_t c) { return at(p + 1) == c; };

  // Each pass hands at(p) to the current state, and a handler that decrements p makes the next
  // pass read the same point in its new state. The loop stops once a state has consumed the kEof
  // point without stepping back; a --p at the end moves p back off the end, so the next state also
  // sees kEof.
  for (std::size_t p = 0;; ++p) {
    const char32_t c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::Scheme;
        } else {
          // Relative references are rejected, because no base URL is ever available.
          return std::nullopt;  // no scheme and no base
        }
        break;
      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
          // The scheme is now fixed. A non-special scheme followed by '/' consumes that slash
          // before PathOrAuthority, and one with no slash, such as "mailto:x", takes an opaque
          // path.
          url.scheme = encode_utf8(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts(p, '/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaquePath = true;
            state = State::OpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;
      case State::NoScheme:
        return std::nullopt;
      case State::SpecialAuthoritySlashes:
        // Two slashes are consumed; otherwise the current point is read again, so missing or
        // single slashes are tolerated.
        if (c == '/' && remaining_starts(p, '/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        // Any run of '/' and '\' is skipped.
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Authority:
        // Each '@' moves the buffer into userinfo, and a later '@' first gets "%40" in front of
        // it, so "a@b@host" yields the username "a%40b".
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t cp : buffer) {
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, cp, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;
      case State::Host:
        // A ':' outside brackets ends the host and starts the port, so "[::1]:80" splits after the
        // ']'.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::nullopt;
          url.host = *host;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::nullopt;
          url.host = *host;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;
      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint64_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              if (port > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::File:
        // A file URL always has a host, empty unless FileHost sets one.
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        // For a drive letter the buffer is not cleared, so Path receives "C:" as the start of its
        // first segment.
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (windows_drive_letter(encode_utf8(buffer))) {
            // The drive letter quirk: the buffer is read again as a path.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            // "localhost" becomes the empty host for file URLs.
            url.host = (*host == "localhost") ? std::string() : *host;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;
      case State::PathStart:
        // For special schemes one leading slash or backslash is consumed here; Path itself then
        // ends segments at later ones.
        if (url.special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path: {
        const bool slash = c == '/' || (url.special() && c == '\\');
        // A segment ends at a slash, '?', '#' or the end of input.
        if (c == kEof || slash || c == '?' || c == '#') {
          // The buffer already holds percent-encoded text (see below).
          const std::string segment = encode_utf8(buffer);
          if (double_dot(segment)) {
            if (!(url.scheme == "file" && url.path.size() == 1 && normalized_drive_letter(url.path[0])) &&
                !url.path.empty())
              url.path.pop_back();
            if (!slash) url.path.emplace_back();
          } else if (single_dot(segment) && !slash) {
            url.path.emplace_back();
          } else if (!single_dot(segment)) {
            std::string s = segment;
            // The first segment of a file path changes "C|" to "C:".
            if (url.scheme == "file" && url.path.empty() && windows_drive_letter(s)) s[1] = ':';
            url.path.push_back(s);
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          // Each point is encoded before it is buffered, so the buffer holds only ASCII, and the
          // dot checks have to match the "%2e" forms too.
          std::string encoded;
          percent_encode(encoded, c, EncodeSet::Path);
          for (unsigned char ch : encoded) buffer.push_back(ch);
        }
        break;
      }
      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          // An opaque path encodes only controls and non-ASCII.
          percent_encode(url.opaque, c, EncodeSet::C0);
        }
        break;
      case State::Query:
        if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          // Special schemes also encode the apostrophe in queries.
          percent_encode(*url.query, c, url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        break;
      case State::Fragment:
        if (c != kEof) percent_encode(*url.fragment, c, EncodeSet::Fragment);
        break;
    }
    if (at(p) == kEof) break;
  }
  // A scheme that never met its ":".
  if (state == State::SchemeStart || state == State::Scheme) return std::nullopt;
  return url;
}

}  // namespace qm::git_commands
