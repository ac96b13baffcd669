#pragma once
// MCP over a child's standard input and output: one compact JSON-RPC message
// per line each way. The child runs without a shell (found on its PATH), in
// its own session, with its diagnostics discarded; a reader thread of its own
// turns its output lines into channel items.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/process.hpp"
#include "core/result.hpp"
#include "mcp/records.hpp"

namespace qm::mcp {

inline constexpr std::chrono::milliseconds kStdioMessageTimeout{30000};
// One message (one output line) may hold at most this many bytes; a server
// that passes it is ended.
inline constexpr std::size_t kMaxStdioMessageBytes = 64u * 1024u * 1024u;
// A tool call ends after this long even while the server keeps talking
// (progress notifications); its session is ended with it.
inline constexpr std::chrono::milliseconds kToolCallLimit{std::chrono::minutes(5)};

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
  // `overall` (zero: none) bounds the whole request; passing it ends the
  // session.
  Result<json> send_request(const std::string& method, const json& params,
                            std::chrono::milliseconds overall = std::chrono::milliseconds::zero());
  Status send_notification(const std::string& method, const json& params);

  // The server is gone or no longer usable: its output ended or broke, its
  // process exited, a write failed, or a request ran past its overall limit.
  bool ended() const;

 private:
  process::Child child_;
  std::shared_ptr<StdioChannel> channel_;
  std::chrono::milliseconds timeout_;
  std::uint64_t next_id_ = 1;
  std::atomic<bool> broken_{false};
};

Result<std::unique_ptr<StdioSession>> spawn_stdio_server(const McpServerInvokeConfig& config,
                                                         std::chrono::milliseconds timeout);
// Starts the server and performs the opening handshake; on failure nothing
// is left running.
// `overall` bounds the "initialize" request as a whole (zero: none).
Result<std::unique_ptr<StdioSession>> open_stdio_session(
    const McpServerInvokeConfig& config, std::chrono::milliseconds timeout = kStdioMessageTimeout,
    std::chrono::milliseconds overall = std::chrono::milliseconds::zero());
Result<McpToolCallResult> call_tool_stdio(StdioSession& session, const std::string& tool_name,
                                          const json& arguments,
                                          std::chrono::milliseconds overall = kToolCallLimit);

}  // namespace qm::mcp
