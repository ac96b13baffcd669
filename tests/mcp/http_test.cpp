// MCP over streamable HTTP against a scripted cpp-httplib fake.
#include <gtest/gtest.h>

#include "mcp/http_client.hpp"
#include "mcp/http_session.hpp"
#include "mcp_test_support.hpp"

namespace qm::mcp {
namespace {

using namespace test;

// The initialize result every fake returns; its protocolVersion is the same one the client sends
// in its initialize body.
const json kInit = {{"protocolVersion", "2024-11-05"}, {"capabilities", json::object()}};
// A tools/list result with one tool named "t", the tool FailedRequestKeepsTheSessionAndUsesUpItsId
// later calls.
const json kTools = {{"tools", json::array({{{"name", "t"}}})}};

// A plain server: answers every request, accepts the notification with 202.
FakeAnswer plain(const SeenRequest& req, const json& list_result = kTools) {
  // DELETE ends the session; it gets an empty 200.
  if (req.method == "DELETE") return {200, {}, ""};
  // A body that is an object without "id" is the initialized notification, and it is accepted with
  // an empty 202.
  if (is_notification(req)) return {202, {}, ""};
  json body = json::parse(req.body);
  // Only the initialize answer carries a session id, so each later request of a plain session
  // should echo "sess-1".
  if (body["method"] == "initialize") return rpc_result(req, kInit, {{"Mcp-Session-Id", "sess-1"}});
  return rpc_result(req, list_result);
}

// The fake's answers walk through session ids by arrival index. Index 0 (initialize) gets "first".
// Index 2 (first tools/list) replaces it with "second". Indexes 3 and 4 answer with an empty id
// and an id holding a control byte. Because neither is adopted, indexes 3 to 6 all still send
// "second".
TEST(McpHttp, SessionIdIsCapturedReplacedAndEndedOnce) {
  HttpFake fake([](const SeenRequest& req, int index) {
    if (req.method == "DELETE" || is_notification(req)) return plain(req);
    switch (index) {
      case 0: return rpc_result(req, kInit, {{"Mcp-Session-Id", "first"}});
      case 2: return rpc_result(req, kTools, {{"Mcp-Session-Id", "second"}});
      case 3: return rpc_result(req, kTools, {{"Mcp-Session-Id", ""}});
      case 4: return rpc_result(req, kTools, {{"Mcp-Session-Id", "bad\x01value"}});
      default: return rpc_result(req, kTools);
    }
  });
  // Leading blanks and a trailing newline around the URL do not stop the session from opening.
  auto session = open_http_session(http_config("h", "  " + fake.url() + "\n"));
  ASSERT_TRUE(session.has_value()) << session.error();
  // The four tools/list calls arrive as indexes 2 to 5.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE((*session)->send_request("tools/list", json::object()).has_value());
  (*session)->close();
  (*session)->close();
  auto seen = fake.requests();
  // Seven requests: initialize, the notification, four lists and one DELETE. The second close()
  // sends nothing more.
  ASSERT_EQ(seen.size(), 7u);
  std::vector<std::string> ids;
  for (const auto& r : seen) ids.push_back(r.header("Mcp-Session-Id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"<none>", "first", "first", "second", "second", "second", "second"}));
  EXPECT_EQ(seen[6].method, "DELETE");
  // The DELETE carries the session id alone: no token, no Accept, no body.
  EXPECT_FALSE(seen[6].has("Authorization"));
  EXPECT_FALSE(seen[6].has("Accept"));
  EXPECT_EQ(seen[6].body, "");
  // Ids 1, 2, 3…; the notification has none.
  EXPECT_EQ(json::parse(seen[0].body)["id"], 1);
  EXPECT_FALSE(json::parse(seen[1].body).contains("id"));
  EXPECT_EQ(json::parse(seen[5].body)["id"], 5);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Accept"), "application/json, text/event-stream");
  // The exact initialize body, with keys in sorted order and the fixed client name and version.
  EXPECT_EQ(seen[0].body,
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"quillmark","version":"0.1.0"},"protocolVersion":"2024-11-05"}})");
}

// Each case scripts every answer, then checks the prefix of the open error and the list of
// requests the fake saw.
TEST(McpHttp, OpeningFailures) {
  struct Case {
    const char* name;
    std::function<FakeAnswer(const SeenRequest&)> script;
    const char* error;
    std::vector<std::string> methods;
  } cases[] = {
      {"404 on initialize", [](const SeenRequest&) { return FakeAnswer{404, {}, "nope"}; },
       "MCP HTTP 404 Not Found: nope", {"initialize"}},
      {"599 on initialize", [](const SeenRequest&) { return FakeAnswer{599, {}, ""}; },
       "MCP HTTP 599 <unknown status code>: ", {"initialize"}},
      {"notification refused after a session id",
       [](const SeenRequest& r) {
         // Initialize already gave "sess-1", so the refused notification is followed by a DELETE
         // of that session.
         if (is_notification(r)) return FakeAnswer{400, {}, "bad"};
         return plain(r);
       },
       "MCP HTTP 400 Bad Request: bad", {"initialize", "notifications/initialized", "DELETE sess-1"}},
      {"notification refused without a session id",
       [](const SeenRequest& r) {
         // Initialize gave no session id here, so nothing is deleted after the failure.
         if (is_notification(r)) return FakeAnswer{400, {}, "bad"};
         return rpc_result(r, kInit);
       },
       "MCP HTTP 400 Bad Request: bad", {"initialize", "notifications/initialized"}},
      {"empty 200", [](const SeenRequest&) { return FakeAnswer{200, {}, "  \n"}; },
       "MCP HTTP response id mismatch", {"initialize"}},
      {"broken JSON", [](const SeenRequest&) { return FakeAnswer{200, {}, "{\"id\":1,"}; },
       "MCP HTTP invalid JSON: ", {"initialize"}},
      {"array body", [](const SeenRequest&) { return FakeAnswer{200, {}, "[{\"id\":1}]"}; },
       "MCP HTTP response was not JSON", {"initialize"}},
      {"error member", [](const SeenRequest&) {
         return FakeAnswer{200, {}, R"({"id":1,"result":{},"error":{"code":-1,"message":"no"}})"};
       },
       "MCP error -1: no", {"initialize"}},
      {"id as text", [](const SeenRequest&) { return FakeAnswer{200, {}, R"({"id":"1","result":{}})"}; },
       "MCP HTTP response id mismatch", {"initialize"}},
  };
  // The script lambda captures c by reference. That is valid because the fake is destroyed at the
  // end of each iteration.
  for (const auto& c : cases) {
    // A new fake per case keeps request indexes and logs from mixing.
    HttpFake fake([&](const SeenRequest& r, int) { return c.script(r); });
    auto session = open_http_session(http_config("h", fake.url()));
    ASSERT_FALSE(session.has_value()) << c.name;
    // Only the prefix is compared, because parser messages follow some errors. An array body is
    // "not JSON". An "error" member wins over "result". A text id "1" does not match the numeric
    // id 1.
    EXPECT_EQ(session.error().substr(0, std::string(c.error).size()), c.error) << c.name << ": " << session.error();
    EXPECT_EQ(fake.methods(), c.methods) << c.name;
  }
}

// Each case sends one body and checks the result or the error prefix.
TEST(McpHttp, EventStreamLines) {
  struct Case {
    const char* body;
    const char* outcome;
  } cases[] = {
      {"event: message\r\ndata: [DONE]\r\ndata:\r\n  data:  {\"id\":1,\"result\":{\"ok\":1}}  \r\n", R"({"ok":1})"},
      {"id: 7\n: comment\n\ndata:{\"id\":1,\"result\":null}\n", "null"},
      // Messages before the answer on the request's own stream are passed over.
      {"data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\ndata: {\"id\":1,\"result\":{}}\n",
       "{}"},
      {"data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\n", "MCP HTTP response id mismatch"},
      {"data: {\"id\":null,\"error\":{\"message\":\"no\"}}\ndata: {\"id\":2,\"result\":{}}\n", "no"},
      {"data: {broken\ndata: {\"id\":1,\"result\":{}}\n", "MCP HTTP invalid SSE JSON: "},
      {"DATA: {\"id\":1,\"result\":{}}\n", "MCP HTTP response was not JSON"},
      {" \n {\"id\":1,\"result\":{\"json\":true}} \n", R"({"json":true})"},
      {"{\"id\":1,\"result\":{}} trailing", "MCP HTTP invalid JSON: "},
  };
  for (const auto& c : cases) {
    // Every answer is labelled text/plain, so SSE or plain JSON is chosen by the body, not by the
    // header.
    HttpFake fake([&](const SeenRequest&, int) { return FakeAnswer{200, {{"Content-Type", "text/plain"}}, c.body}; });
    // A bare session, built without initialize, so its first request has id 1.
    HttpSession session(fake.url(), "");
    auto answer = session.send_request("x", json::object());
    std::string outcome = answer ? dump_compact(*answer) : answer.error();
    EXPECT_EQ(outcome.substr(0, std::string(c.outcome).size()), c.outcome) << c.body << " → " << outcome;
  }
}

TEST(McpHttp, BearerTokenHandling) {
  {
    // RawCapture is used because a parsing server would trim the token's trailing blanks before
    // the test could see them.
    RawCapture capture;
    // A blank token is neither dropped nor trimmed. The request goes out, and the capture's fixed
    // 500 becomes the error.
    EXPECT_EQ(open_http_session(http_config("h", capture.url(), "   ")).error(),
              "MCP HTTP 500 Internal Server Error: ");
    EXPECT_NE(capture.raw().find("\r\nAuthorization: Bearer    \r\n"), std::string::npos) << capture.raw();
  }
  HttpFake fake([](const SeenRequest& r, int) { return plain(r); });

  // A token with a line break never reaches the wire: it would smuggle in
  // extra header lines.
  for (const std::string& token : std::vector<std::string>{"tok\r\nX-Injected: 1", std::string("tok\0x", 5), "tok\nen"}) {
    // The count before the attempt shows that the rejected token sends no request at all, not even
    // initialize.
    const auto before = fake.requests().size();
    auto bad = open_http_session(http_config("h", fake.url(), token));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "MCP HTTP request failed: invalid HTTP header value");
    EXPECT_EQ(fake.requests().size(), before);
  }
  HttpFake no_token([](const SeenRequest& r, int) { return plain(r); });
  // An empty token opens normally, and no Authorization header is sent.
  ASSERT_TRUE(open_http_session(http_config("h", no_token.url(), "")).has_value());
  EXPECT_FALSE(no_token.requests()[0].has("Authorization"));
}

