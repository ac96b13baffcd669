#pragma once
// The session cache and the five MCP commands: one open session per server
// id, reused while the configuration's fingerprint is unchanged, replaced
// (the old one closed first) when it changes.
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "mcp/http_session.hpp"
#include "mcp/manager.hpp"
#include "mcp/records.hpp"
#include "mcp/transport.hpp"

namespace qm::mcp {

struct McpSessionEntry {
  // Holds the bearer token and environment values: kept in memory only,
  // never logged, written or shown.
  std::string fingerprint;
  std::vector<McpToolInfo> tools;
  std::variant<std::unique_ptr<StdioSession>, std::unique_ptr<HttpSession>> session;
  // Held for a whole request on `session`: one at a time per server.
  std::mutex call_mutex;

  McpSessionEntry() = default;
  McpSessionEntry(const McpSessionEntry&) = delete;
  McpSessionEntry& operator=(const McpSessionEntry&) = delete;
  // Closes the session: the child killed and reaped, or the HTTP DELETE.
  ~McpSessionEntry();
};

std::string config_fingerprint(const McpServerInvokeConfig& config);
// The server is gone (see StdioSession::ended, HttpSession::ended); the next
// command opens a new session.
bool session_ended(const McpSessionEntry& entry);

Result<std::vector<McpToolInfo>> mcp_list_tools(McpManager& manager, const McpServerInvokeConfig& config);
// Never an error: a failure is inside the reply, and drops the cached session.
ordered_json mcp_test_connection(McpManager& manager, const McpServerInvokeConfig& config);
Result<McpToolCallResult> mcp_call_tool(McpManager& manager, const McpServerInvokeConfig& config,
                                        const std::string& tool_name, const json& arguments);
void mcp_disconnect(McpManager& manager, const std::string& server_id);
ordered_json mcp_server_status(McpManager& manager, const std::string& server_id);

}  // namespace qm::mcp
