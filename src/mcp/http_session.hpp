#pragma once
// MCP over streamable HTTP: one POST per JSON-RPC message, the answer read
// as a JSON body or as server-sent events (chosen by the body's first
// character), the server's `Mcp-Session-Id` carried along, one DELETE at the
// end. No lock of its own: the session cache hands it to one caller at a time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "mcp/records.hpp"

namespace qm::mcp {

class HttpSession {
 public:
  HttpSession(std::string url, std::string bearer_token)
      : url_(std::move(url)), bearer_token_(std::move(bearer_token)) {}

  // The answer's first message (JSON null when none is expected or the body
  // is empty).
  Result<json> post_message(const json& message, bool answer_expected);
  Result<json> send_request(const std::string& method, const json& params);
  // Ends the server-side session when one is known; never fails.
  void close();

  const std::optional<std::string>& session_id() const { return session_id_; }
  // The server no longer knows the session it gave (it restarted, or ended
  // the session): it answered 404, or a 400 that names the session id, to a
  // request that carried the id. Nothing was done for that request.
  bool ended() const { return ended_; }

 private:
  // Every message of the answer, in order.
  Result<std::vector<json>> post(const json& message, bool answer_expected);

  std::string url_;
  std::string bearer_token_;
  std::optional<std::string> session_id_;
  std::uint64_t next_id_ = 1;
  std::atomic<bool> ended_{false};
};

Result<std::unique_ptr<HttpSession>> open_http_session(const McpServerInvokeConfig& config);
Result<McpToolCallResult> call_tool_http(HttpSession& session, const std::string& tool_name,
                                         const json& arguments);

// The answer body as the transport reads it: one JSON value, or every usable
// "data:" line of an event stream (a server may send notifications before
// the answer on the request's own stream).
Result<std::vector<json>> read_http_answer_messages(std::string_view body);
// The first of them.
Result<json> read_http_answer_body(std::string_view body);

}  // namespace qm::mcp
