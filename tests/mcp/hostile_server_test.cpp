// Servers that misbehave: answers nested too deep, output without a line
// break, calls that never end, servers that die or restart, streams that
// talk before they answer, redirects.
#include <gtest/gtest.h>

#include <fstream>

#include "mcp/session.hpp"
#include "mcp_test_support.hpp"

namespace qm::mcp {
namespace {

using namespace test;

// The error every transport must give when a message is nested more than 128 levels deep.
const std::string kTooDeep = "MCP server message nested deeper than 128 levels";
// Valid JSON nested 100,000 levels, far past the 128 limit.
const std::string kDeep = std::string(100000, '[') + std::string(100000, ']');

// Resident memory of this process, in MB.
long resident_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// Splices the result text into the reply unparsed, so the fake never builds the deep value as
// json. With event_stream set, it sends that message as one SSE "message" event.
FakeAnswer rpc_raw(const SeenRequest& req, const std::string& result_text, bool event_stream) {
  json body = json::parse(req.body);
  // The request's id is copied in, so the client can match the answer to its request.
  std::string message = R"({"jsonrpc":"2.0","id":)" + body["id"].dump() + R"(,"result":)" + result_text + "}";
  if (event_stream) return {200, {{"Content-Type", "text/event-stream"}}, "event: message\ndata: " + message + "\n\n"};
  return {200, {{"Content-Type", "application/json"}}, message};
}

// Answers "initialize" and "tools/list" plainly, unless told to nest the
// list or the call result 100,000 levels deep.
FakeAnswer deep_server(const SeenRequest& req, bool deep_list, bool event_stream) {
  // A DELETE ending the session and any notification both get empty answers.
  if (req.method == "DELETE") return {200, {}, ""};
  if (is_notification(req)) return {202, {}, ""};
  json body = json::parse(req.body);
  if (body["method"] == "initialize")
    return rpc_result(req, json{{"protocolVersion", "2024-11-05"}}, {{"Mcp-Session-Id", "s1"}});
  if (body["method"] == "tools/list")
    return rpc_raw(req, deep_list ? R"({"tools":[{"name":"t","inputSchema":)" + kDeep + "}]}" : R"({"tools":[{"name":"t"}]})",
                   event_stream);
  // The call's "how" argument selects the deep result or a plain one.
  const bool deep = body["params"]["arguments"].value("how", "") == "deep";
  return rpc_raw(req, deep ? R"({"content":[)" + kDeep + "]}" : R"({"content":[{"type":"text","text":"fine"}]})",
                 event_stream);
}

TEST(McpHostileServer, AnswersNestedTooDeepAreThatServersError) {
  HttpFake deep_list_json([](const SeenRequest& r, int) { return deep_server(r, true, false); });
  HttpFake deep_list_sse([](const SeenRequest& r, int) { return deep_server(r, true, true); });
  HttpFake deep_call_json([](const SeenRequest& r, int) { return deep_server(r, false, false); });
  HttpFake deep_call_sse([](const SeenRequest& r, int) { return deep_server(r, false, true); });
  struct Case {
    std::string name;
    McpServerInvokeConfig config;
    std::string command;  // list, test or call
  } cases[] = {
      {"stdio list", stdio_config("a", {stdio_fake(), "deep-list"}), "list"},
      {"stdio test", stdio_config("a", {stdio_fake(), "deep-list"}), "test"},
      {"stdio call", stdio_config("a", {stdio_fake(), "plain"}), "call"},
      {"http json list", http_config("a", deep_list_json.url()), "list"},
      {"http sse list", http_config("a", deep_list_sse.url()), "list"},
      {"http json test", http_config("a", deep_list_json.url()), "test"},
      {"http json call", http_config("a", deep_call_json.url()), "call"},
      {"http sse call", http_config("a", deep_call_sse.url()), "call"},
  };
  // Each case gets its own manager, so one case's session cannot carry into the next.
  for (const auto& c : cases) {
    McpManager manager;
    std::string error;
    if (c.command == "list") {
      auto listed = mcp_list_tools(manager, c.config);
      ASSERT_FALSE(listed.has_value()) << c.name;
      error = listed.error();
    } else if (c.command == "test") {
      auto tested = mcp_test_connection(manager, c.config);
      // mcp_test_connection reports failure in its JSON, with "ok" false and an "error" text, not
      // through an expected.
      EXPECT_EQ(tested["ok"], false) << c.name;
      error = tested.value("error", "");
    } else {
      // The stdio fake's tool is named "right", the HTTP fake's tool "t".
      const std::string tool = uses_http(c.config) ? "t" : "right";
      auto called = mcp_call_tool(manager, c.config, tool, json{{"how", "deep"}});
      ASSERT_FALSE(called.has_value()) << c.name;
      error = called.error();
      // The session stays and the next call answers.
      auto next = mcp_call_tool(manager, c.config, tool, json{{"how", "plain"}});
      EXPECT_TRUE(next.has_value()) << c.name << ": " << (next ? "" : next.error());
    }
    EXPECT_EQ(error, kTooDeep) << c.name;
    // list and test fail while the session is opening, so nothing stays connected. A call fails
    // after the session is open, so it stays connected.
    EXPECT_EQ(mcp_server_status(manager, "a")["connected"], c.command == "call") << c.name;
    mcp_disconnect(manager, "a");
  }
}

TEST(McpHostileServer, OutputWithoutALineBreakEndsTheSession) {
  McpManager manager;
  TempDir dir;
  // QM_TEST_LOG gives the fake a file where it records its pid, which logged_pid reads back.
  auto config = stdio_config("endless", {stdio_fake(), "plain"}, {{"QM_TEST_LOG", (dir / "log").string()}});
  auto called = mcp_call_tool(manager, config, "right", json{{"how", "endless"}});
  ASSERT_FALSE(called.has_value());
  EXPECT_EQ(called.error(), "MCP server message is longer than 64 MB");
  // Staying under 200 MB shows the reader stopped at the 64 MB cap rather than buffering without
  // end.
  EXPECT_LT(resident_mb(), 200);
  // The session is over: the status says so and its server has been ended.
  EXPECT_EQ(dump_compact(mcp_server_status(manager, "endless")), R"({"connected":false})");
  // A new session is started, so the call succeeds.
  auto again = mcp_call_tool(manager, config, "right", json{{"how", "plain"}});
  ASSERT_TRUE(again.has_value()) << again.error();
  // The first server process was ended when its session closed.
  EXPECT_TRUE(process_gone(logged_pid((dir / "log").string())));
  mcp_disconnect(manager, "endless");
}

TEST(McpHostileServer, NothingIsReadWhileNoRequestWaits) {
  McpManager manager;
  // A long limit, so the flooding call itself cannot time out.
  manager.tool_call_limit = std::chrono::seconds(20);
  auto config = stdio_config("flood", {stdio_fake(), "plain"});
  auto called = mcp_call_tool(manager, config, "right", json{{"how", "flood"}});
  ASSERT_TRUE(called.has_value()) << called.error();
  EXPECT_EQ(called->content, "flooding");
  // The server goes on writing after its answer; it fills its own pipe.
  const long before = resident_mb();
  std::this_thread::sleep_for(3s);
  // Growth under 50 MB in 3 s shows nothing is read from the pipe while no request waits.
  EXPECT_LT(resident_mb() - before, 50);
  // The next request reads past the waiting notifications to its answer.
  auto next = mcp_call_tool(manager, config, "right", json{{"how", "plain"}});
  ASSERT_TRUE(next.has_value()) << next.error();
  // The plain answer echoes the call's name and arguments as compact JSON.
  EXPECT_EQ(next->content, R"({"arguments":{"how":"plain"},"name":"right"})");
  mcp_disconnect(manager, "flood");
}

TEST(McpHostileServer, AnHttpAnswerIsCappedToo) {
  // 65 << 20 is 65 MiB of 'x', just over the 64 MB cap.
  const std::string huge = R"({"jsonrpc":"2.0","id":1,"result":{"x":")" + std::string(65u << 20, 'x') + "\"}}";
  HttpFake fake([&](const SeenRequest&, int) { return FakeAnswer{200, {}, huge}; });
  auto opened = open_http_session(http_config("h", fake.url()));
  ASSERT_FALSE(opened.has_value());
  // The cap already applies to the answer to the opening request.
  EXPECT_EQ(opened.error(), "MCP HTTP read failed: answer longer than 64 MB");
}

TEST(McpHostileServer, ATalkativeCallEndsAtTheOverallLimit) {
  McpManager manager;
  // 1500 ms appears in the message as "1.5s".
  manager.tool_call_limit = std::chrono::milliseconds(1500);
  TempDir dir;
  const std::string log = (dir / "log").string();
  auto config = stdio_config("chatty", {stdio_fake(), "plain"}, {{"QM_TEST_LOG", log}});
  // A progress notification every 100 ms keeps the silence limit from ever
  // running out.
  auto called = mcp_call_tool(manager, config, "right", json{{"how", "progress"}, {"every", 100}});
  ASSERT_FALSE(called.has_value());
  EXPECT_EQ(called.error(), "MCP request timed out after 1.5s (tools/call)");
  // The overall timeout ends the session and its process.
  EXPECT_EQ(dump_compact(mcp_server_status(manager, "chatty")), R"({"connected":false})");
  EXPECT_TRUE(process_gone(logged_pid(log)));
}

TEST(McpHostileServer, AnOpeningThatNeverEndsIsBoundedToo) {
  McpManager manager;
  manager.tool_call_limit = std::chrono::milliseconds(1500);
  TempDir dir;
  const std::string log = (dir / "log").string();
  // Progress notifications instead of an answer to "tools/list".
  auto config = stdio_config("chatty", {stdio_fake(), "chatty-list"}, {{"QM_TEST_LOG", log}});
  auto listed = mcp_list_tools(manager, config);
  ASSERT_FALSE(listed.has_value());
  // The limit covers the opening tools/list too, not only tools/call.
  EXPECT_EQ(listed.error(), "MCP request timed out after 1.5s (tools/list)");
  EXPECT_TRUE(process_gone(logged_pid(log)));
}

TEST(McpHostileServer, ARestartedHttpServerGetsANewSession) {
  TempDir dir;
  const std::string log = (dir / "log").string();
  McpManager manager;
  // Held in an optional so the server can be destroyed and rebuilt in place.
  std::optional<SdkHttpServer> server(std::in_place, false, std::vector<std::pair<std::string, std::string>>{
                                                                {"QM_TEST_LOG", log}});
  const std::string url = server->url();
  const std::string port = url.substr(url.rfind(':') + 1, url.find("/mcp") - url.rfind(':') - 1);
  auto config = http_config("h", url);
  ASSERT_TRUE(mcp_call_tool(manager, config, "add", json{{"a", 1}, {"b", 2}}).has_value());

  server.reset();  // the old sessions are gone with the process
  // QM_TEST_PORT makes the new server reuse the port, so the same URL reaches it.
  server.emplace(false, std::vector<std::pair<std::string, std::string>>{{"QM_TEST_LOG", log}, {"QM_TEST_PORT", port}});
  ASSERT_EQ(server->url(), url);
  // The new process does not know the old session, and the manager must open a new one for this
  // call to succeed.
  auto added = mcp_call_tool(manager, config, "add", json{{"a", 2}, {"b", 3}});
  ASSERT_TRUE(added.has_value()) << added.error();
  EXPECT_EQ(added->content, "5");
  auto again = mcp_call_tool(manager, config, "add", json{{"a", 3}, {"b", 3}});
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->content, "6");
  // The new session reports two tools and stays connected.
  EXPECT_EQ(dump_compact(mcp_server_status(manager, "h")), R"({"connected":true,"toolCount":2})");
  mcp_disconnect(manager, "h");
}

