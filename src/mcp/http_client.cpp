/*
 * Carries out one HTTP exchange through a libcurl easy handle and returns the status, headers and
 * body. On failure it returns a Failure marked as arising before the answer or while the answer
 * was read. perform checks header names and values, then builds curl's header list. It wires
 * on_body and on_header to an Exchange, which collects the body up to a size limit and the headers
 * of the last status line. global_init runs libcurl's global setup once per process. same_origin
 * compares parsed URLs through curl's URL API, and status_text adds reason phrases to status
 * codes.
 */
#include "mcp/http_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

#include "core/text.hpp"

namespace qm::mcp::http {
namespace {

void global_init() {
  static std::once_flag once;
  // std::call_once makes the setup run a single time even when several threads reach perform
  // together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An ASCII case-insensitive comparison; strings of different length are never equal.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Rejects bytes below 0x20 other than tab, and DEL; bytes from 0x80 up pass, so UTF-8 values are
// accepted.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= 0x20 || c >= 0x7F || c == ':') return false;
  return true;
}

// One Exchange lives for one perform call and is shared by both callbacks. too_long records that
// on_body stopped the transfer, which is how perform tells a size failure apart from other curl
// errors.
struct Exchange {
  std::size_t max_body = 0;
  bool too_long = false;
  std::string body;
  Headers headers;
  bool headers_done = false;  // the final answer's header block has ended
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  // A chunk that would take the body past max_body is refused whole, and returning less than
  // size*count makes curl abort. Under the default 64 MB, exactly 67108864 bytes are accepted and
  // one byte more is not.
  if (ex->body.size() + size * count > ex->max_body) {
    ex->too_long = true;
    return 0;  // ends the transfer
  }
  ex->body.append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  // curl passes each header line with its line ending; the ending is stripped before the line is
  // classified.
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (an interim 1xx answer came first): start over.
    ex->headers.clear();
    ex->headers_done = false;
    return size * count;
  }
  if (line.empty()) {
    // A blank line ends a header block; perform relies on headers_done to class a later curl error
    // as a read failure.
    ex->headers_done = true;
    return size * count;
  }
  auto colon = line.find(':');
  // Lines without a colon are skipped but still acknowledged with their full length, since any
  // other return would make curl abort.
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // The name is kept as sent; Response::header matches it case-insensitively.
  ex->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return size * count;
}

// These deleters let unique_ptr free the handle and the header list on every return path.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

std::expected<Response, Failure> perform(const Request& request, std::chrono::milliseconds timeout) {
  auto request_failed = [](std::string message) {
    return std::unexpected(Failure{Failure::Kind::Request, std::move(message)});
  };
  // Headers are checked before global_init or any handle exists, and every failure up to the
  // answer is Kind::Request.
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_name(name)) return request_failed("invalid HTTP header name");
    if (!valid_header_value(value)) return request_failed("invalid HTTP header value");
  }
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return request_failed("could not create an HTTP handle");

  std::unique_ptr<curl_slist, SlistDeleter> list;
  // curl_slist_append returns the new head, or null with the old list intact. On success the
  // unique_ptr takes the new head without freeing the old one, which is now part of it. A failed
  // append drops just that line.
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
      (void)list.release();
      list.reset(next);
    }
  };
  bool has_accept = false, has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (iequals(name, "Accept")) has_accept = true;
    if (iequals(name, "Content-Type")) has_content_type = true;
    // "Name;" is curl's way of sending a header with an empty value.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!has_accept) add("Accept:");  // curl would send "*/*" of its own
  // Without a caller Content-Type, curl's POST would add a form-encoded one; the empty
  // "Content-Type:" line removes it.
  if (request.body && !has_content_type) add("Content-Type:");
  // This suppresses curl's "Expect: 100-continue", so the body is sent without waiting for an
  // interim answer.
  add("Expect:");

  Exchange ex;
  ex.max_body = request.max_body;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, but curl still reports the Location target through
  // CURLINFO_REDIRECT_URL below. NOSIGNAL keeps the time-out from relying on signals.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  // POST uses curl's own POST mode; any method other than GET is sent as a custom verb, e.g. the
  // DELETE that HttpSession::close sends.
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // curl reads the body straight from request.body, which outlives curl_easy_perform. The
    // explicit size lets the body contain NUL bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  char error_buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);

  CURLcode rc = curl_easy_perform(c);
  // The size check comes first because a refused write also makes rc non-OK. The message rounds
  // down to whole megabytes, e.g. "answer longer than 64 MB" for the default.
  if (rc != CURLE_OK && ex.too_long)
    return std::unexpected(Failure{Failure::Kind::Read,
                                   "answer longer than " + std::to_string(request.max_body / (1024 * 1024)) + " MB"});
  if (rc != CURLE_OK) {
    // The text from curl's error buffer is more specific, so it is preferred over the generic text
    // for the code.
    std::string message = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
    if (ex.headers_done) return std::unexpected(Failure{Failure::Kind::Read, std::move(message)});
    return request_failed(std::move(message));
  }
  Response response;
  // This is the last answer's code; e.g. 307 when a redirect arrived and was not followed.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.headers = std::move(ex.headers);
  if (char* location = nullptr; curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    response.redirect_url = std::string(location);
  // The body is decoded lossily, so invalid UTF-8 never fails the call.
  response.body = text::from_utf8_lossy(ex.body);
  return response;
}

bool same_origin(const std::string& a, const std::string& b) {
  struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
  };
  auto origin = [](const std::string& url) -> std::optional<Origin> {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    Origin out;
    auto part = [&](CURLUPart which, std::string& into, unsigned flags) {
      char* value = nullptr;
      // A part curl cannot supply, such as a missing host, makes the whole URL count as unparsed.
      if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK || !value) return false;
      into = value;
      curl_free(value);
      return true;
    };
    if (!part(CURLUPART_SCHEME, out.scheme, 0) || !part(CURLUPART_HOST, out.host, 0) ||
        !part(CURLUPART_PORT, out.port, CURLU_DEFAULT_PORT))
      return std::nullopt;
    for (char& ch : out.scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : out.host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  };
  auto left = origin(a), right = origin(b);
  return left && right && *left == *right;
}

std::string status_text(long code) {
  const char* reason = nullptr;
  switch (code) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 102: reason = "Processing"; break;
    case 103: reason = "Early Hints"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 207: reason = "Multi-Status"; break;
    case 208: reason = "Already Reported"; break;
    case 226: reason = "IM Used"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 418: reason = "I'm a teapot"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: break;
  }
  // Codes that the switch does not list still get their digits, so 0 gives "0 <unknown status
  // code>".
  std::string digits = std::to_string(code);
  return digits + " " + (reason ? reason : "<unknown status code>");
}

}  // namespace qm::mcp::http
