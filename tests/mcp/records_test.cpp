// The readers of server answers, the reply writers and the fingerprint.
#include <gtest/gtest.h>

#include "mcp/records.hpp"
#include "mcp/session.hpp"

namespace qm::mcp {
namespace {

// Parses the raw result text, reads it as a tool list, turns it into the reply shape and
// serializes it compactly, so each case below compares one string with one string.
std::string tools_reply(const char* result) {
  return dump_compact(to_reply(parse_tools_list_result(json::parse(result))));
}

// The cases show the reading rules: a missing or non-array "tools" gives an empty list. Entries
// that are not objects, or lack a non-empty string name, are skipped. Order and duplicate names
// are kept. "inputSchema" is used whenever present, even as null, and "input_schema" only when it
// is absent. A non-string description becomes null, while an empty string stays. With neither
// schema key, the reply has no inputSchema at all.
TEST(McpRecords, ToolListReading) {
  struct Case {
    const char* result;
    const char* reply;
  } cases[] = {
      {R"({})", "[]"},
      {R"({"tools":{"name":"a"}})", "[]"},
      {R"(null)", "[]"},
      {R"({"tools":[{"name":1},{"description":"x"},{"name":""},"t",{"name":"b"},{"name":"a"}]})",
       R"([{"name":"b","description":null},{"name":"a","description":null}])"},
      {R"({"tools":[{"name":"n","inputSchema":null,"input_schema":{"type":"object"}}]})",
       R"([{"name":"n","description":null,"inputSchema":null}])"},
      {R"({"tools":[{"name":"n","input_schema":{"type":"object"}}]})",
       R"([{"name":"n","description":null,"inputSchema":{"type":"object"}}])"},
      {R"({"tools":[{"name":"n","description":5},{"name":"m","description":""}]})",
       R"([{"name":"n","description":null},{"name":"m","description":""}])"},
      // Schema keys come out in ascending order whatever the server sent.
      {R"({"tools":[{"inputSchema":{"type":"object","properties":{"z":1,"a":2}},"name":"s","description":"d"}]})",
       R"([{"name":"s","description":"d","inputSchema":{"properties":{"a":2,"z":1},"type":"object"}}])"},
      {R"({"tools":[{"name":"same"},{"name":"same"}]})",
       R"([{"name":"same","description":null},{"name":"same","description":null}])"},
  };
  // Streaming the input after the check names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(tools_reply(c.result), c.reply) << c.result;
}

// Text parts give their text and image parts give their data. Any other part is dumped as compact
// JSON with sorted keys, and the pieces are joined by newlines. In the fifth case,
// {"text":5,"data":"d"} falls back to "d", {"text":""} gives an empty line, and 7 gives "7".
// isError is copied only when it is a boolean. A non-array content or a non-object result gives
// empty content.
TEST(McpRecords, ToolCallReading) {
  struct Case {
    const char* result;
    const char* reply;
  } cases[] = {
      {R"({"content":[{"type":"text","text":"a"},{"type":"image","data":"QUJD","mimeType":"image/png"},{"type":"resource","resource":{"uri":"x"}}]})",
       R"({"content":"a\nQUJD\n{\"resource\":{\"uri\":\"x\"},\"type\":\"resource\"}"})"},
      {R"({"content":[],"isError":true})", R"({"content":"","isError":true})"},
      {R"({"content":"text","isError":"true"})", R"({"content":""})"},
      {R"({"isError":false})", R"({"content":"","isError":false})"},
      {R"({"content":[{"text":5,"data":"d"},{"text":""},7]})", R"({"content":"d\n\n7"})"},
      {R"("not an object")", R"({"content":""})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dump_compact(to_reply(parse_tool_call_result(json::parse(c.result)))), c.reply) << c.result;
}

// With a string message, the code is printed as JSON after "MCP error", so a string code keeps its
// quotes and a null code prints as null. Without a code, only the message is shown. A non-string
// or missing message dumps the whole error object instead.
TEST(McpRecords, JsonRpcErrorText) {
  struct Case {
    const char* error;
    const char* text;
  } cases[] = {
      {R"({"code":-32601,"message":"Method not found"})", "MCP error -32601: Method not found"},
      {R"({"code":"E1","message":"m"})", "MCP error \"E1\": m"},
      {R"({"code":null,"message":"m"})", "MCP error null: m"},
      {R"({"message":"only the message"})", "only the message"},
      {R"({"code":1,"message":5})", R"({"code":1,"message":5})"},
      {R"({"code":1})", R"({"code":1})"},
      {R"(null)", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_rpc_error_message(json::parse(c.error)), c.text) << c.error;
}

TEST(McpRecords, TestConnectionAndStatusReplies) {
  // A failure carries only ok false and its error text.
  EXPECT_EQ(dump_compact(test_connection_reply(fail("boom"))), R"({"ok":false,"error":"boom"})");
  std::vector<McpToolInfo> tools{{"a", "d", std::nullopt}};
  // A tool with no schema is written without an inputSchema key.
  EXPECT_EQ(dump_compact(test_connection_reply(tools)),
            R"({"ok":true,"toolCount":1,"tools":[{"name":"a","description":"d"}]})");
  // No tool count means not connected, and the reply then has no toolCount key.
  EXPECT_EQ(dump_compact(server_status_reply(std::nullopt)), R"({"connected":false})");
  EXPECT_EQ(dump_compact(server_status_reply(3)), R"({"connected":true,"toolCount":3})");
}

TEST(McpRecords, MessagesAreCompactWithSortedKeys) {
  // Keys come out sorted at every level ("id" before "jsonrpc", "capabilities" before
  // "clientInfo"), with no spaces.
  EXPECT_EQ(dump_compact(json_rpc_request(1, "initialize", initialize_params())),
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"quillmark","version":"0.1.0"},"protocolVersion":"2024-11-05"}})");
  // A notification has no id key.
  EXPECT_EQ(dump_compact(json_rpc_notification("notifications/initialized", json::object())),
            R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
}

TEST(McpRecords, AnswerIdMatchesOnlyNonNegativeIntegers) {
  EXPECT_TRUE(is_answer_id(json::parse(R"({"id":2})"), 2));
  // Only an integer id equal to the expected one matches: a string "2", a float 2.0, a negative
  // id, another number, and a missing or null id are all rejected.
  for (const char* other : {R"({"id":"2"})", R"({"id":2.0})", R"({"id":-2})", R"({"id":3})", R"({})", R"({"id":null})"})
    EXPECT_FALSE(is_answer_id(json::parse(other), 2)) << other;
}

TEST(McpFingerprint, EqualOnlyForTheFieldsTheTransportUses) {
  McpServerInvokeConfig a{"s", "stdio", "node", {"x", "y"}, {{"B", "2"}, {"A", "1"}}, "http://u", "t"};
  McpServerInvokeConfig b = a;
  b.url = "http://other";  // not used by stdio
  b.bearer_token = "other";
  EXPECT_EQ(config_fingerprint(a), config_fingerprint(b));
  // In the stdio form, the url and token are left out. Args are written as a JSON-style list and
  // env as an object ordered by key, so the B-before-A input still prints A first.
  EXPECT_EQ(config_fingerprint(a), R"(stdio|s|node|["x", "y"]|{"A": "1", "B": "2"})");

  // Copies the base configuration, applies one change and reports whether the fingerprint moved.
  auto differs = [&](auto change) {
    McpServerInvokeConfig c = a;
    change(c);
    return config_fingerprint(c) != config_fingerprint(a);
  };
  EXPECT_TRUE(differs([](auto& c) { c.env["A"] = "changed"; }));
  // A single argument containing a comma and a quote must not print like the two arguments x and
  // y.
  EXPECT_TRUE(differs([](auto& c) { c.args = {"x, \"y"}; }));  // escaping keeps lists apart
  // A trailing empty argument still changes the list.
  EXPECT_TRUE(differs([](auto& c) { c.args = {"x", "y", ""}; }));
  EXPECT_TRUE(differs([](auto& c) { c.transport = "http"; }));
  // Matching on "http" is case-sensitive here: the upper-case name fingerprints like the stdio
  // base.
  EXPECT_FALSE(differs([](auto& c) { c.transport = "HTTP"; }));  // still stdio

  McpServerInvokeConfig h{"s", "http", "ignored", {"ignored"}, {{"K", "v"}}, "http://u", "tok"};
  // In the http form, the command, args and env are ignored: transport, id, url and token only.
  EXPECT_EQ(config_fingerprint(h), "http|s|http://u|tok");
}

}  // namespace
}  // namespace qm::mcp