TEST(McpHostileServer, SessionGoneAnswersReplaceTheSession) {
  struct Case {
    int status;
    std::string body;
    bool replaced;
  } cases[] = {
      {404, "", true},
      {400, R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"Bad Request: No valid session ID provided"},"id":null})",
       true},
      {400, R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"Invalid params"},"id":null})", false},
      {500, "", false},
  };
  for (const auto& c : cases) {
    // Counts initialize calls; the session ids are s1, s2 and so on.
    std::atomic<int> sessions{0};
    std::atomic<bool> restarted{false};
    HttpFake fake([&](const SeenRequest& req, int) -> FakeAnswer {
      if (req.method == "DELETE" || is_notification(req)) return {202, {}, ""};
      json body = json::parse(req.body);
      if (body["method"] == "initialize")
        return rpc_result(req, json::object(), {{"Mcp-Session-Id", "s" + std::to_string(++sessions)}});
      // After the switch, every request on s1 gets the case's answer; a new session is served
      // normally.
      if (restarted && req.header("Mcp-Session-Id") == "s1") return {c.status, {}, c.body};
      if (body["method"] == "tools/list") return rpc_result(req, json{{"tools", {{{"name", "t"}}}}});
      return rpc_result(req, json{{"content", {{{"text", req.header("Mcp-Session-Id")}}}}});
    });
    McpManager manager;
    auto config = http_config("h", fake.url());
    ASSERT_TRUE(mcp_call_tool(manager, config, "t", nullptr).has_value());
    restarted = true;
    auto called = mcp_call_tool(manager, config, "t", nullptr);
    const std::string label = std::to_string(c.status) + " " + c.body;
    if (c.replaced) {
      // Nothing ran on the old session: the call is made on a new one.
      ASSERT_TRUE(called.has_value()) << label << ": " << called.error();
      // The content echoes the session id, and "s2" shows the retry ran on a new session.
      EXPECT_EQ(called->content, "s2") << label;
    } else {
      ASSERT_FALSE(called.has_value()) << label;
      // The error begins with "MCP HTTP" and the status.
      EXPECT_EQ(called.error().rfind("MCP HTTP " + std::to_string(c.status), 0), 0u) << label;
      EXPECT_EQ(mcp_server_status(manager, "h")["connected"], true) << label;
      // No second session was opened.
      EXPECT_EQ(sessions.load(), 1) << label;
    }
  }
}

