// The command table: the 52 names the page may call, each with its handler.
// Names are matched whole, byte for byte.
#include <algorithm>

#include "app/dispatch.hpp"
#include "app/handlers.hpp"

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
  Call call(request, request.name);
  handler(call);
  return true;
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
