#pragma once
// The records that cross between the page and the MCP client, and the three
// readers that turn a server's JSON-RPC answers into them. The readers never
// fail: whatever a server sends that does not fit becomes an absent field, a
// skipped tool or a JSON text piece.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qm::mcp {

// How to reach one MCP server. `transport` exactly "http" selects streamable
// HTTP; every other text selects standard input/output. The fields of the
// other transport are carried along and ignored.
struct McpServerInvokeConfig {
  std::string server_id;
  std::string transport;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string url;
  std::string bearer_token;  // empty: none
};

inline bool uses_http(const McpServerInvokeConfig& config) { return config.transport == "http"; }

struct McpToolInfo {
  std::string name;
  std::optional<std::string> description;
  std::optional<json> input_schema;  // any JSON, null included, when present
};

struct McpToolCallResult {
  std::string content;
  std::optional<bool> is_error;
};

std::vector<McpToolInfo> parse_tools_list_result(const json& result);
McpToolCallResult parse_tool_call_result(const json& result);
std::string json_rpc_error_message(const json& error);

// The replies, members in their fixed order.
ordered_json to_reply(const McpToolInfo& tool);
ordered_json to_reply(const std::vector<McpToolInfo>& tools);
ordered_json to_reply(const McpToolCallResult& result);
ordered_json test_connection_reply(const Result<std::vector<McpToolInfo>>& listed);
ordered_json server_status_reply(std::optional<std::size_t> cached_tool_count);

// JSON-RPC messages as written to a server: compact, keys ascending.
json json_rpc_request(std::uint64_t id, const std::string& method, const json& params);
json json_rpc_notification(const std::string& method, const json& params);
// The "initialize" parameters every MCP opening carries.
json initialize_params();

// A server message nested deeper than kMaxJsonDepth is never built: it is
// that server's error, with this text.
std::string too_deep_message_text();

// Is this the answer's id for the request `id`? Only a non-negative JSON
// integer matches; "1", 1.0 and -1 never do.
bool is_answer_id(const json& message, std::uint64_t id);

}  // namespace qm::mcp
