#pragma once
// The part of the WHATWG URL parser that remote URLs need: absolute URLs
// without a base, the special schemes (http, https, ws, wss, ftp, file) and
// non-special ones such as ssh, IDNA host names (ICU), IPv4 numbers in every
// form the standard reads, IPv6, the percent-encode sets, dot segments and
// default ports. Fingerprints store the serialisation, so it must match the
// standard byte for byte (tests/fixtures/remote-urls.json holds the cases,
// checked here and against the page's own URL parser).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::git_commands {

struct WhatwgUrl {
  std::string scheme;                 // lower case, without ":"
  std::string username;               // percent-encoded
  std::string password;               // percent-encoded
  std::optional<std::string> host;    // serialised host ("[...]" for IPv6); may be empty
  std::optional<std::uint16_t> port;  // null when absent or the scheme's default
  bool opaquePath = false;            // "mailto:x" style: `opaque` holds the path
  std::string opaque;
  std::vector<std::string> path;      // segments of a hierarchical path
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  // The URL serializer; the fragment is left out when `with_fragment` is false.
  std::string serialize(bool with_fragment = true) const;
  // "/"-joined percent-decoded path of a file URL (bytes as they decode).
  std::string file_path_bytes() const;
};

// Nothing when the text is not a valid absolute URL.
std::optional<WhatwgUrl> parse_whatwg_url(std::string_view utf8);

}  // namespace qm::git_commands
