#pragma once
// The one HTTP client of the MCP and OAuth code, on libcurl: a 30-second
// time-out per exchange, http and https only, no redirects, proxies from the
// environment, bodies read whole as lossy UTF-8. A failure before an answer
// arrived ("request") is told apart from one while its body was read ("read").
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace qm::mcp::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;                  // sent exactly as given (curl's own Accept is suppressed)
  std::optional<std::string> body;  // sent as is
  // An answer body longer than this fails the exchange as a read failure.
  std::size_t max_body = 64u * 1024u * 1024u;
};

struct Response {
  long status = 0;
  Headers headers;  // the final answer's headers, in order
  std::string body;  // lossy UTF-8
  // Where a redirect answer points, resolved against the request's URL.
  std::optional<std::string> redirect_url;

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

struct Failure {
  enum class Kind { Request, Read } kind = Kind::Request;
  std::string message;
};

inline constexpr std::chrono::milliseconds kTimeout{30000};

// A header value that holds a control character (CR, LF and NUL among them)
// is refused before anything is sent: libcurl would pass the rest on as
// extra header lines.
std::expected<Response, Failure> perform(const Request& request,
                                         std::chrono::milliseconds timeout = kTimeout);

// Do both URLs have the same scheme, host and port (the scheme's default
// when none is written)? False when either does not parse.
bool same_origin(const std::string& a, const std::string& b);

// "404 Not Found", "599 <unknown status code>".
std::string status_text(long code);

}  // namespace qm::mcp::http
