// The command table: the 56 names the page may call, each with its handler.
// Names are matched whole, byte for byte.
#include <algorithm>

#include "app/dispatch.hpp"
#include "app/handlers.hpp"
#include "core/log.hpp"

namespace qm::app {

const std::vector<CommandEntry>& command_table() {
#define QM_TABLE_ENTRY(name) CommandEntry{#name, &handlers::name},
  static const std::vector<CommandEntry> table{QM_COMMANDS(QM_TABLE_ENTRY)};
#undef QM_TABLE_ENTRY
  return table;
}

namespace {

constexpr std::size_t kShortestName = 8;
constexpr std::size_t kLongestName = 29;

CommandHandler find_handler(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const auto& entry : command_table()) {
    if (entry.name.size() == name.size() && entry.name == name) return entry.handler;
  }
  return nullptr;
}

}  // namespace

bool dispatch_command(Request request) {
  CommandHandler handler = find_handler(request.name);
  if (handler == nullptr) return false;
  run_handler(std::move(request), handler);
  return true;
}

void run_handler(Request request, CommandHandler handler) {
  Call call(request, request.name);
  // A command body that throws must not take the process down: the call is
  // answered with the exception's text (unless it was answered already).
  try {
    handler(call);
  } catch (const std::exception& e) {
    log::error("app_lib", "command {} threw: {}", request.name, e.what());
    if (!request.responder.answered()) call.fail_with(std::string(kInternalErrorPrefix) + e.what());
  } catch (...) {
    log::error("app_lib", "command {} threw a non-standard exception", request.name);
    if (!request.responder.answered()) call.fail_with(std::string(kInternalErrorPrefix) + "unknown exception");
  }
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::optional<Reply> call_command(std::string_view name, json args, const AppHandle& app,
                                  qm::mcp::McpManager* manager) {
  std::optional<Reply> reply;
  Request request;
  request.name = std::string(name);
  request.body = std::move(args);
  request.app = &app;
  request.manager = manager;
  request.responder = Responder([&reply](Reply r) { reply = std::move(r); });
  if (!dispatch_command(std::move(request))) return std::nullopt;
  if (!reply) reply = Reply::failure("command " + std::string(name) + " did not answer");
  return reply;
}

}  // namespace qm::app
