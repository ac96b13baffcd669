// MCP over standard input/output against a scripted fake: each scenario
// bends one rule of the protocol.
#include <gtest/gtest.h>

#include "mcp/transport.hpp"
#include "mcp_test_support.hpp"

namespace qm::mcp {
namespace {

using namespace test;

struct Opened {
  TempDir dir;
  std::string log = (dir / "log").string();
  McpServerInvokeConfig config;
  Result<std::unique_ptr<StdioSession>> session = fail("not opened");
};

std::unique_ptr<Opened> open_fake(const std::string& scenario, std::chrono::milliseconds timeout = 2s) {
  auto o = std::make_unique<Opened>();
  o->config = stdio_config("fake", {stdio_fake(), scenario}, {{"QM_TEST_LOG", o->log}});
  o->session = open_stdio_session(o->config, timeout);
  return o;
}

TEST(McpStdio, ScriptedServersAnswerToolsList) {
  struct Case {
    const char* scenario;
    const char* outcome;  // tool names joined, or the error text
  } cases[] = {
      {"plain", "right"},
      {"banner", "right"},        // banner, CRLF and blank lines skipped
      {"two-on-line", "right"},   // the line holding two messages is dropped
      {"others-first", "right"},  // notification, server request, other ids discarded
      {"stderr-flood", "right"},  // megabytes on stderr do not stall the server
      {"both-null", "null"},
      {"no-result", ""},  // right id, no result: null, read as an empty list
      {"list-error", "MCP error -32601: Method not found"},
      {"text-id", "MCP request timed out after 2s (tools/list)"},
      {"exit-mid", "MCP server closed the connection"},
      {"bad-utf8", "MCP read error: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    // Long enough for Node to start on a busy machine; the one scenario
    // that waits for the limit keeps it short.
    auto o = open_fake(c.scenario, std::string(c.scenario) == "text-id" ? 2s : 10s);
    ASSERT_TRUE(o->session.has_value()) << c.scenario << ": " << o->session.error();
    auto listed = (*o->session)->send_request("tools/list", json::object());
    std::string outcome;
    if (listed) {
      for (const auto& t : parse_tools_list_result(*listed)) outcome += (outcome.empty() ? "" : ",") + t.name;
    } else {
      outcome = listed.error();
    }
    EXPECT_EQ(outcome, c.outcome) << c.scenario;
    (*o->session)->terminate();
  }
}

TEST(McpStdio, ClosedConnectionIsReportedAtOnce) {
  auto o = open_fake("exit-mid", 20s);
  ASSERT_TRUE(o->session.has_value());
  auto started = std::chrono::steady_clock::now();
  auto listed = (*o->session)->send_request("tools/list", json::object());
  EXPECT_EQ(listed.error(), "MCP server closed the connection");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);  // not the 20 s limit
}

TEST(McpStdio, RequestIdsCountFromTheHandshake) {
  auto o = open_fake("plain");
  ASSERT_TRUE(o->session.has_value());
  ASSERT_TRUE((*o->session)->send_request("tools/list", json::object()).has_value());
  auto called = call_tool_stdio(**o->session, "right", nullptr);
  ASSERT_TRUE(called.has_value());
  EXPECT_EQ(called->content, R"({"arguments":null,"name":"right"})");
  (*o->session)->terminate();
  EXPECT_EQ(lines_of(o->log), (std::vector<std::string>{"pid " + std::to_string(logged_pid(o->log)),
                                                         "initialize 1", "notifications/initialized undefined",
                                                         "tools/list 2", "tools/call 3"}));
}

TEST(McpStdio, FailedOpeningsLeaveNoChild) {
  struct Case {
    const char* scenario;
    const char* error;
  } cases[] = {
      {"silent-init", "MCP request timed out after 3s (initialize)"},
      {"init-error", "MCP error -32602: bad version"},
  };
  for (const auto& c : cases) {
    auto o = open_fake(c.scenario, 3s);
    ASSERT_FALSE(o->session.has_value()) << c.scenario;
    EXPECT_EQ(o->session.error(), c.error);
    const int pid = logged_pid(o->log);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process_gone(pid)) << c.scenario;
  }
}

TEST(McpStdio, CommandsThatCannotStart) {
  McpServerInvokeConfig empty;
  empty.server_id = "s";
  auto none = open_stdio_session(empty, 1s);
  EXPECT_EQ(none.error(), "Failed to spawn MCP server (): No such file or directory (os error 2)");

  McpServerInvokeConfig missing = empty;
  missing.command = "quillmark-no-such-server";
  EXPECT_EQ(open_stdio_session(missing, 1s).error(),
            "Failed to spawn MCP server (quillmark-no-such-server): No such file or directory (os error 2)");

  // A program that ends at once: the handshake meets a closed connection or
  // a broken pipe, never a crash of ours (SIGPIPE).
  McpServerInvokeConfig quits = empty;
  quits.command = "true";
  auto ended = open_stdio_session(quits, 5s);
  ASSERT_FALSE(ended.has_value());
  EXPECT_TRUE(ended.error() == "MCP server closed the connection" ||
              ended.error().rfind("Failed to write MCP message: Broken pipe", 0) == 0)
      << ended.error();
}

TEST(McpStdio, NoShellEverReadsTheCommand) {
  TempDir dir;
  const std::string marker = (dir / "marker").string();
  McpServerInvokeConfig c;
  c.server_id = "s";
  c.command = "touch " + marker;  // one program name with a blank, not a shell line
  EXPECT_EQ(open_stdio_session(c, 1s).error().rfind("Failed to spawn MCP server (touch ", 0), 0u);
  c.command = "node";
  c.args = {"-e", "process.exit(0)", "; touch " + marker};
  (void)open_stdio_session(c, 1s);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace qm::mcp
