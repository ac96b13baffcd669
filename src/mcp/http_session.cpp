#include "mcp/http_session.hpp"

#include "core/text.hpp"
#include "mcp/http_client.hpp"
#include "mcp/text_view.hpp"

namespace qm::mcp {
namespace {

bool valid_session_id(std::string_view value) {
  if (value.empty()) return false;
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 32 && c <= 126))) return false;
  return true;
}

std::string parse_error_text(std::string_view text) {
  try {
    json unused = json::parse(text.begin(), text.end());
    (void)unused;
  } catch (const json::exception& e) {
    return e.what();
  }
  return "unexpected end of input";
}

}  // namespace

Result<json> read_http_answer_body(std::string_view raw) {
  std::string_view body = trim_view(raw);
  if (body.empty()) return json(nullptr);
  if (body.front() == '{') {
    json value = json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded()) return fail("MCP HTTP invalid JSON: " + parse_error_text(body));
    return value;
  }
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t nl = body.find('\n', start);
    std::string_view line = body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    line = trim_view(line);
    if (line.size() >= 5 && line.substr(0, 5) == "data:") {
      std::string_view rest = trim_view(line.substr(5));
      if (!rest.empty() && rest != "[DONE]") {
        json value = json::parse(rest.begin(), rest.end(), nullptr, false);
        if (value.is_discarded()) return fail("MCP HTTP invalid SSE JSON: " + parse_error_text(rest));
        return value;
      }
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return fail("MCP HTTP response was not JSON");
}

Result<json> HttpSession::post_message(const json& message, bool answer_expected) {
  http::Request request;
  request.method = "POST";
  request.url = url_;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}};
  if (!bearer_token_.empty()) request.headers.emplace_back("Authorization", "Bearer " + bearer_token_);
  if (session_id_) request.headers.emplace_back("Mcp-Session-Id", *session_id_);
  request.body = dump_compact(message);
  auto answer = http::perform(request);
  if (!answer) {
    const auto& f = answer.error();
    return fail((f.kind == http::Failure::Kind::Read ? "MCP HTTP read failed: " : "MCP HTTP request failed: ") +
                f.message);
  }
  // Every answer may carry the session id, failing ones included.
  if (auto id = answer->header("mcp-session-id"); id && valid_session_id(*id)) session_id_ = *id;
  if (answer->status < 200 || answer->status > 299)
    return fail("MCP HTTP " + http::status_text(answer->status) + ": " + answer->body);
  if (!answer_expected) return json(nullptr);
  return read_http_answer_body(answer->body);
}

Result<json> HttpSession::send_request(const std::string& method, const json& params) {
  const std::uint64_t id = next_id_++;
  auto answer = post_message(json_rpc_request(id, method, params), true);
  if (!answer) return answer;
  if (answer->is_object()) {
    if (auto e = answer->find("error"); e != answer->end()) return fail(json_rpc_error_message(*e));
    if (is_answer_id(*answer, id)) {
      auto result = answer->find("result");
      return result == answer->end() ? json(nullptr) : std::move(*result);
    }
  }
  return fail("MCP HTTP response id mismatch");
}

void HttpSession::close() {
  if (!session_id_) return;
  http::Request request;
  request.method = "DELETE";
  request.url = url_;
  request.headers = {{"Mcp-Session-Id", *session_id_}};
  (void)http::perform(request);
  session_id_.reset();
}

Result<std::unique_ptr<HttpSession>> open_http_session(const McpServerInvokeConfig& config) {
  std::string url = text::trim(config.url);
  if (url.empty()) return fail("MCP HTTP URL is empty");
  auto session = std::make_unique<HttpSession>(std::move(url), config.bearer_token);
  Status opened = [&]() -> Status {
    if (auto init = session->send_request("initialize", initialize_params()); !init)
      return fail(std::move(init.error()));
    if (auto note = session->post_message(json_rpc_notification("notifications/initialized", json::object()), false);
        !note)
      return fail(std::move(note.error()));
    return ok();
  }();
  if (!opened) {
    session->close();
    return fail(std::move(opened.error()));
  }
  return session;
}

Result<McpToolCallResult> call_tool_http(HttpSession& session, const std::string& tool_name,
                                         const json& arguments) {
  auto result = session.send_request("tools/call", json{{"arguments", arguments}, {"name", tool_name}});
  if (!result) return fail(std::move(result.error()));
  return parse_tool_call_result(*result);
}

}  // namespace qm::mcp