TEST(McpHostileServer, ALogMessageBeforeTheAnswerOnTheSameStream) {
  TempDir dir;
  // QM_TEST_LOGGING makes the server send a log message on the same stream before the answer.
  std::vector<std::pair<std::string, std::string>> env{{"QM_TEST_LOGGING", "1"}};
  SdkHttpServer server(false, env);
  McpManager manager;
  // Both transports use one manager; each round disconnects by its own server_id.
  for (const auto& config : {http_config("h", server.url()),
                             stdio_config("s", {sdk_server(), "stdio"}, {{"QM_TEST_LOGGING", "1"}})}) {
    auto called = mcp_call_tool(manager, config, "logged", json::object());
    ASSERT_TRUE(called.has_value()) << config.transport << ": " << called.error();
    EXPECT_EQ(called->content, "done");
    mcp_disconnect(manager, config.server_id);
  }
}

TEST(McpHostileServer, OnlyASameOriginTemporaryOrPermanentRedirectIsFollowed) {
  struct Case {
    int status;
    std::string location;  // "{other}": the same server under another host name
    bool followed;
  } cases[] = {
      {307, "/mcp/", true},
      {308, "/mcp/", true},
      {302, "/mcp/", false},
      {301, "/mcp/", false},
      {307, "{other}/mcp/", false},
  };
  for (const auto& c : cases) {
    std::string other;
    HttpFake fake([&](const SeenRequest& req, int) -> FakeAnswer {
      // Only the POST to /mcp is redirected; requests at the new path get normal answers.
      if (req.path == "/mcp" && req.method == "POST") {
        std::string to = c.location;
        // "{other}" is 7 characters, replaced by the localhost origin.
        if (to.starts_with("{other}")) to = other + to.substr(7);
        return {c.status, {{"Location", to}}, ""};
      }
      if (req.method == "DELETE" || is_notification(req)) return {202, {}, ""};
      json body = json::parse(req.body);
      if (body["method"] == "initialize") return rpc_result(req, json::object(), {{"Mcp-Session-Id", "r"}});
      return rpc_result(req, json{{"tools", {{{"name", "t"}}}}});
    });
    // The same port under the name "localhost": another origin.
    other = "http://localhost:" + fake.url().substr(std::string("http://127.0.0.1:").size(),
                                                     fake.url().size() - std::string("http://127.0.0.1:").size() - 4);
    McpManager manager;
    auto listed = mcp_list_tools(manager, http_config("h", fake.url()));
    const std::string label = std::to_string(c.status) + " " + c.location;
    if (c.followed) {
      ASSERT_TRUE(listed.has_value()) << label << ": " << listed.error();
      // Once followed, the session stays at the new address.
      std::vector<std::string> paths;
      for (const auto& r : fake.requests()) paths.push_back(r.path);
      // After the one redirected POST, every later request goes straight to /mcp/.
      EXPECT_EQ(paths, (std::vector<std::string>{"/mcp", "/mcp/", "/mcp/", "/mcp/"})) << label;
    } else {
      ASSERT_FALSE(listed.has_value()) << label;
      EXPECT_EQ(listed.error().rfind("MCP HTTP " + std::to_string(c.status), 0), 0u) << label << ": " << listed.error();
      // A redirect that is not followed leaves the first request as the only one.
      EXPECT_EQ(fake.requests().size(), 1u) << label;
    }
    mcp_disconnect(manager, "h");
  }
}

}  // namespace
}  // namespace qm::mcp
