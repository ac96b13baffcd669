#pragma once
// OAuth sign-in for HTTP MCP servers: discovery (protected-resource and
// authorization-server metadata), the one-shot loopback listener, dynamic
// client registration, PKCE (S256), the authorization URL, the flow registry
// and the code exchange.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qm::mcp::oauth {

// A URL as the URL parser understood it.
struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 host in brackets
  std::optional<int> port;  // only when written out
  std::string path;
  std::string text;  // the normal text form
  std::string origin() const;
  std::string trimmed_path() const;  // path without its leading and trailing "/"
};
Result<Url> parse_url(const std::string& text);

// https anywhere; http only on "localhost" (any case) or "127.0.0.1".
Result<Url> check_oauth_endpoint(const std::string& text);

struct OAuthDiscovery {
  std::string resource;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::optional<std::string> registration_endpoint;
  std::vector<std::string> scopes;
};

struct ProtectedResourceMetadata {
  std::optional<std::string> resource;
  std::optional<std::vector<std::string>> authorization_servers;
  std::optional<std::vector<std::string>> scopes_supported;
};
struct AuthServerMetadata {
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::optional<std::string> registration_endpoint;
  std::optional<std::vector<std::string>> scopes_supported;
};
Result<ProtectedResourceMetadata> read_protected_resource_metadata(const json& value);
Result<AuthServerMetadata> read_auth_server_metadata(const json& value);

// Does a protected-resource document's `resource` name the MCP server it was
// found for (same origin; path equal to, or a "/"-bounded prefix of, the
// server's path)?
bool resource_belongs_to(const std::string& resource, const std::string& mcp_url);

struct Challenge {
  std::optional<std::string> resource_metadata;
  std::optional<std::string> scope;
};
Challenge parse_www_authenticate(std::string_view value);

Result<json> fetch_oauth_metadata(const std::string& url);
Result<OAuthDiscovery> discover_oauth_endpoints(const std::string& mcp_url);

// Random texts over the 66 unreserved URL characters; the challenge of a
// PKCE verifier (base64url of its SHA-256, no padding).
std::string map_to_unreserved_chars(std::string_view bytes);
std::string random_oauth_string(std::size_t length);
std::string code_challenge(std::string_view verifier);
// application/x-www-form-urlencoded: letters, digits, "*-._" kept, blank as
// "+", every other byte as %XX.
std::string form_urlencode(std::string_view text);

struct OAuthCallback {
  std::string code;
  std::string state;
};
Result<OAuthCallback> parse_oauth_callback(std::string_view request);
// The exact answer the browser gets.
extern const std::string_view kCallbackResponse;

struct OAuthTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in;
};
ordered_json to_reply(const OAuthTokens& tokens);

struct TokenRequest {
  std::string token_endpoint;
  std::string resource;
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string redirect_uri;
  std::string code;
  std::string code_verifier;
};
std::string token_request_body(const TokenRequest& request);
Result<OAuthTokens> exchange_oauth_code(const TokenRequest& request);

// The two commands. A flow never finished is dropped, with its listener,
// this long after its start.
inline constexpr int kFlowLifetimeSeconds = 600;
Result<ordered_json> mcp_oauth_start(const std::string& mcp_url);
Result<ordered_json> mcp_oauth_finish(const std::string& flow_id);

// Tests shorten the 180-second wait for the browser.
void set_callback_wait_for_tests(int milliseconds);

}  // namespace qm::mcp::oauth
