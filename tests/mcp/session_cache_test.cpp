// The session cache and the five commands against real servers on the
// official SDK, over standard input/output and streamable HTTP (event
// streams and plain JSON answers).
#include <gtest/gtest.h>

#include "mcp/session.hpp"
#include "mcp_test_support.hpp"

namespace qm::mcp {
namespace {

using namespace test;

const char* kToolsReply =
    R"([{"name":"add","description":"Adds two numbers","inputSchema":{"$schema":"http://json-schema.org/draft-07/schema#",)"
    R"("properties":{"a":{"type":"number"},"b":{"type":"number"}},"required":["b","a"],"type":"object"}},)"
    R"({"name":"echo","description":"Repeats the text, or fails when asked to","inputSchema":{"$schema":)"
    R"("http://json-schema.org/draft-07/schema#","properties":{"fail":{"type":"boolean"},"text":{"type":"string"}},)"
    R"("required":["text"],"type":"object"}}])";

int count_lines(const std::string& log, const std::string& prefix) {
  int n = 0;
  for (const auto& line : lines_of(log)) n += line.rfind(prefix, 0) == 0;
  return n;
}

void expect_list_call_and_not_found(McpManager& manager, const McpServerInvokeConfig& config,
                                    const std::string& log, const std::string& call_prefix) {
  auto tools = mcp_list_tools(manager, config);
  ASSERT_TRUE(tools.has_value()) << tools.error();
  EXPECT_EQ(dump_compact(to_reply(*tools)), kToolsReply);

  auto added = mcp_call_tool(manager, config, "add", json{{"a", 2}, {"b", 40}});
  ASSERT_TRUE(added.has_value()) << added.error();
  EXPECT_EQ(dump_compact(to_reply(*added)), R"({"content":"42"})");
  auto failed = mcp_call_tool(manager, config, "echo", json{{"text", "hi"}, {"fail", true}});
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(dump_compact(to_reply(*failed)), R"({"content":"hi\nenv:","isError":true})");
  // A tool the server rejects arguments of: the SDK answers with a tool error.
  auto invalid = mcp_call_tool(manager, config, "add", json{{"a", "x"}});
  ASSERT_TRUE(invalid.has_value()) << invalid.error();
  EXPECT_EQ(invalid->is_error, true);

  const int calls = count_lines(log, call_prefix);
  EXPECT_EQ(mcp_call_tool(manager, config, "nope", nullptr).error(), "Tool not found: nope");
  EXPECT_EQ(mcp_call_tool(manager, config, "ADD", nullptr).error(), "Tool not found: ADD");
  EXPECT_EQ(count_lines(log, call_prefix), calls);
  EXPECT_EQ(dump_compact(mcp_server_status(manager, config.server_id)), R"({"connected":true,"toolCount":2})");
}

TEST(McpSdkServer, StdioListCallNotFoundAndDisconnect) {
  TempDir dir;
  const std::string log = (dir / "log").string();
  McpManager manager;
  auto config = stdio_config("local", {sdk_server(), "stdio"}, {{"QM_TEST_LOG", log}, {"QM_TEST_GRANDCHILD", "1"}});
  expect_list_call_and_not_found(manager, config, log, "stdio tools/call");
  const int pid = logged_pid(log);
  const int grandchild = logged_pid(log, "grandchild");
  ASSERT_GT(grandchild, 0);
  EXPECT_FALSE(group_gone(pid));
  mcp_disconnect(manager, "local");
  // Gone before the command returned: the server and what it started.
  EXPECT_TRUE(group_gone(pid));
  EXPECT_TRUE(process_gone(grandchild));
  EXPECT_EQ(dump_compact(mcp_server_status(manager, "local")), R"({"connected":false})");
}

TEST(McpSdkServer, HttpWithEventStreamsAndWithJsonAnswers) {
  for (bool json_mode : {false, true}) {
    TempDir dir;
    const std::string log = (dir / "log").string();
    SdkHttpServer server(json_mode, {{"QM_TEST_LOG", log}, {"QM_TEST_TOKEN", "s3cret"}});
    McpManager manager;
    auto config = http_config("remote", server.url(), "s3cret");
    expect_list_call_and_not_found(manager, config, log, "POST tools/call");
    mcp_disconnect(manager, "remote");
    mcp_disconnect(manager, "remote");
    auto lines = lines_of(log);
    ASSERT_FALSE(lines.empty());
    const std::string session_id = lines[1].substr(lines[1].rfind(' ') + 1);  // carried by the notification
    EXPECT_EQ(count_lines(log, "DELETE"), 1) << json_mode;
    EXPECT_EQ(lines.back(), "DELETE " + session_id);

    auto wrong = http_config("other", server.url(), "wrong");
    EXPECT_EQ(mcp_list_tools(manager, wrong).error(), "MCP HTTP 401 Unauthorized: missing or wrong token");
  }
}

TEST(McpSessionCache, ReuseOnlyWhileTheConfigurationIsUnchanged) {
  TempDir dir;
  const std::string log = (dir / "log").string();
  McpManager manager;
  auto config = stdio_config("s", {sdk_server(), "stdio"}, {{"QM_TEST_LOG", log}, {"A", "1"}, {"B", "2"}});
  ASSERT_TRUE(mcp_list_tools(manager, config).has_value());
  const int first = logged_pid(log);

  // Same configuration, env given in another order (a map: the same value),
  // fields of the other transport changed: no traffic.
  auto same = stdio_config("s", {sdk_server(), "stdio"}, {{"B", "2"}, {"A", "1"}, {"QM_TEST_LOG", log}});
  same.url = "http://ignored";
  same.bearer_token = "ignored";
  ASSERT_TRUE(mcp_list_tools(manager, same).has_value());
  EXPECT_EQ(count_lines(log, "stdio tools/list"), 1);

  // One environment value changed: the old child is reaped first.
  auto changed = same;
  changed.env["A"] = "changed";
  auto echoed = mcp_call_tool(manager, changed, "echo", json{{"text", "x"}});
  ASSERT_TRUE(echoed.has_value());
  EXPECT_TRUE(process_gone(first));
  EXPECT_EQ(count_lines(log, "pid "), 2);

  // The server dies: the status says so at once, and the next command opens
  // a new session instead of failing on the dead one.
  int second = -1;
  for (const auto& line : lines_of(log))
    if (line.rfind("pid ", 0) == 0) second = std::stoi(line.substr(4));
  ::kill(-second, SIGKILL);
  // (A killed process is waitable a moment after its main thread shows as
  // ended, once all its threads have gone.)
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (mcp_server_status(manager, "s")["connected"] == true && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(dump_compact(mcp_server_status(manager, "s")), R"({"connected":false})");
  auto added = mcp_call_tool(manager, changed, "add", json{{"a", 1}, {"b", 1}});
  ASSERT_TRUE(added.has_value()) << added.error();
  EXPECT_EQ(added->content, "2");
  EXPECT_EQ(count_lines(log, "pid "), 3);
  EXPECT_EQ(dump_compact(mcp_server_status(manager, "s")), R"({"connected":true,"toolCount":2})");

  // Transport changed to HTTP: the stdio session is replaced.
  SdkHttpServer server(false, {{"QM_TEST_LOG", log}});
  auto http = http_config("s", server.url());
  ASSERT_TRUE(mcp_list_tools(manager, http).has_value());
  EXPECT_EQ(count_lines(log, "POST tools/list"), 1);
  // The token changed: one DELETE for the old session, a new one opened.
  http.bearer_token = "t2";
  ASSERT_TRUE(mcp_list_tools(manager, http).has_value());
  EXPECT_EQ(count_lines(log, "DELETE"), 1);
  EXPECT_EQ(count_lines(log, "POST initialize"), 2);

  // A failed test drops the entry.
  auto broken = http_config("s", "http://127.0.0.1:1/mcp");
  auto tested = mcp_test_connection(manager, broken);
  EXPECT_EQ(tested["ok"], false);
  EXPECT_EQ(tested["error"].get<std::string>().rfind("MCP HTTP request failed: ", 0), 0u);
  EXPECT_EQ(dump_compact(mcp_server_status(manager, "s")), R"({"connected":false})");
  EXPECT_EQ(count_lines(log, "DELETE"), 2);
}

TEST(McpSessionCache, UnknownServerAndFailedListing) {
  McpManager manager;
  mcp_disconnect(manager, "never");
  EXPECT_EQ(dump_compact(mcp_server_status(manager, "never")), R"({"connected":false})");

  // A failed "tools/list" on a fresh session leaves no child and no entry.
  TempDir dir;
  const std::string log = (dir / "log").string();
  auto config = stdio_config("f", {stdio_fake(), "list-error"}, {{"QM_TEST_LOG", log}});
  EXPECT_EQ(mcp_list_tools(manager, config).error(), "MCP error -32601: Method not found");
  EXPECT_TRUE(process_gone(logged_pid(log)));
  EXPECT_EQ(dump_compact(mcp_server_status(manager, "f")), R"({"connected":false})");
  EXPECT_EQ(dump_compact(mcp_test_connection(manager, config)),
            R"({"ok":false,"error":"MCP error -32601: Method not found"})");
}

TEST(McpSessionCache, CallToolOpensTheSessionFirst) {
  TempDir dir;
  const std::string log = (dir / "log").string();
  McpManager manager;
  auto config = stdio_config("s", {stdio_fake(), "plain"}, {{"QM_TEST_LOG", log}});
  auto called = mcp_call_tool(manager, config, "right", json::array({1, 2}));
  ASSERT_TRUE(called.has_value());
  EXPECT_EQ(called->content, R"({"arguments":[1,2],"name":"right"})");
  auto lines = lines_of(log);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"initialize 1", "notifications/initialized undefined", "tools/list 2",
                                      "tools/call 3"}));
  mcp_disconnect(manager, "s");
}

}  // namespace
}  // namespace qm::mcp
