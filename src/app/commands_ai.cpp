// Handlers of the secret and MCP commands.
//
// How a body is written: read every argument in table order with QM_ARG (the
// first bad one answers the call with its error string and returns), call
// the command function, answer with its result:
//
//   void mcp_disconnect(Call& call) {
//     QM_ARG(manager, call.manager());                       // hidden `manager`
//     QM_ARG(server_id, call.arg<std::string>("serverId"));
//     qm::mcp::mcp_disconnect(**manager, *server_id);
//     call.reply_null();
//   }
//
// call.answer takes Status (reply null), Result<json>, Result<ordered_json>
// or any Result<T> that converts to json. Until a body is written the
// handler answers "NOT_IMPLEMENTED: <name>".
#include <string.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/handlers.hpp"
#include "mcp/codex_import.hpp"
#include "mcp/external_registration.hpp"
#include "mcp/oauth.hpp"
#include "mcp/secrets.hpp"
#include "mcp/session.hpp"

namespace qm::app {

// How to reach one MCP server (the record lives with the MCP client). serverId
// and transport are required; the others default to empty. Read from an
// object by its keys or from an array of up to seven values in this order.
using McpServerInvokeConfigArg = qm::mcp::McpServerInvokeConfig;

template <>
struct Decoder<McpServerInvokeConfigArg> {
  static Result<McpServerInvokeConfigArg> decode(const json& v) {
    using C = McpServerInvokeConfigArg;
    static const RecordReader<C> reader{"McpServerInvokeConfig",
                                    {field("serverId", &C::server_id),
                                     field("transport", &C::transport),
                                     field_or_default("command", &C::command),
                                     field_or_default("args", &C::args),
                                     field_or_default("env", &C::env),
                                     field_or_default("url", &C::url),
                                     field_or_default("bearerToken", &C::bearer_token)}};
    return reader.read(v);
  }
};

namespace handlers {

void get_api_secret(Call& call) {
  QM_ARG(account, call.arg<std::string>("account"));
  call.answer(qm::mcp::get_api_secret(*account));
}

void set_api_secret(Call& call) {
  QM_ARG(account, call.arg<std::string>("account"));
  QM_ARG(secret, call.arg<std::string>("secret"));
  call.answer(qm::mcp::set_api_secret(*account, *secret));
  if (!secret->empty()) explicit_bzero(secret->data(), secret->size());
}

void delete_api_secret(Call& call) {
  QM_ARG(account, call.arg<std::string>("account"));
  call.answer(qm::mcp::delete_api_secret(*account));
}

void mcp_list_tools(Call& call) {
  QM_ARG(manager, call.manager());
  QM_ARG(config, call.arg<McpServerInvokeConfigArg>("config"));
  auto tools = qm::mcp::mcp_list_tools(**manager, *config);
  if (!tools) return call.fail_with(std::move(tools.error()));
  call.reply(qm::mcp::to_reply(*tools));
}

void mcp_test_connection(Call& call) {
  QM_ARG(manager, call.manager());
  QM_ARG(config, call.arg<McpServerInvokeConfigArg>("config"));
  call.reply(qm::mcp::mcp_test_connection(**manager, *config));
}

void mcp_call_tool(Call& call) {
  QM_ARG(manager, call.manager());
  QM_ARG(config, call.arg<McpServerInvokeConfigArg>("config"));
  QM_ARG(tool_name, call.arg<std::string>("toolName"));
  QM_ARG(arguments, call.arg<json>("arguments"));
  auto result = qm::mcp::mcp_call_tool(**manager, *config, *tool_name, *arguments);
  if (!result) return call.fail_with(std::move(result.error()));
  call.reply(qm::mcp::to_reply(*result));
}

void mcp_disconnect(Call& call) {
  QM_ARG(manager, call.manager());
  QM_ARG(server_id, call.arg<std::string>("serverId"));
  qm::mcp::mcp_disconnect(**manager, *server_id);
  call.reply_null();
}

void mcp_server_status(Call& call) {
  QM_ARG(manager, call.manager());
  QM_ARG(server_id, call.arg<std::string>("serverId"));
  call.reply(qm::mcp::mcp_server_status(**manager, *server_id));
}

void mcp_oauth_start(Call& call) {
  QM_ARG(mcp_url, call.arg<std::string>("mcpUrl"));
  call.answer(qm::mcp::oauth::mcp_oauth_start(*mcp_url));
}

void mcp_oauth_finish(Call& call) {
  QM_ARG(flow_id, call.arg<std::string>("flowId"));
  call.answer(qm::mcp::oauth::mcp_oauth_finish(*flow_id));
}

void mcp_register_external_editors(Call& call) {
  QM_ARG(mcp_server_script, call.arg<std::string>("mcpServerScript"));
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  qm::mcp::register_external_editors(*mcp_server_script, *project_path);
  call.reply_null();
}

void mcp_import_codex_config(Call& call) {
  QM_ARG(path, call.optional<std::string>("path"));
  call.answer(qm::mcp::import_codex_config(*path));
}

void mcp_default_codex_config_path(Call& call) {
  call.reply(json(qm::mcp::default_codex_config_path().string()));
}

}  // namespace handlers
}  // namespace qm::app
