// OAuth discovery: URLs, the protected-resource and authorization-server
// metadata documents, and the probe that finds them for an MCP server.
#include "core/ascii.hpp"
#include "core/json_limits.hpp"
#include "core/text.hpp"
#include "mcp/http_client.hpp"
#include "mcp/oauth.hpp"
#include "mcp/oauth_internal.hpp"
#include "mcp/records.hpp"

namespace qm::mcp::oauth {
namespace {

// ASCII white space only, as used for header pieces.
bool ascii_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim_ascii(std::string_view s) {
  while (!s.empty() && ascii_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_white(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Strips any number of double quotes from each end. For example, "\"a\"" becomes a.
std::string trim_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

// Reads an optional list of texts: null is absence; anything else but an
// array of texts refuses the document.
Status read_text_list(const json& v, std::optional<std::vector<std::string>>& out) {
  // Null leaves out untouched, so the field stays absent.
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
  // In an object, a missing key is passed on as null, which makes every field optional at this
  // stage.
  if (value.is_object()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto found = value.find(keys[i]);
      if (auto st = apply(i, found == value.end() ? json(nullptr) : *found); !st) return st;
    }
    return ok();
  }
  if (value.is_array()) {
    // In an array, position gives the key. The length must equal the number of keys.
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

// For example, "/a/b/" gives "a/b".
std::string Url::trimmed_path() const {
  std::string_view p = path;
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  return std::string(p);
}

Result<Url> parse_url(const std::string& text) {
  CurlUrl u;
  // Schemes the URL library cannot fetch still parse, so check_oauth_endpoint can name the scheme
  // instead of reporting a parse error.
  CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  Url url;
  url.scheme = ascii::lower(u.get(CURLUPART_SCHEME).value_or(""));
  url.host = ascii::lower(u.get(CURLUPART_HOST).value_or(""));
  if (auto p = u.get(CURLUPART_PORT)) url.port = std::stoi(*p);
  // A URL with no path counts as "/".
  url.path = u.get(CURLUPART_PATH).value_or("/");
  // The parser's normal form, falling back to the input as written.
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
  // Read as optional so that a missing key and a null value are both caught by the checks below.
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
  // A root resource covers every path on the same origin.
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
    // Also true when the piece has no '=' at all, and then its first word is dropped.
    if (blank != std::string::npos && piece.find('=') > blank) {
      auto rest = piece.find_first_not_of(' ', blank);
      piece = rest == std::string::npos ? std::string() : piece.substr(rest);
    }
    // A repeated parameter keeps its last value.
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
  // Metadata is only fetched over HTTPS, or over http on loopback.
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
  // Only a transport failure stops discovery here. Any HTTP status goes on.
  if (!probe) return fail("MCP probe failed: " + probe.error().message);

  // 2. The challenge of a 401.
  Challenge challenge;
  // Only a 401 carries a challenge worth reading.
  if (probe->status == 401) {
    std::string value = probe->header("WWW-Authenticate").value_or("");
    // A header containing control or non-ASCII bytes is discarded whole, and discovery falls back
    // to the well-known URLs.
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
  // Candidates are tried in order, and any fetch or read failure moves on to the next.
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
  // A document with no resource of its own makes the MCP URL the resource.
  d.resource = resource_doc->resource.value_or(mcp_url);
  d.authorization_endpoint = as_doc->authorization_endpoint;
  d.token_endpoint = as_doc->token_endpoint;
  d.registration_endpoint = as_doc->registration_endpoint;
  // Scope precedence: the challenge's scope, split at white space, comes first. Next is the
  // resource document's list if it is non-empty, and last the authorization server's list.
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

}  // namespace qm::mcp::oauth
