#include "mcp/oauth.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <variant>

#include "core/error.hpp"
#include "core/json_limits.hpp"
#include "core/text.hpp"
#include "mcp/http_client.hpp"
#include "mcp/records.hpp"

namespace qm::mcp::oauth {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
// How long a callback connection may stay silent before it counts as empty.
constexpr int kCallbackReadSilenceMs = 5000;
constexpr std::size_t kCallbackReadLimit = 4096;

std::atomic<int> g_callback_wait_ms{180000};

struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool ascii_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim_ascii(std::string_view s) {
  while (!s.empty() && ascii_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_white(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string trim_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

std::string status_failure(const char* prefix, const http::Response& r) {
  return std::string(prefix) + http::status_text(r.status) + ": " + r.body;
}

// The words of a text split at Unicode white space.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0, start = -1;
  while (i < n) {
    std::int32_t at = i;
    UChar32 c;
    U8_NEXT(b, i, n, c);
    const bool white = c >= 0 && text::is_white_space(static_cast<char32_t>(c));
    if (white && start >= 0) {
      out.push_back(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = -1;
    } else if (!white && start < 0) {
      start = at;
    }
  }
  if (start >= 0) out.push_back(s.substr(static_cast<std::size_t>(start)));
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return text::from_utf8_lossy(out);
}

// Reads an optional list of texts: null is absence; anything else but an
// array of texts refuses the document.
Status read_text_list(const json& v, std::optional<std::vector<std::string>>& out) {
  if (v.is_null()) return ok();
  if (!v.is_array()) return fail("expected a sequence");
  std::vector<std::string> list;
  for (const auto& e : v) {
    if (!e.is_string()) return fail("expected a string");
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
  return ok();
}

Status read_text(const json& v, std::optional<std::string>& out) {
  if (v.is_null()) return ok();
  if (!v.is_string()) return fail("expected a string");
  out = v.get<std::string>();
  return ok();
}

// A metadata document as an object by keys or as an array of exactly one
// value per key, in order.
template <class Apply>
Status read_document(const json& value, const std::vector<std::string>& keys, Apply apply) {
  if (value.is_object()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto found = value.find(keys[i]);
      if (auto st = apply(i, found == value.end() ? json(nullptr) : *found); !st) return st;
    }
    return ok();
  }
  if (value.is_array()) {
    if (value.size() != keys.size()) return fail("invalid length");
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (auto st = apply(i, value[i]); !st) return st;
    return ok();
  }
  return fail("invalid type");
}

}  // namespace

// ---- URLs ------------------------------------------------------------------

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  const int default_port = scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
  if (port && *port != default_port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::trimmed_path() const {
  std::string_view p = path;
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  return std::string(p);
}

Result<Url> parse_url(const std::string& text) {
  CurlUrl u;
  CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  Url url;
  url.scheme = ascii_lower(u.get(CURLUPART_SCHEME).value_or(""));
  url.host = ascii_lower(u.get(CURLUPART_HOST).value_or(""));
  if (auto p = u.get(CURLUPART_PORT)) url.port = std::stoi(*p);
  url.path = u.get(CURLUPART_PATH).value_or("/");
  url.text = u.get(CURLUPART_URL).value_or(text);
  return url;
}

Result<Url> check_oauth_endpoint(const std::string& text) {
  auto url = parse_url(text);
  if (!url) return fail("Invalid OAuth URL: " + url.error());
  if (url->scheme == "https") return url;
  if (url->scheme == "http" && (url->host == "localhost" || url->host == "127.0.0.1")) return url;
  return fail("OAuth endpoint must use HTTPS (got " + url->scheme + "://" + (url->host.empty() ? "?" : url->host) +
              ")");
}

// ---- Discovery ---------------------------------------------------------------

Result<ProtectedResourceMetadata> read_protected_resource_metadata(const json& value) {
  ProtectedResourceMetadata m;
  auto st = read_document(value, {"resource", "authorization_servers", "scopes_supported"},
                          [&](std::size_t i, const json& v) -> Status {
                            if (i == 0) return read_text(v, m.resource);
                            if (i == 1) return read_text_list(v, m.authorization_servers);
                            return read_text_list(v, m.scopes_supported);
                          });
  if (!st) return fail(st.error());
  return m;
}

Result<AuthServerMetadata> read_auth_server_metadata(const json& value) {
  AuthServerMetadata m;
  std::optional<std::string> auth, token;
  auto st = read_document(value, {"authorization_endpoint", "token_endpoint", "registration_endpoint", "scopes_supported"},
                          [&](std::size_t i, const json& v) -> Status {
                            if (i == 0) return read_text(v, auth);
                            if (i == 1) return read_text(v, token);
                            if (i == 2) return read_text(v, m.registration_endpoint);
                            return read_text_list(v, m.scopes_supported);
                          });
  if (!st) return fail(st.error());
  if (!auth) return fail("missing field `authorization_endpoint`");
  if (!token) return fail("missing field `token_endpoint`");
  m.authorization_endpoint = std::move(*auth);
  m.token_endpoint = std::move(*token);
  return m;
}

bool resource_belongs_to(const std::string& resource, const std::string& mcp_url) {
  auto r = parse_url(resource);
  auto s = parse_url(mcp_url);
  if (!r || !s || r->origin() != s->origin()) return false;
  std::string_view rp = r->path, sp = s->path;
  while (rp.size() > 1 && rp.back() == '/') rp.remove_suffix(1);
  if (rp == "/" || rp.empty()) return true;
  if (sp.substr(0, rp.size()) != rp) return false;
  return sp.size() == rp.size() || sp[rp.size()] == '/';
}

Challenge parse_www_authenticate(std::string_view value) {
  Challenge challenge;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    std::string piece = trim_ascii(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // "Bearer resource_metadata=…": drop the scheme name.
    auto blank = piece.find(' ');
    if (blank != std::string::npos && piece.find('=') > blank) {
      auto rest = piece.find_first_not_of(' ', blank);
      piece = rest == std::string::npos ? std::string() : piece.substr(rest);
    }
    if (piece.rfind("resource_metadata=", 0) == 0)
      challenge.resource_metadata = trim_quotes(std::string_view(piece).substr(18));
    else if (piece.rfind("scope=", 0) == 0)
      challenge.scope = trim_quotes(std::string_view(piece).substr(6));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return challenge;
}

Result<json> fetch_oauth_metadata(const std::string& url) {
  if (auto checked = check_oauth_endpoint(url); !checked) return fail(checked.error());
  auto answer = http::perform({.method = "GET", .url = url, .headers = {{"Accept", "application/json"}}, .body = {}});
  if (!answer) return fail("OAuth metadata fetch failed: " + answer.error().message);
  if (answer->status < 200 || answer->status > 299) return fail("OAuth metadata HTTP " + http::status_text(answer->status));
  // A document nested deeper than any real one counts as invalid.
  auto value = parse_json_limited(answer->body);
  if (!value) return fail("OAuth metadata JSON parse failed: invalid JSON");
  return std::move(*value);
}

Result<OAuthDiscovery> discover_oauth_endpoints(const std::string& mcp_url) {
  // 1. Probe without credentials.
  auto probe = http::perform({.method = "POST",
                              .url = mcp_url,
                              .headers = {{"Content-Type", "application/json"},
                                          {"Accept", "application/json, text/event-stream"}},
                              .body = dump_compact(json_rpc_request(1, "initialize", initialize_params()))});
  if (!probe) return fail("MCP probe failed: " + probe.error().message);

  // 2. The challenge of a 401.
  Challenge challenge;
  if (probe->status == 401) {
    std::string value = probe->header("WWW-Authenticate").value_or("");
    for (unsigned char c : value)
      if (!(c == '\t' || (c >= 32 && c <= 126))) {
        value.clear();
        break;
      }
    challenge = parse_www_authenticate(value);
  }

  // 3-4. Protected-resource metadata.
  std::vector<std::string> candidates;
  if (challenge.resource_metadata) {
    candidates.push_back(*challenge.resource_metadata);
  } else if (auto server = parse_url(mcp_url)) {
    const std::string base = server->origin() + "/.well-known/oauth-protected-resource";
    if (auto u = parse_url(base)) candidates.push_back(u->text);
    if (!server->trimmed_path().empty())
      if (auto u = parse_url(base + "/" + server->trimmed_path())) candidates.push_back(u->text);
  }
  std::optional<ProtectedResourceMetadata> resource_doc;
  for (const auto& candidate : candidates) {
    auto value = fetch_oauth_metadata(candidate);
    if (!value) continue;
    auto doc = read_protected_resource_metadata(*value);
    if (!doc || !doc->authorization_servers || doc->authorization_servers->empty()) continue;
    // A document naming another service would have the writer authorise a
    // token for that service and hand it to this server: passed over.
    if (doc->resource && !resource_belongs_to(*doc->resource, mcp_url)) continue;
    resource_doc = std::move(*doc);
    break;
  }
  if (!resource_doc) return fail("Could not fetch OAuth Protected Resource Metadata");

  // 5-6. Authorization-server metadata, from the first server only.
  std::vector<std::string> as_candidates;
  if (auto as = parse_url(resource_doc->authorization_servers->front())) {
    const std::string tp = as->trimmed_path();
    for (const char* well_known : {"/.well-known/oauth-authorization-server", "/.well-known/openid-configuration"}) {
      std::string text = as->origin() + well_known + (tp.empty() ? "" : "/" + tp);
      if (auto u = parse_url(text)) as_candidates.push_back(u->text);
    }
  }
  std::optional<AuthServerMetadata> as_doc;
  for (const auto& candidate : as_candidates) {
    auto value = fetch_oauth_metadata(candidate);
    if (!value) continue;
    auto doc = read_auth_server_metadata(*value);
    if (!doc) continue;
    as_doc = std::move(*doc);
    break;
  }
  if (!as_doc) return fail("Could not fetch Authorization Server Metadata");

  OAuthDiscovery d;
  d.resource = resource_doc->resource.value_or(mcp_url);
  d.authorization_endpoint = as_doc->authorization_endpoint;
  d.token_endpoint = as_doc->token_endpoint;
  d.registration_endpoint = as_doc->registration_endpoint;
  if (challenge.scope) {
    std::istringstream in(*challenge.scope);
    for (std::string s; in >> s;) d.scopes.push_back(s);
  }
  if (d.scopes.empty() && resource_doc->scopes_supported && !resource_doc->scopes_supported->empty())
    d.scopes = *resource_doc->scopes_supported;
  else if (d.scopes.empty() && as_doc->scopes_supported)
    d.scopes = *as_doc->scopes_supported;
  return d;
}

// ---- Random texts, PKCE, encoding --------------------------------------------

std::string map_to_unreserved_chars(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) out += kAlphabet[b % kAlphabet.size()];
  return out;
}

std::string random_oauth_string(std::size_t length) {
  std::string bytes(length, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(length)) != 1) std::abort();
  return map_to_unreserved_chars(bytes);
}

std::string code_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  unsigned char encoded[64];
  int n = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  std::string out(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n));
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string form_urlencode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// ---- Loopback callback ---------------------------------------------------------

const std::string_view kCallbackResponse =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 80\r\nConnection: close\r\n\r\n"
    "<html><body><p>Authorization complete. You can close this tab.</p></body></html>";

Result<OAuthCallback> parse_oauth_callback(std::string_view request) {
  std::string_view line = request.substr(0, request.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto parts = words(line);
  std::string_view target = parts.size() >= 2 ? parts[1] : std::string_view{};
  const auto q = target.find('?');
  std::string_view path = target.substr(0, q);
  constexpr std::string_view kSuffix = "/callback";
  if (path.size() < kSuffix.size() || path.substr(path.size() - kSuffix.size()) != kSuffix)
    return fail("Unexpected OAuth callback path");
  std::string_view query;
  if (q != std::string_view::npos) {
    query = target.substr(q + 1);
    query = query.substr(0, query.find('?'));
  }
  std::optional<std::string> code, state;
  std::size_t start = 0;
  while (!query.empty() && start <= query.size()) {
    std::size_t amp = query.find('&', start);
    std::string_view pair = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    const auto eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    if (name == "code") code = value;
    if (name == "state") state = value;
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  if (!code) return fail("OAuth callback missing code");
  if (!state) return fail("OAuth callback missing state");
  return OAuthCallback{std::move(*code), std::move(*state)};
}

namespace {

// The one hand-over between a flow's listener thread and its finish.
struct CallbackChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::variant<OAuthCallback, std::string>> outcome;
  bool sender_done = false;
  bool receiver_gone = false;
  int wake[2] = {-1, -1};  // written when the receiver is gone

  CallbackChannel() {
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  }
  ~CallbackChannel() {
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }
  void send(std::variant<OAuthCallback, std::string> item) {
    std::lock_guard lock(mutex);
    if (!receiver_gone) outcome = std::move(item);
    sender_done = true;
    ready.notify_all();
  }
  void close_receiver() {
    {
      std::lock_guard lock(mutex);
      receiver_gone = true;
      outcome.reset();
    }
    if (wake[1] >= 0) (void)!::write(wake[1], "x", 1);
  }
};

// Reads until the end of the request line, at most 4,096 bytes, however
// many packets it comes in; a connection silent for a few seconds counts as
// an empty request.
Result<std::string> read_request_line(int conn) {
  std::string got;
  char buf[kCallbackReadLimit];
  while (got.size() < kCallbackReadLimit && got.find('\n') == std::string::npos) {
    pollfd p{conn, POLLIN, 0};
    int ready = ::poll(&p, 1, kCallbackReadSilenceMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail("OAuth callback read failed: " + last_os_error());
    }
    if (ready == 0) break;
    ssize_t n = ::recv(conn, buf, kCallbackReadLimit - got.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("OAuth callback read failed: " + last_os_error());
    }
    if (n == 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

void oauth_callback_thread(int listener, std::shared_ptr<CallbackChannel> channel, Clock::time_point deadline) {
  int conn = -1;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fds[2] = {{listener, POLLIN, 0}, {channel->wake[0], POLLIN, 0}};
    int ready = ::poll(fds, channel->wake[0] >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && (fds[1].revents & POLLIN)) break;  // the flow was dropped
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
      conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) channel->send(std::string("OAuth callback connection failed"));
      break;
    }
    if (ready < 0) {
      channel->send(std::string("OAuth callback connection failed"));
      break;
    }
  }
  ::close(listener);  // one connection only: a second one is refused
  if (conn < 0) {
    std::lock_guard lock(channel->mutex);
    channel->sender_done = true;
    channel->ready.notify_all();
    return;
  }
  auto request = read_request_line(conn);
  if (!request) {
    ::close(conn);
    channel->send(request.error());
    return;
  }
  auto callback = parse_oauth_callback(text::from_utf8_lossy(*request));
  if (!callback) {
    ::close(conn);
    channel->send(callback.error());
    return;
  }
  std::string_view rest = kCallbackResponse;
  std::optional<std::string> write_error;
  while (!rest.empty()) {
    ssize_t put = ::send(conn, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      write_error = "OAuth callback response failed: " +
                    (put < 0 ? last_os_error() : std::string("failed to write whole buffer"));
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  ::close(conn);
  if (write_error) {
    channel->send(*write_error);
    return;
  }
  channel->send(std::move(*callback));
}

struct OAuthFlow {
  std::shared_ptr<CallbackChannel> channel;
  std::string state;
  std::string code_verifier;
  std::string token_endpoint;
  std::string client_id;
  std::string resource;
  std::string redirect_uri;
  std::optional<std::string> client_secret;
  Clock::time_point started;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, OAuthFlow> flows;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Flows whose lifetime has passed are dropped (their listeners close
// themselves at the same moment). Lock held by the caller.
void drop_expired(Registry& r) {
  const auto now = Clock::now();
  for (auto it = r.flows.begin(); it != r.flows.end();) {
    if (now - it->second.started >= std::chrono::seconds(kFlowLifetimeSeconds)) {
      it->second.channel->close_receiver();
      it = r.flows.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

void set_callback_wait_for_tests(int milliseconds) { g_callback_wait_ms = milliseconds; }

// ---- Tokens ----------------------------------------------------------------------

ordered_json to_reply(const OAuthTokens& tokens) {
  ordered_json out = ordered_json::object();
  out["accessToken"] = tokens.access_token;
  out["refreshToken"] = tokens.refresh_token ? ordered_json(*tokens.refresh_token) : ordered_json(nullptr);
  out["expiresIn"] = tokens.expires_in ? ordered_json(*tokens.expires_in) : ordered_json(nullptr);
  return out;
}

std::string token_request_body(const TokenRequest& r) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"grant_type", "authorization_code"}, {"code", r.code}, {"redirect_uri", r.redirect_uri},
      {"client_id", r.client_id}, {"code_verifier", r.code_verifier}, {"resource", r.resource}};
  if (r.client_secret) fields.emplace_back("client_secret", *r.client_secret);
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += form_urlencode(name) + "=" + form_urlencode(value);
  }
  return body;
}

Result<OAuthTokens> exchange_oauth_code(const TokenRequest& r) {
  if (auto checked = check_oauth_endpoint(r.token_endpoint); !checked) return fail(checked.error());
  auto answer = http::perform({.method = "POST",
                               .url = r.token_endpoint,
                               .headers = {{"Accept", "application/json"},
                                           {"Content-Type", "application/x-www-form-urlencoded"}},
                               .body = token_request_body(r)});
  if (!answer) {
    if (answer.error().kind == http::Failure::Kind::Request)
      return fail("OAuth token exchange failed: " + answer.error().message);
    return fail("OAuth token response parse failed: " + answer.error().message);
  }
  if (answer->status < 200 || answer->status > 299) return fail(status_failure("OAuth token HTTP ", *answer));
  auto parsed = parse_json_limited(answer->body);
  if (!parsed) return fail("OAuth token response parse failed: invalid JSON");
  const json& body = *parsed;
  auto access = body.is_object() ? body.find("access_token") : body.end();
  if (!body.is_object() || access == body.end() || !access->is_string())
    return fail("OAuth token response missing access_token");
  OAuthTokens tokens;
  tokens.access_token = access->get<std::string>();
  if (auto refresh = body.find("refresh_token"); refresh != body.end() && refresh->is_string())
    tokens.refresh_token = refresh->get<std::string>();
  if (auto expires = body.find("expires_in"); expires != body.end() && expires->is_number_unsigned())
    tokens.expires_in = expires->get<std::uint64_t>();
  return tokens;
}

// ---- The commands ------------------------------------------------------------------

Result<ordered_json> mcp_oauth_start(const std::string& mcp_url_raw) {
  const std::string mcp_url = text::trim(mcp_url_raw);
  if (mcp_url.empty()) return fail("MCP URL is empty");
  auto discovery = discover_oauth_endpoints(mcp_url);
  if (!discovery) return fail(discovery.error());

  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return fail("Failed to bind OAuth callback port: " + last_os_error());
  // Closed on every failure below; handed to the listener thread at the end.
  struct Guard {
    int& fd;
    ~Guard() {
      if (fd >= 0) ::close(fd);
    }
  } guard{listener};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 8) != 0)
    return fail("Failed to bind OAuth callback port: " + last_os_error());
  socklen_t len = sizeof addr;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return fail("OAuth callback local addr: " + last_os_error());
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/callback";

  if (!discovery->registration_endpoint) return fail("OAuth server does not support Dynamic Client Registration");
  if (auto checked = check_oauth_endpoint(*discovery->registration_endpoint); !checked) return fail(checked.error());
  const json registration = {{"client_name", "Quillmark"},
                             {"grant_types", {"authorization_code"}},
                             {"redirect_uris", {redirect_uri}},
                             {"response_types", {"code"}},
                             {"token_endpoint_auth_method", "none"}};
  auto answer = http::perform({.method = "POST",
                               .url = *discovery->registration_endpoint,
                               .headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                               .body = dump_compact(registration)});
  if (!answer) {
    if (answer.error().kind == http::Failure::Kind::Request)
      return fail("OAuth client registration failed: " + answer.error().message);
    return fail("OAuth registration response parse failed: " + answer.error().message);
  }
  if (answer->status < 200 || answer->status > 299)
    return fail(status_failure("OAuth client registration HTTP ", *answer));
  auto parsed = parse_json_limited(answer->body);
  if (!parsed) return fail("OAuth registration response parse failed: invalid JSON");
  const json& registered = *parsed;
  auto client_id = registered.is_object() ? registered.find("client_id") : registered.end();
  if (!registered.is_object() || client_id == registered.end() || !client_id->is_string())
    return fail("OAuth registration missing client_id");

  OAuthFlow flow;
  flow.client_id = client_id->get<std::string>();
  if (auto secret = registered.find("client_secret"); secret != registered.end() && secret->is_string())
    flow.client_secret = secret->get<std::string>();
  const std::string flow_id = random_oauth_string(24);
  flow.state = random_oauth_string(32);
  flow.code_verifier = random_oauth_string(64);
  const std::string challenge = code_challenge(flow.code_verifier);

  if (auto checked = check_oauth_endpoint(discovery->authorization_endpoint); !checked) return fail(checked.error());
  CurlUrl u;
  if (CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, discovery->authorization_endpoint.c_str(), 0); rc != CURLUE_OK)
    return fail(std::string("Invalid OAuth URL: ") + curl_url_strerror(rc));
  std::string query = u.get(CURLUPART_QUERY).value_or("");
  std::string scope;
  for (const auto& s : discovery->scopes) scope += (scope.empty() ? "" : " ") + s;
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"response_type", "code"},  {"client_id", flow.client_id},     {"redirect_uri", redirect_uri},
      {"state", flow.state},      {"code_challenge", challenge},      {"code_challenge_method", "S256"},
      {"resource", discovery->resource}};
  if (!scope.empty()) pairs.emplace_back("scope", scope);
  for (const auto& [name, value] : pairs) {
    if (!query.empty()) query += '&';
    query += form_urlencode(name) + "=" + form_urlencode(value);
  }
  // The parser would write percent escapes in lower case on the way out, so
  // the query is put back by hand: "%7E", as the form encoding gives it.
  const std::optional<std::string> fragment = u.get(CURLUPART_FRAGMENT);
  curl_url_set(u.h, CURLUPART_QUERY, nullptr, 0);
  curl_url_set(u.h, CURLUPART_FRAGMENT, nullptr, 0);
  const std::string authorization_url =
      u.get(CURLUPART_URL).value_or("") + "?" + query + (fragment ? "#" + *fragment : "");

  flow.token_endpoint = discovery->token_endpoint;
  flow.resource = discovery->resource;
  flow.redirect_uri = redirect_uri;
  flow.started = Clock::now();
  flow.channel = std::make_shared<CallbackChannel>();
  try {
    std::thread(oauth_callback_thread, listener, flow.channel,
                flow.started + std::chrono::seconds(kFlowLifetimeSeconds))
        .detach();
  } catch (const std::system_error& e) {
    return fail(std::string("Failed to start the OAuth callback listener: ") + e.what());
  }
  listener = -1;  // the thread owns it now

  {
    std::lock_guard lock(registry().mutex);
    drop_expired(registry());
    registry().flows[flow_id] = std::move(flow);
  }
  ordered_json reply = ordered_json::object();
  reply["flowId"] = flow_id;
  reply["authorizationUrl"] = authorization_url;
  return reply;
}

Result<ordered_json> mcp_oauth_finish(const std::string& flow_id) {
  OAuthFlow flow;
  {
    // Held only until the flow is out of the registry, not through the wait.
    std::lock_guard lock(registry().mutex);
    drop_expired(registry());
    auto found = registry().flows.find(flow_id);
    if (found == registry().flows.end()) return fail("OAuth flow expired or not found");
    flow = std::move(found->second);
    registry().flows.erase(found);
  }
  // Whatever happens next, the listener has nobody left to tell.
  struct Closer {
    CallbackChannel& channel;
    ~Closer() { channel.close_receiver(); }
  } closer{*flow.channel};

  std::optional<std::variant<OAuthCallback, std::string>> outcome;
  {
    std::unique_lock lock(flow.channel->mutex);
    flow.channel->ready.wait_for(lock, std::chrono::milliseconds(g_callback_wait_ms.load()),
                                 [&] { return flow.channel->outcome.has_value() || flow.channel->sender_done; });
    outcome = std::move(flow.channel->outcome);
  }
  if (!outcome) return fail("OAuth callback timed out");
  if (auto* error = std::get_if<std::string>(&*outcome)) return fail(*error);
  const auto& callback = std::get<OAuthCallback>(*outcome);
  if (callback.state != flow.state) return fail("OAuth state mismatch");
  auto tokens = exchange_oauth_code({.token_endpoint = flow.token_endpoint,
                                     .resource = flow.resource,
                                     .client_id = flow.client_id,
                                     .client_secret = flow.client_secret,
                                     .redirect_uri = flow.redirect_uri,
                                     .code = callback.code,
                                     .code_verifier = flow.code_verifier});
  if (!tokens) return fail(tokens.error());
  return to_reply(*tokens);
}

}  // namespace qm::mcp::oauth
