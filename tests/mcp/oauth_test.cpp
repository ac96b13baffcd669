// OAuth sign-in: the endpoint rule, the challenge, discovery, the loopback
// callback, PKCE and the random texts, registration and the code exchange,
// against a scripted authorization server on cpp-httplib.
#include <gtest/gtest.h>

#include <regex>

#include "mcp/oauth.hpp"
#include "mcp_test_support.hpp"

namespace qm::mcp::oauth {
namespace {

using namespace test;

TEST(OAuthEndpoint, TransportRule) {
  struct Case {
    const char* url;
    const char* verdict;
  } cases[] = {
      {"https://auth.example.com:8443/x", "ok"},
      {"https://10.0.0.1/x", "ok"},
      {"http://localhost:9000/x", "ok"},
      {"http://LocalHost/x", "ok"},
      {"http://127.0.0.1:1/x", "ok"},
      {"http://127.0.0.2/x", "OAuth endpoint must use HTTPS (got http://127.0.0.2)"},
      {"http://[::1]:80/x", "OAuth endpoint must use HTTPS (got http://[::1])"},
      {"http://192.168.1.1/x", "OAuth endpoint must use HTTPS (got http://192.168.1.1)"},
      {"ftp://example.com/x", "OAuth endpoint must use HTTPS (got ftp://example.com)"},
      {"not a url", "Invalid OAuth URL: "},
  };
  for (const auto& c : cases) {
    auto got = check_oauth_endpoint(c.url);
    std::string verdict = got ? "ok" : got.error();
    EXPECT_EQ(verdict.substr(0, std::string(c.verdict).size()), c.verdict) << c.url;
  }
}

TEST(OAuthDiscoveryParts, ChallengeAndOrigins) {
  // Quoted parameters are read whatever their order, and a quoted value may hold blanks.
  auto c = parse_www_authenticate(R"(Bearer error="invalid_token", scope="read write", resource_metadata="https://a/prm")");
  EXPECT_EQ(c.resource_metadata, "https://a/prm");
  EXPECT_EQ(c.scope, "read write");
  // An empty quoted value is present but empty, which differs from the missing value of a
  // non-Bearer challenge.
  auto d = parse_www_authenticate(R"(Bearer resource_metadata="")");
  EXPECT_EQ(d.resource_metadata, "");
  EXPECT_FALSE(parse_www_authenticate("Basic realm=\"x\"").resource_metadata.has_value());

  // origin() lowercases the host and drops the default port 443. trimmed_path() strips slashes at
  // both ends.
  auto u = parse_url("https://Example.COM:443/api/mcp/");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->origin(), "https://example.com");
  EXPECT_EQ(u->trimmed_path(), "api/mcp");
  EXPECT_EQ(parse_url("https://example.com:8443/")->origin(), "https://example.com:8443");

  // A resource belongs to the server URL when the origin matches exactly and its path is a
  // whole-segment prefix. So "/api" and "" match "/api/mcp", but "/ap" does not, and a different
  // port fails.
  EXPECT_TRUE(resource_belongs_to("https://example.com/api", "https://example.com/api/mcp"));
  EXPECT_TRUE(resource_belongs_to("https://example.com", "https://example.com/api/mcp"));
  EXPECT_TRUE(resource_belongs_to("https://example.com/api/mcp", "https://example.com/api/mcp"));
  EXPECT_FALSE(resource_belongs_to("https://example.com/ap", "https://example.com/api/mcp"));
  EXPECT_FALSE(resource_belongs_to("https://other.example/api", "https://example.com/api/mcp"));
  EXPECT_FALSE(resource_belongs_to("https://example.com:444/api", "https://example.com/api/mcp"));
}

TEST(OAuthDiscoveryParts, DocumentReaders) {
  // A null resource and unknown members are accepted; authorization_servers, when present, must be
  // an array of texts.
  EXPECT_TRUE(read_protected_resource_metadata(json::parse(R"({"resource":null,"x":1})")).has_value());
  EXPECT_FALSE(read_protected_resource_metadata(json::parse(R"({"authorization_servers":"a"})")).has_value());
  EXPECT_FALSE(read_protected_resource_metadata(json::parse(R"({"authorization_servers":[1]})")).has_value());
  // An array document is accepted with three elements and refused with two.
  EXPECT_TRUE(read_protected_resource_metadata(json::parse(R"(["r",["a"],null])")).has_value());
  EXPECT_FALSE(read_protected_resource_metadata(json::parse(R"(["r",["a"]])")).has_value());
  EXPECT_FALSE(read_protected_resource_metadata(json::parse("5")).has_value());
  // Server metadata needs both endpoints as texts; registration_endpoint is optional.
  EXPECT_FALSE(read_auth_server_metadata(json::parse(R"({"authorization_endpoint":"a"})")).has_value());
  EXPECT_FALSE(read_auth_server_metadata(json::parse(R"({"authorization_endpoint":1,"token_endpoint":"t"})")).has_value());
  auto ok = read_auth_server_metadata(json::parse(R"({"authorization_endpoint":"a","token_endpoint":"t"})"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(ok->registration_endpoint.has_value());
}

// A scripted authorization setup on one loopback port: the MCP endpoint,
// the metadata documents, registration, authorization and token endpoints.
struct AuthFake {
  // One loopback server plays the MCP endpoint, the metadata documents and the registration,
  // authorize and token endpoints. The tests change the public fields to script each answer.
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::vector<std::string> log;  // "GET /path" per request
  std::map<std::string, std::pair<int, std::string>> documents;  // path → status, body
  std::string challenge;       // WWW-Authenticate of the 401 ("" → answer 200)
  std::pair<int, std::string> registration{201, R"({"client_id":"client-1"})"};
  std::pair<int, std::string> token{200, R"({"access_token":"at","refresh_token":"rt","expires_in":3600})"};
  std::string last_token_body;
  std::string auth_state_override;  // when set, the redirect carries this state

  AuthFake() {
    auto record = [this](const httplib::Request& req) {
      std::lock_guard lock(mutex);
      log.push_back(req.method + " " + req.path);
    };
    // With no challenge the probe gets 200 "{}"; otherwise a 401 carrying the challenge.
    server.Post("/mcp", [this, record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      if (challenge.empty()) {
        res.status = 200;
        res.set_content("{}", "application/json");
        return;
      }
      res.status = 401;
      res.set_header("WWW-Authenticate", challenge);
    });
    // Any well-known path not in documents gets a 404 but is still logged.
    server.Get(R"(/\.well-known/.*)", [this, record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      auto found = documents.find(req.path);
      if (found == documents.end()) {
        res.status = 404;
        return;
      }
      res.status = found->second.first;
      res.set_content(found->second.second, "application/json");
    });
    server.Post("/register", [this, record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = registration.first;
      res.set_content(registration.second, "application/json");
    });
    server.Get("/authorize", [this, record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      std::string state = auth_state_override.empty() ? req.get_param_value("state") : auth_state_override;
      res.status = 302;
      // Redirects to the client's redirect_uri with code "the+code". Decoded, that is "the code",
      // which the token request re-encodes. The state is echoed unless the override replaces it.
      res.set_header("Location", req.get_param_value("redirect_uri") + "?code=the+code&state=" + state);
    });
    server.Post("/token", [this, record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      last_token_body = req.body;
      res.status = token.first;
      res.set_content(token.second, "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~AuthFake() {
    server.stop();
    thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex);
    return log;
  }
  // The usual documents: resource at /.well-known/oauth-protected-resource,
  // server metadata at the root well-known path.
  void standard(const std::string& resource_extra = "") {
    documents["/.well-known/oauth-protected-resource"] = {
        200, R"({"resource":")" + base() + R"(/mcp","authorization_servers":[")" + base() + R"("])" +
                 resource_extra + "}"};
    documents["/.well-known/oauth-authorization-server"] = {
        200, R"({"authorization_endpoint":")" + base() + R"(/authorize","token_endpoint":")" + base() +
                 R"(/token","registration_endpoint":")" + base() + R"(/register","scopes_supported":["as1"]})"};
  }
};

TEST(OAuthDiscovery, Cases) {
  {  // The challenge's resource_metadata is the only candidate, even when it fails.
    AuthFake f;
    f.challenge = R"(Bearer resource_metadata=")" + f.base() + R"(/.well-known/custom")";
    f.standard();
    EXPECT_EQ(discover_oauth_endpoints(f.base() + "/mcp").error(), "Could not fetch OAuth Protected Resource Metadata");
    // The custom document's 404 ends discovery without falling back to the standard paths.
    EXPECT_EQ(f.requests(), (std::vector<std::string>{"POST /mcp", "GET /.well-known/custom"}));
  }
  {  // An empty resource_metadata tries nothing else.
    AuthFake f;
    f.challenge = R"(Bearer resource_metadata="")";
    f.standard();
    EXPECT_EQ(discover_oauth_endpoints(f.base() + "/mcp").error(), "Could not fetch OAuth Protected Resource Metadata");
    EXPECT_EQ(f.requests().size(), 1u);
  }
  {  // A 200 probe goes on to the well-known paths; challenge scopes win.
    AuthFake f;
    f.standard(R"(,"scopes_supported":["prm1"])");
    auto d = discover_oauth_endpoints(f.base() + "/mcp");
    ASSERT_TRUE(d.has_value()) << d.error();
    EXPECT_EQ(d->resource, f.base() + "/mcp");
    EXPECT_EQ(d->scopes, (std::vector<std::string>{"prm1"}));
    EXPECT_EQ(d->registration_endpoint, f.base() + "/register");
  }
  {  // Scopes from the challenge (several blanks), else the server's list.
    AuthFake f;
    f.challenge = R"(Bearer scope="read   write", error="invalid_token")";
    f.standard();
    // Runs of blanks split the challenge scope into separate scopes. An empty scope falls back to
    // the server's "as1", because the standard resource document lists none.
    EXPECT_EQ(discover_oauth_endpoints(f.base() + "/mcp")->scopes, (std::vector<std::string>{"read", "write"}));
    f.challenge = R"(Bearer scope="")";
    EXPECT_EQ(discover_oauth_endpoints(f.base() + "/mcp")->scopes, (std::vector<std::string>{"as1"}));
  }
  {  // Path candidates: first the root, then the path-suffixed document.
    AuthFake f;
    f.standard();
    f.documents["/.well-known/oauth-protected-resource/api/mcp"] = f.documents["/.well-known/oauth-protected-resource"];
    f.documents["/.well-known/oauth-protected-resource"] = {200, R"({"authorization_servers":[]})"};
    f.documents["/.well-known/oauth-protected-resource/api/mcp"].second =
        R"({"authorization_servers":[")" + f.base() + R"(/tenant/x","https://second"]})";
    f.documents["/.well-known/openid-configuration/tenant/x"] = {
        200, R"({"authorization_endpoint":"https://a/authorize","token_endpoint":"https://a/token"})"};
    auto d = discover_oauth_endpoints(f.base() + "/api/mcp/");
    ASSERT_TRUE(d.has_value()) << d.error();
    EXPECT_EQ(d->resource, f.base() + "/api/mcp/");  // as passed in
    EXPECT_FALSE(d->registration_endpoint.has_value());
    EXPECT_TRUE(d->scopes.empty());
    // The probe meets a 404 (no route here), and discovery goes on.
    EXPECT_EQ(f.requests(), (std::vector<std::string>{
                                "GET /.well-known/oauth-protected-resource",
                                "GET /.well-known/oauth-protected-resource/api/mcp",
                                "GET /.well-known/oauth-authorization-server/tenant/x",
                                "GET /.well-known/openid-configuration/tenant/x"}));
  }
  {  // A document naming another service's resource is passed over.
    AuthFake f;
    f.standard();
    // The resource's origin differs from the server URL, so the only document is rejected and
    // discovery fails.
    f.documents["/.well-known/oauth-protected-resource"].second =
        R"({"resource":"https://bank.example/api","authorization_servers":[")" + f.base() + R"("]})";
    EXPECT_EQ(discover_oauth_endpoints(f.base() + "/mcp").error(), "Could not fetch OAuth Protected Resource Metadata");
  }
  {  // An authorization server on plain http elsewhere is refused without a request.
    AuthFake f;
    f.standard();
    // A plain-http non-loopback server fails the transport rule, and its metadata fetch fails
    // before any request.
    f.documents["/.well-known/oauth-protected-resource"].second = R"({"authorization_servers":["http://10.9.9.9"]})";
    EXPECT_EQ(discover_oauth_endpoints(f.base() + "/mcp").error(), "Could not fetch Authorization Server Metadata");
  }
  // Nothing listens on port 1, so the probe itself fails.
  EXPECT_EQ(discover_oauth_endpoints("http://127.0.0.1:1/mcp").error().rfind("MCP probe failed: ", 0), 0u);
}

TEST(OAuthCallbackParsing, Targets) {
  struct Case {
    const char* target;
    const char* outcome;
  } cases[] = {
      {"/callback?code=c&state=s", "c|s"},
      {"/oauth/callback?state=s&code=c", "c|s"},
      {"/callback/?code=c&state=s", "Unexpected OAuth callback path"},
      {"/favicon.ico", "Unexpected OAuth callback path"},
      {"/callback?state=s", "OAuth callback missing code"},
      {"/callback?error=access_denied&state=s", "OAuth callback missing code"},
      {"/callback", "OAuth callback missing code"},
      {"/callback?code=c", "OAuth callback missing state"},
      {"/callback?code=1&code=2&state=s", "2|s"},
      {"/callback?code&state=s", "|s"},
      {"/callback?code=a+b&state=x%7Ey", "a b|x~y"},
  };
  for (const auto& c : cases) {
    auto got = parse_oauth_callback(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(got ? got->code + "|" + got->state : got.error(), c.outcome) << c.target;
  }
  EXPECT_EQ(parse_oauth_callback("").error(), "Unexpected OAuth callback path");
  // The page from "<html>" to the end is 80 bytes, so changing its text fails this count.
  EXPECT_EQ(kCallbackResponse.size() - kCallbackResponse.find("<html>"), 80u);
}

TEST(OAuthRandomAndPkce, TextsAndVector) {
  // A fixed verifier must map to this exact challenge.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const std::regex alphabet("^[A-Za-z0-9._~-]*$");
  for (std::size_t n : {24u, 32u, 64u}) {
    auto s = random_oauth_string(n);
    EXPECT_EQ(s.size(), n);
    EXPECT_TRUE(std::regex_match(s, alphabet)) << s;
    // 43 characters is the unpadded base64url length of a 32-byte digest.
    EXPECT_EQ(code_challenge(s).size(), 43u);
  }
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  // Each byte indexes a 66-character alphabet modulo 66. Bytes 0 to 2 give "ABC", byte 65 the last
  // character '~', and byte 66 wraps back to 'A'.
  auto mapped = map_to_unreserved_chars(all_bytes);
  EXPECT_EQ(mapped.substr(0, 3), "ABC");
  EXPECT_EQ(mapped[65], '~');
  EXPECT_EQ(mapped[66], 'A');
  // Space becomes '+'. '*', '-', '.' and '_' stay as they are, while '~', '/' and '+' are
  // percent-encoded.
  EXPECT_EQ(form_urlencode("read write~a*b-c._/+"), "read+write%7Ea*b-c._%2F%2B");
}

// Sends a raw GET to a loopback port and reads until the peer closes. When connect fails, it
// stores the strerror text in *error and returns "".
std::string get_raw(int port, const std::string& target, std::string* error = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (error) *error = std::strerror(errno);
    ::close(fd);
    return "";
  }
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // In two packets: the listener reads to the end of the request line.
  (void)::write(fd, req.data(), 10);
  std::this_thread::sleep_for(50ms);
  (void)::write(fd, req.data() + 10, req.size() - 10);
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return all;
}

// What a browser does with the authorization URL: follow the fake's
// redirect to the loopback listener.
struct Browser {
  std::string page;
  int port = 0;
  // Fetches the authorize path from the fake (the URL minus its base), requires the 302, and takes
  // the loopback port and path from Location. It then sends them to the listener and keeps the
  // port for later checks.
  void visit(AuthFake& fake, const std::string& authorization_url) {
    httplib::Client client("127.0.0.1", fake.port);
    auto res = client.Get(authorization_url.substr(fake.base().size()));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 302);
    std::string location = res->get_header_value("Location");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(location, m, std::regex("^http://127\\.0\\.0\\.1:(\\d+)(/.*)$"))) << location;
    port = std::stoi(m[1]);
    page = get_raw(port, m[2]);
  }
};

std::string query_value(const std::string& url, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(url, m, std::regex("[?&]" + name + "=([^&]*)"))) return "<none>";
  return m[1];
}

TEST(OAuthSignIn, StartBrowserFinish) {
  AuthFake fake;
  fake.standard();
  fake.challenge = R"(Bearer scope="read write")";
  // Blanks and a newline around the URL are trimmed before discovery.
  auto started = mcp_oauth_start("  " + fake.base() + "/mcp \n");
  ASSERT_TRUE(started.has_value()) << started.error();
  const std::string flow_id = (*started)["flowId"];
  const std::string url = (*started)["authorizationUrl"];
  EXPECT_EQ(dump_compact(*started).rfind("{\"flowId\":", 0), 0u);
  EXPECT_EQ(flow_id.size(), 24u);
  // The client id comes from the fake's registration answer, and the redirect goes to a loopback
  // port chosen at start.
  EXPECT_EQ(url.rfind(fake.base() + "/authorize?response_type=code&client_id=client-1&redirect_uri=http%3A%2F%2F127.0.0.1%3A", 0), 0u) << url;
  // The challenge scope "read write" arrives form-encoded.
  EXPECT_EQ(query_value(url, "scope"), "read+write");
  EXPECT_EQ(query_value(url, "code_challenge_method"), "S256");
  EXPECT_EQ(query_value(url, "resource"), form_urlencode(fake.base() + "/mcp"));
  // The state may carry '~' encoded as %7E; decoding it first lets the length check count
  // characters.
  std::string state = std::regex_replace(query_value(url, "state"), std::regex("%7E"), "~");
  EXPECT_EQ(state.size(), 32u);

  Browser browser;
  browser.visit(fake, url);
  EXPECT_EQ(browser.page, std::string(kCallbackResponse));
  auto finished = mcp_oauth_finish(flow_id);
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(dump_compact(*finished), R"({"accessToken":"at","refreshToken":"rt","expiresIn":3600})");
  // The authorize redirect's "the+code" decodes to "the code", which the token body re-encodes as
  // "the+code".
  EXPECT_NE(fake.last_token_body.find("grant_type=authorization_code&code=the+code&redirect_uri="), std::string::npos);
  EXPECT_EQ(fake.last_token_body.find("client_secret"), std::string::npos);  // six fields
  // A finished flow is removed, so finishing it again fails.
  EXPECT_EQ(mcp_oauth_finish(flow_id).error(), "OAuth flow expired or not found");
  std::string refused;
  // After finish the loopback listener is closed.
  EXPECT_EQ(get_raw(browser.port, "/callback?code=x&state=y", &refused), "");
  EXPECT_EQ(refused, "Connection refused");
}

TEST(OAuthSignIn, TamperedStateAndTimeouts) {
  AuthFake fake;
  fake.standard();
  fake.auth_state_override = "tampered";
  auto started = mcp_oauth_start(fake.base() + "/mcp");
  ASSERT_TRUE(started.has_value()) << started.error();
  Browser browser;
  browser.visit(fake, (*started)["authorizationUrl"]);
  // The redirect's state differs from the one sent, so finish fails and never requests a token.
  EXPECT_EQ(mcp_oauth_finish((*started)["flowId"]).error(), "OAuth state mismatch");
  for (const auto& r : fake.requests()) EXPECT_NE(r, "POST /token");

  // No redirect in time: timed out, and the port is closed afterwards.
  set_callback_wait_for_tests(300);
  auto idle = mcp_oauth_start(fake.base() + "/mcp");
  ASSERT_TRUE(idle.has_value());
  const std::string url = (*idle)["authorizationUrl"];
  // The listener's port is read from the still-encoded redirect_uri.
  const int port = std::stoi(std::regex_replace(query_value(url, "redirect_uri"),
                                                std::regex("^http%3A%2F%2F127\\.0\\.0\\.1%3A(\\d+).*$"), "$1"));
  EXPECT_EQ(mcp_oauth_finish((*idle)["flowId"]).error(), "OAuth callback timed out");
  set_callback_wait_for_tests(180000);
  // A short pause before checking that the timed-out listener has closed its port.
  std::this_thread::sleep_for(100ms);
  std::string refused;
  EXPECT_EQ(get_raw(port, "/callback?code=x&state=y", &refused), "");
  EXPECT_EQ(refused, "Connection refused");

  EXPECT_EQ(mcp_oauth_finish("never-started").error(), "OAuth flow expired or not found");
  EXPECT_EQ(mcp_oauth_start(" \t").error(), "MCP URL is empty");
}

TEST(OAuthSignIn, RegistrationAnswers) {
  struct Case {
    std::pair<int, std::string> answer;
    const char* outcome;
  } cases[] = {
      {{400, "bad body"}, "OAuth client registration HTTP 400 Bad Request: bad body"},
      {{599, ""}, "OAuth client registration HTTP 599 <unknown status code>: "},
      {{201, R"({"client_id":7})"}, "OAuth registration missing client_id"},
      {{201, "nope"}, "OAuth registration response parse failed: "},
      {{201, R"({"client_id":"c","client_secret":""})"}, "ok"},
  };
  for (const auto& c : cases) {
    AuthFake fake;
    fake.standard();
    fake.registration = c.answer;
    auto started = mcp_oauth_start(fake.base() + "/mcp");
    std::string outcome = started ? "ok" : started.error();
    EXPECT_EQ(outcome.substr(0, std::string(c.outcome).size()), c.outcome);
    if (started) {
      Browser browser;
      browser.visit(fake, (*started)["authorizationUrl"]);
      ASSERT_TRUE(mcp_oauth_finish((*started)["flowId"]).has_value());
      EXPECT_NE(fake.last_token_body.find("&client_secret="), std::string::npos);  // seven fields, secret last
      EXPECT_EQ(fake.last_token_body.substr(fake.last_token_body.size() - 15), "&client_secret=");
    }
  }
  // Metadata without a registration_endpoint fails start, because registration is the only way
  // this flow gets a client id.
  AuthFake no_registration;
  no_registration.standard();
  no_registration.documents["/.well-known/oauth-authorization-server"].second =
      R"({"authorization_endpoint":"https://a/authorize","token_endpoint":"https://a/token"})";
  EXPECT_EQ(mcp_oauth_start(no_registration.base() + "/mcp").error(),
            "OAuth server does not support Dynamic Client Registration");
}

TEST(OAuthTokenExchange, Answers) {
  struct Case {
    std::pair<int, std::string> answer;
    const char* outcome;
  } cases[] = {
      {{200, R"({"access_token":"a"})"}, R"({"accessToken":"a","refreshToken":null,"expiresIn":null})"},
      {{200, R"({"access_token":"a","expires_in":3600,"refresh_token":5})"},
       R"({"accessToken":"a","refreshToken":null,"expiresIn":3600})"},
      {{200, R"({"access_token":"a","expires_in":"3600"})"}, R"({"accessToken":"a","refreshToken":null,"expiresIn":null})"},
      {{200, R"({"access_token":"a","expires_in":3600.0})"}, R"({"accessToken":"a","refreshToken":null,"expiresIn":null})"},
      {{200, R"({"access_token":"a","expires_in":-1})"}, R"({"accessToken":"a","refreshToken":null,"expiresIn":null})"},
      {{200, R"({"access_token":5})"}, "OAuth token response missing access_token"},
      {{200, R"([])"}, "OAuth token response missing access_token"},
      {{200, "not json"}, "OAuth token response parse failed: "},
      {{400, R"({"error":"invalid_grant"})"}, R"(OAuth token HTTP 400 Bad Request: {"error":"invalid_grant"})"},
  };
  for (const auto& c : cases) {
    AuthFake fake;
    fake.token = c.answer;
    // Fields in order: token endpoint, resource, client id, optional secret, redirect URI, code
    // and verifier.
    TokenRequest r{fake.base() + "/token", "https://res", "cid", std::nullopt, "http://127.0.0.1:1/callback", "c", "v"};
    auto got = exchange_oauth_code(r);
    std::string outcome = got ? dump_compact(to_reply(*got)) : got.error();
    EXPECT_EQ(outcome.substr(0, std::string(c.outcome).size()), c.outcome) << c.answer.second;
  }
  TokenRequest plain{"http://10.1.1.1/token", "r", "c", std::nullopt, "u", "c", "v"};
  // A plain-http, non-loopback token endpoint is refused before any request.
  EXPECT_EQ(exchange_oauth_code(plain).error(), "OAuth endpoint must use HTTPS (got http://10.1.1.1)");
  TokenRequest with_secret{"https://x/token", "r", "c", std::string(""), "u", "c", "v"};
  // The body's field order is grant_type, code, redirect_uri, client_id, code_verifier, resource,
  // and then client_secret when one is set.
  EXPECT_EQ(token_request_body(with_secret),
            "grant_type=authorization_code&code=c&redirect_uri=u&client_id=c&code_verifier=v&resource=r&client_secret=");
}

}  // namespace
}  // namespace qm::mcp::oauth
