/*
 * Runs an MCP client session over HTTP: each JSON-RPC message is POSTed to one URL. The answer is
 * read as a single JSON object or as a server-sent event stream. HttpSession::post adds the bearer
 * token and session id, follows one same-origin 307/308 redirect, and stores any session id it is
 * given. It also marks the session ended once the server no longer knows it. open_http_session
 * sends initialize and then the initialized notification, closing the session if either fails.
 * call_tool_http then goes through send_request, which picks the answer carrying its own id.
 */
#include "mcp/http_session.hpp"

#include <cctype>

#include "core/json_limits.hpp"
#include "core/text.hpp"
#include "mcp/http_client.hpp"
#include "mcp/text_view.hpp"

namespace qm::mcp {
namespace {

// Only non-empty ids of tab and printable ASCII are kept, so a stored id can be sent back as a
// header value.
bool valid_session_id(std::string_view value) {
  if (value.empty()) return false;
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 32 && c <= 126))) return false;
  return true;
}

// One JSON value of an answer, or the failure's text with `invalid` before
// the reader's description.
Result<json> parse_answer(std::string_view text, std::string_view invalid) {
  auto value = parse_json_limited(text);
  if (value) return std::move(*value);
  // A too-deep value gets the shared message without the prefix. Any other error becomes, e.g.,
  // "MCP HTTP invalid JSON: " followed by the reader's text.
  if (value.error().kind == JsonReadError::Kind::TooDeep) return fail(too_deep_message_text());
  return fail(std::string(invalid) + value.error().message);
}

// "Bad Request: No valid session ID provided" and the like.
bool names_session_id(std::string_view body) {
  // Only the first 4096 bytes are lowercased and searched, which bounds the work on long error
  // bodies.
  std::string lower(body.substr(0, 4096));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("session id") != std::string::npos || lower.find("session-id") != std::string::npos;
}

}  // namespace

// An empty body stands for one null message, and a body starting with '{' is a single object.
// Anything else is read as SSE, line by line: each "data:" line except "[DONE]" must hold one
// complete JSON value. Other lines are ignored, so "event: message\ndata: {...}" yields one
// message.
Result<std::vector<json>> read_http_answer_messages(std::string_view raw) {
  std::string_view body = trim_view(raw);
  if (body.empty()) return std::vector<json>{json(nullptr)};
  if (body.front() == '{') {
    auto value = parse_answer(body, "MCP HTTP invalid JSON: ");
    if (!value) return fail(std::move(value.error()));
    return std::vector<json>{std::move(*value)};
  }
  std::vector<json> messages;
  std::size_t start = 0;
  // A trailing newline leaves start equal to body.size(); substr then gives an empty line, and
  // find returns npos, which ends the loop.
  while (start <= body.size()) {
    std::size_t nl = body.find('\n', start);
    std::string_view line = body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    line = trim_view(line);
    if (line.size() >= 5 && line.substr(0, 5) == "data:") {
      std::string_view rest = trim_view(line.substr(5));
      if (!rest.empty() && rest != "[DONE]") {
        auto value = parse_answer(rest, "MCP HTTP invalid SSE JSON: ");
        if (!value) return fail(std::move(value.error()));
        messages.push_back(std::move(*value));
      }
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (messages.empty()) return fail("MCP HTTP response was not JSON");
  return messages;
}

Result<json> read_http_answer_body(std::string_view body) {
  auto messages = read_http_answer_messages(body);
  if (!messages) return fail(std::move(messages.error()));
  return std::move(messages->front());
}

Result<std::vector<json>> HttpSession::post(const json& message, bool answer_expected) {
  http::Request request;
  request.method = "POST";
  request.url = url_;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}};
  if (!bearer_token_.empty()) request.headers.emplace_back("Authorization", "Bearer " + bearer_token_);
  if (session_id_) request.headers.emplace_back("Mcp-Session-Id", *session_id_);
  request.body = dump_compact(message);
  auto answer = http::perform(request);
  // A temporary or permanent redirect within the same origin (a framework
  // adding a trailing slash) is followed once, and the session stays there.
  if (answer && (answer->status == 307 || answer->status == 308) && answer->redirect_url &&
      http::same_origin(url_, *answer->redirect_url)) {
    request.url = *answer->redirect_url;
    answer = http::perform(request);
    // The new URL is kept only when the retry is not itself a redirect, so later posts go straight
    // there. A second redirect ends as an HTTP error below.
    if (answer && answer->status != 307 && answer->status != 308) url_ = request.url;
  }
  if (!answer) {
    const auto& f = answer.error();
    return fail((f.kind == http::Failure::Kind::Read ? "MCP HTTP read failed: " : "MCP HTTP request failed: ") +
                f.message);
  }
  // This is read before the header below can set an id, so a server that hands out its first id on
  // an error answer is not taken as having ended a session.
  const bool sent_session = session_id_.has_value();
  // Every answer may carry the session id, failing ones included.
  if (auto id = answer->header("mcp-session-id"); id && valid_session_id(*id)) session_id_ = *id;
  if (answer->status < 200 || answer->status > 299) {
    if (sent_session && (answer->status == 404 || (answer->status == 400 && names_session_id(answer->body))))
      ended_ = true;
    return fail("MCP HTTP " + http::status_text(answer->status) + ": " + answer->body);
  }
  // A notification's body is not parsed; one null message keeps front() valid for post_message.
  if (!answer_expected) return std::vector<json>{json(nullptr)};
  return read_http_answer_messages(answer->body);
}

Result<json> HttpSession::post_message(const json& message, bool answer_expected) {
  auto messages = post(message, answer_expected);
  if (!messages) return fail(std::move(messages.error()));
  return std::move(messages->front());
}

Result<json> HttpSession::send_request(const std::string& method, const json& params) {
  // Ids rise by one per request and are spent even when the post fails.
  const std::uint64_t id = next_id_++;
  auto messages = post(json_rpc_request(id, method, params), true);
  if (!messages) return fail(std::move(messages.error()));
  // The answer is the message with this request's id; notifications and
  // requests of the server around it are passed over.
  for (json& message : *messages) {
    if (!message.is_object() || !is_answer_id(message, id)) continue;
    if (auto e = message.find("error"); e != message.end()) return fail(json_rpc_error_message(*e));
    auto result = message.find("result");
    // An answer holding neither error nor result yields null.
    return result == message.end() ? json(nullptr) : std::move(*result);
  }
  // No answer of ours: an error the server sent instead (without our id).
  for (const json& message : *messages)
    if (message.is_object())
      if (auto e = message.find("error"); e != message.end()) return fail(json_rpc_error_message(*e));
  return fail("MCP HTTP response id mismatch");
}

// Without a session id nothing is sent. The DELETE's outcome is ignored and the id is dropped
// either way, so a second close does nothing.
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
  // Both steps sit in one lambda so that a failure in either takes the single path that closes the
  // session.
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