TEST(McpHttp, UrlsThatSendNothing) {
  // Blanks, a tab and the ideographic space U+3000 all count as an empty URL, so no request is
  // made.
  EXPECT_EQ(open_http_session(http_config("h", " \t\u3000")).error(), "MCP HTTP URL is empty");
  // rfind(prefix, 0) == 0 checks that the error starts with the prefix. An unparsable URL and a
  // non-HTTP scheme both fail as request errors.
  EXPECT_EQ(open_http_session(http_config("h", "not a url")).error().rfind("MCP HTTP request failed: ", 0), 0u);
  EXPECT_EQ(open_http_session(http_config("h", "ftp://127.0.0.1/x")).error().rfind("MCP HTTP request failed: ", 0),
            0u);
}

TEST(McpHttp, FailedRequestKeepsTheSessionAndUsesUpItsId) {
  HttpFake fake([](const SeenRequest& r, int index) {
    // Index 2 is the first tools/list, after initialize (0) and the notification (1).
    if (index == 2) return FakeAnswer{500, {}, "oops"};
    return plain(r);
  });
  auto session = open_http_session(http_config("h", fake.url()));
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ((*session)->send_request("tools/list", json::object()).error(), "MCP HTTP 500 Internal Server Error: oops");
  // The failed list used up id 2, so this tools/call goes out with id 3 on the same session.
  auto called = call_tool_http(**session, "t", json{{"a", 1}});
  ASSERT_TRUE(called.has_value());
  auto last = json::parse(fake.requests().back().body);
  EXPECT_EQ(last["id"], 3);
  EXPECT_EQ(last["params"], (json{{"arguments", {{"a", 1}}}, {"name", "t"}}));
}

