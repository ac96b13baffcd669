// Fuzz driver: one request read from standard input, run through
// dispatch_command. Input: the command name, a line feed, the argument text
// (no line feed: the whole input is the name, with an empty object).
//
// The driver fails (abort) when the process would crash, when a known
// command does not answer exactly once, when an unknown name is answered, or
// when a command body throws.
//
// Command bodies do real work (write files, remove folders, start
// programs), so the driver first shuts itself into an empty folder with
// chroot (QM_FUZZ_JAIL): whatever path an input names, nothing outside that folder is
// touched. It refuses to run where chroot is not possible, unless
// QM_FUZZ_UNCONFINED=1 is set for replaying inputs by hand.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "app/dispatch.hpp"
#include "core/json.hpp"
#include "mcp/manager.hpp"

namespace {

void confine() {
  if (const char* unconfined = std::getenv("QM_FUZZ_UNCONFINED"); unconfined && std::string(unconfined) == "1") {
    return;
  }
  // One shared folder for all runs (QM_FUZZ_JAIL, default /tmp/qm-fuzz-jail).
  const char* env_dir = std::getenv("QM_FUZZ_JAIL");
  const std::string dir = (env_dir && *env_dir) ? env_dir : "/tmp/qm-fuzz-jail";
  ::mkdir(dir.c_str(), 0700);
  if (::chroot(dir.c_str()) != 0 || ::chdir("/") != 0) {
    std::perror("qm_fuzz_dispatch: cannot confine itself with chroot (run as root)");
    std::abort();
  }
  ::mkdir("/tmp", 0700);
  ::setenv("HOME", "/home", 1);
  ::setenv("QUILLMARK_DATA_DIR", "/data", 1);
  ::setenv("QUILLMARK_RESOURCE_DIR", "/resources", 1);
  ::setenv("TMPDIR", "/tmp", 1);
}

}  // namespace

int main() {
  confine();
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::string name = input;
  std::string args_text = "{}";
  if (const auto nl = input.find('\n'); nl != std::string::npos) {
    name = input.substr(0, nl);
    args_text = input.substr(nl + 1);
  }

  qm::json args;
  try {
    args = qm::app::parse_args(args_text);
  } catch (const qm::json::exception&) {
    return 0;  // malformed text never reaches dispatch_command
  }

  static qm::mcp::McpManager manager;
  static const qm::app::AppHandle app{"/resources", "/data", "/data/logs"};
  int answers = 0;
  std::string reply_text;
  qm::app::Request request;
  request.name = name;
  request.body = std::move(args);
  request.app = &app;
  request.manager = &manager;
  request.responder = qm::app::Responder([&](qm::app::Reply reply) {
    ++answers;
    reply_text = reply.envelope();
  });
  const bool known = qm::app::dispatch_command(std::move(request));
  if (known != (answers == 1)) std::abort();
  // Every reply must be a valid JSON envelope.
  if (known) {
    const qm::json envelope = qm::json::parse(reply_text);
    // A command body that threw is a finding too.
    if (envelope.contains("error") &&
        envelope["error"].get<std::string>().rfind(qm::app::kInternalErrorPrefix, 0) == 0) {
      std::abort();
    }
  }
  return 0;
}
