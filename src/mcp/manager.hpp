#pragma once
// The one shared state of the command surface: the cache of open MCP
// sessions, one per server id, behind one mutex. Created empty at start-up
// and handed to the MCP commands as their hidden `manager` argument.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qm::mcp {

// One cached session (configuration fingerprint, tool list, open
// connection); defined by the session code.
struct McpSessionEntry;

class McpManager {
 public:
  McpManager() = default;
  McpManager(const McpManager&) = delete;
  McpManager& operator=(const McpManager&) = delete;

  // Held by every operation on `sessions`, briefly: never while a session
  // opens, closes or calls a tool (each entry serialises its own calls).
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<McpSessionEntry>> sessions;
  // How long a standard input/output server may stay silent while a request
  // waits (tests shorten it).
  std::chrono::milliseconds stdio_message_timeout{30000};
  // The longest a tool call may run in all (tests shorten it).
  std::chrono::milliseconds tool_call_limit{std::chrono::minutes(5)};
};

}  // namespace qm::mcp