// Unknown codes get the "<unknown status code>" text.
TEST(McpHttpClient, StatusTextsAndHeaderLookup) {
  EXPECT_EQ(http::status_text(404), "404 Not Found");
  EXPECT_EQ(http::status_text(202), "202 Accepted");
  EXPECT_EQ(http::status_text(599), "599 <unknown status code>");
  HttpFake fake([](const SeenRequest&, int) {
    // Two headers whose names differ only in case, and a body ending in the invalid UTF-8 byte
    // 0xFF.
    return FakeAnswer{200, {{"X-Twice", "one"}, {"x-twice", "two"}}, std::string("ok\xff", 3)};
  });
  auto got = http::perform({.method = "POST", .url = fake.url(), .headers = {}, .body = "{}"});
  ASSERT_TRUE(got.has_value());
  // Header lookup ignores case and returns the first of the duplicates.
  EXPECT_EQ(got->header("X-TWICE"), "one");
  // The invalid byte becomes the UTF-8 replacement character (EF BF BD).
  EXPECT_EQ(got->body, "ok\xEF\xBF\xBD");
}

TEST(McpHttpClient, RedirectsAreNotFollowed) {
  // The Location points at port 1 on loopback; following it would end in a connection error, not
  // in a 302.
  HttpFake fake([](const SeenRequest&, int) { return FakeAnswer{302, {{"Location", "http://127.0.0.1:1/"}}, ""}; });
  auto got = http::perform({.method = "POST", .url = fake.url(), .headers = {}, .body = "{}"});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->status, 302);
}

}  // namespace
}  // namespace qm::mcp
