// OAuth sign-in: random texts and PKCE, client registration, the flow
// registry, the code exchange and the two commands.
#include "mcp/oauth.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "core/error.hpp"
#include "core/json_limits.hpp"
#include "core/text.hpp"
#include "mcp/http_client.hpp"
#include "mcp/oauth_internal.hpp"
#include "mcp/records.hpp"

namespace qm::mcp::oauth {
namespace {

// Random bytes are mapped into these 66 characters, so a flow id, state or PKCE verifier never
// needs escaping in a query string or a form body.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

// Milliseconds that mcp_oauth_finish waits for the browser, 180 seconds unless changed. It is
// atomic so the test setter and a finish call can read and write it without sharing a lock.
std::atomic<int> g_callback_wait_ms{180000};

// Error text for an answer outside 2xx: the prefix, the status text, then the raw body, so the
// server's own explanation reaches the user.
std::string status_failure(const char* prefix, const http::Response& r) {
  return std::string(prefix) + http::status_text(r.status) + ": " + r.body;
}

}  // namespace

// ---- Random texts, PKCE, encoding --------------------------------------------

std::string map_to_unreserved_chars(std::string_view bytes) {
  // The output is always exactly as long as the input, one character per byte.
  std::string out;
  out.reserve(bytes.size());
  // Each byte b picks kAlphabet[b % 66]. For example, byte 200 gives 200 - 198 = 2, which is 'C'.
  for (unsigned char b : bytes) out += kAlphabet[b % kAlphabet.size()];
  return out;
}

std::string random_oauth_string(std::size_t length) {
  std::string bytes(length, '\0');
  // A result other than 1 means no cryptographic randomness was produced. The process aborts
  // rather than hand out a guessable state or verifier.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(length)) != 1) std::abort();
  return map_to_unreserved_chars(bytes);
}

std::string code_challenge(std::string_view verifier) {
  // SHA-256 of the verifier's bytes, which is 32 bytes.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // EVP_EncodeBlock turns 32 bytes into 11 groups of 4, which is 44 characters including one '='
  // pad, plus a terminating NUL. The 64-byte buffer has room for all of it.
  unsigned char encoded[64];
  int n = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  std::string out(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n));
  // Standard base64 becomes base64url: '+' becomes '-' and '/' becomes '_'. Dropping the padding
  // below leaves 43 characters.
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// Used for the token request body and the authorization query alike, so both are encoded the same
// way.
std::string form_urlencode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // A blank becomes '+'. For example, the scopes "a b" are sent as "a+b".
      out += '+';
    } else {
      // Any other byte becomes '%' and two upper-case hex digits. For example, '~' (0x7E) gives
      // hex[7] and hex[14], which is "%7E".
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// ---- The flow registry ----------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

// Everything mcp_oauth_finish needs once mcp_oauth_start has returned: the state to compare, the
// verifier and client data for the exchange, the channel to the listener thread, and the start
// time for expiry.
struct OAuthFlow {
  // Shared with the listener thread, which posts the callback or an error on it. Either side may
  // be the last to let go of it.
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

// Pending flows by flow id. The mutex guards the map, and every reader and writer takes it.
struct Registry {
  std::mutex mutex;
  std::map<std::string, OAuthFlow> flows;
};

Registry& registry() {
  // A function-local static: built on first use, and its construction is thread-safe.
  static Registry r;
  return r;
}

// Flows whose lifetime has passed are dropped (their listeners close
// themselves at the same moment). Lock held by the caller.
void drop_expired(Registry& r) {
  const auto now = Clock::now();
  for (auto it = r.flows.begin(); it != r.flows.end();) {
    // A flow lives for exactly kFlowLifetimeSeconds from its start. This is the same moment the
    // listener thread was given as its deadline.
    if (now - it->second.started >= std::chrono::seconds(kFlowLifetimeSeconds)) {
      // Wakes the listener thread if it is still waiting, so it closes its socket now instead of
      // at its own deadline.
      it->second.channel->close_receiver();
      // erase returns the next element, so the loop continues without an invalid iterator.
      it = r.flows.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

// Affects only finish calls that start after it. A wait already in progress keeps the value it
// loaded.
void set_callback_wait_for_tests(int milliseconds) { g_callback_wait_ms = milliseconds; }

// ---- Tokens ----------------------------------------------------------------------

ordered_json to_reply(const OAuthTokens& tokens) {
  // The reply always has all three keys. A missing refresh token or expiry is written as JSON null
  // rather than being left out.
  ordered_json out = ordered_json::object();
  out["accessToken"] = tokens.access_token;
  out["refreshToken"] = tokens.refresh_token ? ordered_json(*tokens.refresh_token) : ordered_json(nullptr);
  out["expiresIn"] = tokens.expires_in ? ordered_json(*tokens.expires_in) : ordered_json(nullptr);
  return out;
}

std::string token_request_body(const TokenRequest& r) {
  // The fields are written in a fixed order. For example, code "a b" appears as "code=a+b".
  std::vector<std::pair<std::string, std::string>> fields = {
      {"grant_type", "authorization_code"}, {"code", r.code}, {"redirect_uri", r.redirect_uri},
      {"client_id", r.client_id}, {"code_verifier", r.code_verifier}, {"resource", r.resource}};
  // client_secret is sent only when registration returned one. A public client sends none.
  if (r.client_secret) fields.emplace_back("client_secret", *r.client_secret);
  std::string body;
  for (const auto& [name, value] : fields) {
    // A '&' goes between pairs, never before the first.
    if (!body.empty()) body += '&';
    body += form_urlencode(name) + "=" + form_urlencode(value);
  }
  return body;
}

Result<OAuthTokens> exchange_oauth_code(const TokenRequest& r) {
  // Checked again here, so a code is never posted over plain HTTP to a host other than loopback.
  if (auto checked = check_oauth_endpoint(r.token_endpoint); !checked) return fail(checked.error());
  auto answer = http::perform({.method = "POST",
                               .url = r.token_endpoint,
                               .headers = {{"Accept", "application/json"},
                                           {"Content-Type", "application/x-www-form-urlencoded"}},
                               .body = token_request_body(r)});
  if (!answer) {
    // A failure of kind Request is reported as a failed exchange. Every other failure kind is
    // reported as a parse failure.
    if (answer.error().kind == http::Failure::Kind::Request)
      return fail("OAuth token exchange failed: " + answer.error().message);
    return fail("OAuth token response parse failed: " + answer.error().message);
  }
  if (answer->status < 200 || answer->status > 299) return fail(status_failure("OAuth token HTTP ", *answer));
  // A parse with limits, so an absurdly nested answer is rejected as invalid JSON.
  auto parsed = parse_json_limited(answer->body);
  if (!parsed) return fail("OAuth token response parse failed: invalid JSON");
  const json& body = *parsed;
  // find is only called on an object. For other values, end() stands in so the next check never
  // dereferences anything.
  auto access = body.is_object() ? body.find("access_token") : body.end();
  if (!body.is_object() || access == body.end() || !access->is_string())
    return fail("OAuth token response missing access_token");
  OAuthTokens tokens;
  tokens.access_token = access->get<std::string>();
  // The optional fields are kept only with the right type. For example, expires_in 3600 is kept,
  // but "3600", -1 or 3600.5 are silently dropped.
  if (auto refresh = body.find("refresh_token"); refresh != body.end() && refresh->is_string())
    tokens.refresh_token = refresh->get<std::string>();
  if (auto expires = body.find("expires_in"); expires != body.end() && expires->is_number_unsigned())
    tokens.expires_in = expires->get<std::uint64_t>();
  return tokens;
}

// ---- The commands ------------------------------------------------------------------

Result<ordered_json> mcp_oauth_start(const std::string& mcp_url_raw) {
  const std::string mcp_url = text::trim(mcp_url_raw);
  // An empty or blank URL fails before any network traffic.
  if (mcp_url.empty()) return fail("MCP URL is empty");
  // Discovery comes first, so no socket is opened for a server that offers no OAuth.
  auto discovery = discover_oauth_endpoints(mcp_url);
  if (!discovery) return fail(discovery.error());

  // SOCK_CLOEXEC keeps the listening socket out of child processes.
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
  // The port stays 0 from zero-initialisation, so the kernel picks a free port. The socket is
  // bound to loopback only.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 8) != 0)
    return fail("Failed to bind OAuth callback port: " + last_os_error());
  socklen_t len = sizeof addr;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return fail("OAuth callback local addr: " + last_os_error());
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/callback";

  // Without registration there is no client id to sign in with, so the flow cannot go on.
  if (!discovery->registration_endpoint) return fail("OAuth server does not support Dynamic Client Registration");
  if (auto checked = check_oauth_endpoint(*discovery->registration_endpoint); !checked) return fail(checked.error());
  // Registers a public client: code grant only, this exact redirect URI, and no client
  // authentication at the token endpoint.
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
  // A secret, if the server issues one, is kept for the code exchange.
  if (auto secret = registered.find("client_secret"); secret != registered.end() && secret->is_string())
    flow.client_secret = secret->get<std::string>();
  // Three independent random texts. The flow id is handed to the caller, the state is checked
  // against the callback, and the 64-character verifier is revealed only at the exchange.
  const std::string flow_id = random_oauth_string(24);
  flow.state = random_oauth_string(32);
  flow.code_verifier = random_oauth_string(64);
  const std::string challenge = code_challenge(flow.code_verifier);

  // The browser is sent to this endpoint, so it must pass the same HTTPS rule.
  if (auto checked = check_oauth_endpoint(discovery->authorization_endpoint); !checked) return fail(checked.error());
  CurlUrl u;
  if (CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, discovery->authorization_endpoint.c_str(), 0); rc != CURLUE_OK)
    return fail(std::string("Invalid OAuth URL: ") + curl_url_strerror(rc));
  // A query already in the endpoint is kept and the new pairs follow it. For example,
  // "…/authorize?tenant=x" becomes "tenant=x&response_type=code&…".
  std::string query = u.get(CURLUPART_QUERY).value_or("");
  std::string scope;
  // Scopes are joined with single blanks, which the form encoding then writes as '+'.
  for (const auto& s : discovery->scopes) scope += (scope.empty() ? "" : " ") + s;
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"response_type", "code"},  {"client_id", flow.client_id},     {"redirect_uri", redirect_uri},
      {"state", flow.state},      {"code_challenge", challenge},      {"code_challenge_method", "S256"},
      {"resource", discovery->resource}};
  // With no scopes known, the scope parameter is left out entirely rather than sent empty.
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
  // The result is the URL without query or fragment, then '?' and the hand-built query, then any
  // original fragment last.
  const std::string authorization_url =
      u.get(CURLUPART_URL).value_or("") + "?" + query + (fragment ? "#" + *fragment : "");

  flow.token_endpoint = discovery->token_endpoint;
  flow.resource = discovery->resource;
  flow.redirect_uri = redirect_uri;
  // Taken after every fallible network step, so the lifetime counts from the moment the flow is
  // ready.
  flow.started = Clock::now();
  flow.channel = std::make_shared<CallbackChannel>();
  // Thread creation can throw. The guard still owns the socket then, so it is closed on that
  // return too.
  try {
    // The deadline equals the flow's expiry, so the listener and the registry entry end together.
    std::thread(oauth_callback_thread, listener, flow.channel,
                flow.started + std::chrono::seconds(kFlowLifetimeSeconds))
        .detach();
  } catch (const std::system_error& e) {
    return fail(std::string("Failed to start the OAuth callback listener: ") + e.what());
  }
  listener = -1;  // the thread owns it now

  {
    // Expired flows are purged only here and in finish. There is no background sweep.
    std::lock_guard lock(registry().mutex);
    drop_expired(registry());
    registry().flows[flow_id] = std::move(flow);
  }
  // flowId is what the caller passes to mcp_oauth_finish. authorizationUrl is opened in the
  // browser.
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
    // Runs on every return below, including timeouts and failed exchanges.
    ~Closer() { channel.close_receiver(); }
  } closer{*flow.channel};

  std::optional<std::variant<OAuthCallback, std::string>> outcome;
  {
    std::unique_lock lock(flow.channel->mutex);
    // Ends when an outcome arrives, when the listener says it is done without one, or when the
    // wait runs out. The predicate also absorbs spurious wake-ups.
    flow.channel->ready.wait_for(lock, std::chrono::milliseconds(g_callback_wait_ms.load()),
                                 [&] { return flow.channel->outcome.has_value() || flow.channel->sender_done; });
    // Stays empty after a timeout, and also when the listener finished with nothing to report.
    outcome = std::move(flow.channel->outcome);
  }
  // A timeout and a listener that gave up without a connection both end up here.
  if (!outcome) return fail("OAuth callback timed out");
  // The string alternative is the listener's own error text, such as a bad path or a missing code.
  if (auto* error = std::get_if<std::string>(&*outcome)) return fail(*error);
  const auto& callback = std::get<OAuthCallback>(*outcome);
  // A callback whose state differs was not started by this flow, so its code is never exchanged.
  if (callback.state != flow.state) return fail("OAuth state mismatch");
  // The exchange must repeat the redirect URI used in the authorization URL, and it sends the
  // verifier whose challenge went there.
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
