#include "mcp/session.hpp"

#include <fmt/format.h>

#include <mutex>

namespace qm::mcp {
namespace {

// A quoted text with quotation marks, backslashes and control characters
// escaped, so that no two different lists or maps write the same text.
void append_quoted(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
}

static_assert(std::chrono::milliseconds(std::chrono::minutes(5)) == kToolCallLimit);

// Takes the server's entry, if any, out of the map. Called with the lock
// held; the caller drops the entry after releasing it, and the last holder's
// destructor closes the session (after a call still running on it).
std::shared_ptr<McpSessionEntry> take_mcp_session(McpManager& manager, const std::string& server_id) {
  auto found = manager.sessions.find(server_id);
  if (found == manager.sessions.end()) return nullptr;
  std::shared_ptr<McpSessionEntry> entry = std::move(found->second);
  manager.sessions.erase(found);
  return entry;
}

void remove_mcp_session(McpManager& manager, const std::string& server_id) {
  std::shared_ptr<McpSessionEntry> taken;
  {
    std::lock_guard lock(manager.mutex);
    taken = take_mcp_session(manager, server_id);
  }
}

// Removes this very entry, unless another has replaced it meanwhile.
void remove_if_current(McpManager& manager, const std::string& server_id,
                       const std::shared_ptr<McpSessionEntry>& entry) {
  std::shared_ptr<McpSessionEntry> taken;
  std::lock_guard lock(manager.mutex);
  auto found = manager.sessions.find(server_id);
  if (found != manager.sessions.end() && found->second == entry) taken = take_mcp_session(manager, server_id);
}

}  // namespace

McpSessionEntry::~McpSessionEntry() {
  if (auto* stdio = std::get_if<std::unique_ptr<StdioSession>>(&session); stdio && *stdio) {
    (*stdio)->terminate();
  } else if (auto* http = std::get_if<std::unique_ptr<HttpSession>>(&session); http && *http) {
    (*http)->close();
  }
}

bool session_ended(const McpSessionEntry& entry) {
  if (auto* stdio = std::get_if<std::unique_ptr<StdioSession>>(&entry.session); stdio && *stdio)
    return (*stdio)->ended();
  if (auto* http = std::get_if<std::unique_ptr<HttpSession>>(&entry.session); http && *http)
    return (*http)->ended();
  return true;
}

std::string config_fingerprint(const McpServerInvokeConfig& config) {
  std::string out;
  if (uses_http(config)) {
    out = "http|" + config.server_id + "|" + config.url + "|" + config.bearer_token;
    return out;
  }
  out = "stdio|" + config.server_id + "|" + config.command + "|[";
  for (std::size_t i = 0; i < config.args.size(); ++i) {
    if (i) out += ", ";
    append_quoted(out, config.args[i]);
  }
  out += "]|{";
  bool first = true;
  for (const auto& [name, value] : config.env) {  // std::map: ascending names
    if (!first) out += ", ";
    first = false;
    append_quoted(out, name);
    out += ": ";
    append_quoted(out, value);
  }
  out += "}";
  return out;
}

Result<std::vector<McpToolInfo>> mcp_list_tools(McpManager& manager, const McpServerInvokeConfig& config) {
  const std::string fingerprint = config_fingerprint(config);
  std::chrono::milliseconds stdio_timeout, overall;
  std::shared_ptr<McpSessionEntry> replaced;  // closed once the lock is released
  {
    std::lock_guard lock(manager.mutex);
    auto found = manager.sessions.find(config.server_id);
    if (found != manager.sessions.end()) {
      // A session whose server has gone is replaced like a changed one.
      if (found->second->fingerprint == fingerprint && !session_ended(*found->second)) return found->second->tools;
      replaced = take_mcp_session(manager, config.server_id);
    }
    stdio_timeout = manager.stdio_message_timeout;
    // A server that keeps talking never opens for longer than a tool call.
    overall = manager.tool_call_limit;
  }
  replaced.reset();

  // Opening and listing run without the lock: a slow server never blocks
  // the other servers' commands.
  auto entry = std::make_shared<McpSessionEntry>();
  entry->fingerprint = fingerprint;
  if (uses_http(config)) {
    auto session = open_http_session(config);
    if (!session) return fail(std::move(session.error()));
    auto listed = (*session)->send_request("tools/list", json::object());
    entry->session = std::move(*session);
    if (!listed) return fail(std::move(listed.error()));  // the entry's destructor closes it
    entry->tools = parse_tools_list_result(*listed);
  } else {
    auto session = open_stdio_session(config, stdio_timeout, overall);
    if (!session) return fail(std::move(session.error()));
    auto listed = (*session)->send_request("tools/list", json::object(), overall);
    entry->session = std::move(*session);
    if (!listed) return fail(std::move(listed.error()));
    entry->tools = parse_tools_list_result(*listed);
  }

  std::vector<McpToolInfo> tools = entry->tools;
  {
    std::lock_guard lock(manager.mutex);
    // An entry another call stored meanwhile is closed: the last opening wins.
    replaced = take_mcp_session(manager, config.server_id);
    manager.sessions[config.server_id] = std::move(entry);
  }
  return tools;
}

ordered_json mcp_test_connection(McpManager& manager, const McpServerInvokeConfig& config) {
  auto listed = mcp_list_tools(manager, config);
  if (!listed) remove_mcp_session(manager, config.server_id);
  return test_connection_reply(listed);
}

Result<McpToolCallResult> mcp_call_tool(McpManager& manager, const McpServerInvokeConfig& config,
                                        const std::string& tool_name, const json& arguments) {
  // A server that restarted answers the old session's request without
  // running it; that call is made once more on a new session.
  for (int attempt = 0;; ++attempt) {
    auto tools = mcp_list_tools(manager, config);
    if (!tools) return fail(std::move(tools.error()));
    bool listed = false;
    for (const auto& tool : *tools) listed = listed || tool.name == tool_name;
    if (!listed) return fail("Tool not found: " + tool_name);

    std::shared_ptr<McpSessionEntry> entry;
    std::chrono::milliseconds limit;
    {
      std::lock_guard lock(manager.mutex);
      auto found = manager.sessions.find(config.server_id);
      if (found == manager.sessions.end()) return fail("MCP session not connected");
      entry = found->second;
      limit = manager.tool_call_limit;
    }
    Result<McpToolCallResult> result = fail(std::string());
    bool retry = false;
    {
      // One request at a time on a session; other servers go on meanwhile.
      std::lock_guard call(entry->call_mutex);
      if (auto* stdio = std::get_if<std::unique_ptr<StdioSession>>(&entry->session)) {
        result = call_tool_stdio(**stdio, tool_name, arguments, limit);
      } else {
        result = call_tool_http(*std::get<std::unique_ptr<HttpSession>>(entry->session), tool_name, arguments);
        retry = !result && attempt == 0 && session_ended(*entry);
      }
    }
    // A failed call keeps the session unless it showed the server gone.
    if (!result && session_ended(*entry)) remove_if_current(manager, config.server_id, entry);
    entry.reset();
    if (!retry) return result;
  }
}

void mcp_disconnect(McpManager& manager, const std::string& server_id) { remove_mcp_session(manager, server_id); }

ordered_json mcp_server_status(McpManager& manager, const std::string& server_id) {
  std::lock_guard lock(manager.mutex);
  auto found = manager.sessions.find(server_id);
  // A session whose server has gone is not reported as connected.
  if (found == manager.sessions.end() || session_ended(*found->second)) return server_status_reply(std::nullopt);
  return server_status_reply(found->second->tools.size());
}

}  // namespace qm::mcp
