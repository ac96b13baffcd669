#pragma once
// MCP over a child's standard input and output: one compact JSON-RPC message
// per line each way. The child runs without a shell (found on its PATH), in
// its own session, with its diagnostics discarded; a reader thread of its own
// turns its output lines into channel items.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/process.hpp"
#include "core/result.hpp"
#include "mcp/records.hpp"

namespace qm::mcp {

inline constexpr std::chrono::milliseconds kStdioMessageTimeout{30000};

struct StdioChannel;

class StdioSession {
 public:
  StdioSession(process::Child child, std::shared_ptr<StdioChannel> channel, std::chrono::milliseconds timeout);
  StdioSession(const StdioSession&) = delete;
  StdioSession& operator=(const StdioSession&) = delete;
  // Releases the pipe and tells the reader thread nobody listens any more;
  // the child is not touched (see terminate).
  ~StdioSession();

  // SIGKILL to the child's process group (already gone counts as done), then
  // reaps it.
  void terminate();
  int pid() const { return child_.pid(); }

  Status write_message(const json& message);
  Result<json> send_request(const std::string& method, const json& params);
  Status send_notification(const std::string& method, const json& params);

 private:
  process::Child child_;
  std::shared_ptr<StdioChannel> channel_;
  std::chrono::milliseconds timeout_;
  std::uint64_t next_id_ = 1;
};

Result<std::unique_ptr<StdioSession>> spawn_stdio_server(const McpServerInvokeConfig& config,
                                                         std::chrono::milliseconds timeout);
// Starts the server and performs the opening handshake; on failure nothing
// is left running.
Result<std::unique_ptr<StdioSession>> open_stdio_session(const McpServerInvokeConfig& config,
                                                         std::chrono::milliseconds timeout = kStdioMessageTimeout);
Result<McpToolCallResult> call_tool_stdio(StdioSession& session, const std::string& tool_name,
                                          const json& arguments);

}  // namespace qm::mcp
