// qm-cmd: runs the program's commands without a display.
//
//   qm-cmd NAME ['JSON-ARGS']   one command; prints the reply as one line:
//                               the value (exit 0), the error as a JSON
//                               string (exit 1), or "Command NAME not
//                               found" as a JSON string (exit 2).
//   qm-cmd --stdio              one request per line {"cmd":…,"args":…};
//                               one line per reply {"ok":true,"value":…}
//                               or {"ok":false,"error":"…"}.
//
// Names beginning "plugin:" go to the display-free plug-in router (fs).
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "app/dispatch.hpp"
#include "app/plugins/plugin.hpp"
#include "app/setup.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "mcp/manager.hpp"

namespace {

using qm::json;
using qm::app::Reply;

struct Context {
  qm::app::AppHandle app = qm::app::AppHandle::from_environment();
  qm::mcp::McpManager manager;
  qm::app::plugins::Router router = qm::app::plugins::make_display_free_router();
};

// Runs one request; nullopt when no command has the name.
std::optional<Reply> run(Context& ctx, const std::string& name, json args) {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Reply> reply;
  qm::app::Request request;
  request.name = name;
  request.body = std::move(args);
  request.app = &ctx.app;
  request.manager = &ctx.manager;
  request.responder = qm::app::Responder([&](Reply r) {
    std::lock_guard lock(mutex);
    reply = std::move(r);
    answered.notify_all();
  });

  if (qm::app::plugins::is_plugin_command(name)) {
    ctx.router.route(std::move(request));
  } else if (!qm::app::dispatch_command(std::move(request))) {
    return std::nullopt;
  }
  std::unique_lock lock(mutex);
  answered.wait(lock, [&] { return reply.has_value(); });
  return reply;
}

std::string json_string(const std::string& text) { return qm::dump_compact(json(text)); }

int run_stdio(Context& ctx) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty() || line == "\r") continue;
    Reply reply;
    try {
      json request = qm::app::parse_request_line(line);
      if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        reply = Reply::failure("invalid request: expected {\"cmd\": name, \"args\": object}");
      } else {
        const std::string name = request["cmd"].get<std::string>();
        json args = request.contains("args") ? std::move(request["args"]) : json::object();
        auto result = run(ctx, name, std::move(args));
        reply = result ? std::move(*result) : Reply::failure(qm::app::command_not_found_text(name));
      }
    } catch (const std::exception& e) {
      reply = Reply::failure(std::string("invalid request: ") + e.what());
    }
    std::cout << reply.envelope() << '\n' << std::flush;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: qm-cmd NAME ['JSON-ARGS']\n       qm-cmd --stdio\n");
    return 3;
  }
  // Records go to the application's log file only: standard output carries
  // the replies.
  Context ctx;
  qm::log::Settings settings;
  settings.to_stdout = false;
  settings.file = qm::app::log_file_path(ctx.app);
  (void)qm::log::install(settings);

  const std::string first = argv[1];
  if (first == "--stdio") return run_stdio(ctx);

  json args = json::object();
  if (argc == 3) {
    try {
      args = qm::app::parse_args(argv[2]);
    } catch (const std::exception& e) {
      std::cout << json_string(std::string("invalid JSON arguments: ") + e.what()) << '\n';
      return 3;
    }
  }
  auto reply = run(ctx, first, std::move(args));
  if (!reply) {
    std::cout << json_string(qm::app::command_not_found_text(first)) << '\n';
    return 2;
  }
  if (reply->ok) {
    std::cout << reply->value_json << '\n';
    return 0;
  }
  std::cout << json_string(reply->error) << '\n';
  return 1;
}
