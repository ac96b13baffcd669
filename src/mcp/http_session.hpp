#pragma once
// MCP over streamable HTTP: one POST per JSON-RPC message, the answer read
// as a JSON body or as server-sent events (chosen by the body's first
// character), the server's `Mcp-Session-Id` carried along, one DELETE at the
// end. No lock of its own: the session cache hands it to one caller at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "mcp/records.hpp"

namespace qm::mcp {

class HttpSession {
 public:
  HttpSession(std::string url, std::string bearer_token)
      : url_(std::move(url)), bearer_token_(std::move(bearer_token)) {}

  Result<json> post_message(const json& message, bool answer_expected);
  Result<json> send_request(const std::string& method, const json& params);
  // Ends the server-side session when one is known; never fails.
  void close();

  const std::optional<std::string>& session_id() const { return session_id_; }

 private:
  std::string url_;
  std::string bearer_token_;
  std::optional<std::string> session_id_;
  std::uint64_t next_id_ = 1;
};

Result<std::unique_ptr<HttpSession>> open_http_session(const McpServerInvokeConfig& config);
Result<McpToolCallResult> call_tool_http(HttpSession& session, const std::string& tool_name,
                                         const json& arguments);

// The answer body as the transport reads it: a JSON value, or the first
// usable "data:" line of an event stream.
Result<json> read_http_answer_body(std::string_view body);

}  // namespace qm::mcp
