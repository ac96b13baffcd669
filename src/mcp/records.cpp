/*
 * Reads the result objects of "tools/list" and "tools/call" into McpToolInfo and
 * McpToolCallResult, and turns a JSON-RPC error object into one message text. The parsed records
 * then go back out to the page through the to_reply overloads and the two reply builders. A tool
 * list feeds test_connection_reply, and a cached tool count feeds server_status_reply. The last
 * group builds the requests, notifications and "initialize" parameters sent to a server.
 */
#include "mcp/records.hpp"

#include "core/json_limits.hpp"

namespace qm::mcp {

// Each element needs a non-empty string "name" to count; a non-string description is dropped
// rather than failing the tool.
std::vector<McpToolInfo> parse_tools_list_result(const json& result) {
  std::vector<McpToolInfo> tools;
  if (!result.is_object()) return tools;
  auto list = result.find("tools");
  if (list == result.end() || !list->is_array()) return tools;
  for (const auto& element : *list) {
    if (!element.is_object()) continue;
    auto name = element.find("name");
    if (name == element.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) continue;
    McpToolInfo tool;
    tool.name = name->get<std::string>();
    if (auto d = element.find("description"); d != element.end() && d->is_string())
      tool.description = d->get<std::string>();
    // "inputSchema" wins when both spellings are present, and its value is kept whatever its JSON
    // type.
    if (auto s = element.find("inputSchema"); s != element.end())
      tool.input_schema = *s;
    else if (auto s2 = element.find("input_schema"); s2 != element.end())
      tool.input_schema = *s2;
    tools.push_back(std::move(tool));
  }
  return tools;
}

// An "isError" that is not a boolean leaves is_error absent. For example, content
// [{"text":"a"},{"data":"b"},5] gives "a\nb\n5".
McpToolCallResult parse_tool_call_result(const json& result) {
  McpToolCallResult out;
  if (!result.is_object()) return out;
  if (auto e = result.find("isError"); e != result.end() && e->is_boolean()) out.is_error = e->get<bool>();
  auto content = result.find("content");
  if (content == result.end() || !content->is_array()) return out;
  bool first = true;
  for (const auto& item : *content) {
    // Every piece after the first is preceded by a newline, including pieces written out as
    // compact JSON.
    if (!first) out.content += '\n';
    first = false;
    if (item.is_object()) {
      if (auto t = item.find("text"); t != item.end() && t->is_string()) {
        out.content += t->get_ref<const std::string&>();
        continue;
      }
      if (auto d = item.find("data"); d != item.end() && d->is_string()) {
        out.content += d->get_ref<const std::string&>();
        continue;
      }
    }
    out.content += dump_compact(item);
  }
  return out;
}

// With a string message and any code, {"code":-32601,"message":"x"} gives "MCP error -32601: x";
// without a string message the whole error is dumped.
std::string json_rpc_error_message(const json& error) {
  if (error.is_object()) {
    auto message = error.find("message");
    if (message != error.end() && message->is_string()) {
      auto code = error.find("code");
      if (code != error.end())
        return "MCP error " + dump_compact(*code) + ": " + message->get<std::string>();
      return message->get<std::string>();
    }
  }
  return dump_compact(error);
}

ordered_json to_reply(const McpToolInfo& tool) {
  ordered_json out = ordered_json::object();
  out["name"] = tool.name;
  // An absent description is written as null, so the key is always present; an absent schema omits
  // its key.
  out["description"] = tool.description ? ordered_json(*tool.description) : ordered_json(nullptr);
  // Held as sorted JSON, so the copy writes its keys in ascending order.
  if (tool.input_schema) out["inputSchema"] = ordered_json(*tool.input_schema);
  return out;
}

ordered_json to_reply(const std::vector<McpToolInfo>& tools) {
  ordered_json out = ordered_json::array();
  for (const auto& tool : tools) out.push_back(to_reply(tool));
  return out;
}

ordered_json to_reply(const McpToolCallResult& result) {
  ordered_json out = ordered_json::object();
  out["content"] = result.content;
  // "isError" appears only when the server sent a boolean.
  if (result.is_error) out["isError"] = *result.is_error;
  return out;
}

ordered_json test_connection_reply(const Result<std::vector<McpToolInfo>>& listed) {
  ordered_json out = ordered_json::object();
  out["ok"] = listed.has_value();
  // A failure reply carries just "ok" and "error"; only success adds the count and the tools.
  if (!listed) {
    out["error"] = listed.error();
    return out;
  }
  out["toolCount"] = listed->size();
  out["tools"] = to_reply(*listed);
  return out;
}

ordered_json server_status_reply(std::optional<std::size_t> cached_tool_count) {
  ordered_json out = ordered_json::object();
  out["connected"] = cached_tool_count.has_value();
  if (cached_tool_count) out["toolCount"] = *cached_tool_count;
  return out;
}

json json_rpc_request(std::uint64_t id, const std::string& method, const json& params) {
  return json{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
}

json json_rpc_notification(const std::string& method, const json& params) {
  return json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
}

json initialize_params() {
  return json{{"capabilities", json::object()},
              {"clientInfo", {{"name", "quillmark"}, {"version", "0.1.0"}}},
              {"protocolVersion", "2024-11-05"}};
}

bool is_answer_id(const json& message, std::uint64_t id) {
  auto found = message.find("id");
  return found != message.end() && found->is_number_unsigned() && found->get<std::uint64_t>() == id;
}

std::string too_deep_message_text() { return "MCP server message " + too_deep_text(); }

}  // namespace qm::mcp
