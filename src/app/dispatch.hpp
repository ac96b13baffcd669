#pragma once
// The command surface seen from the shell: one request in, one reply out.
//
// The shell (or qm-cmd, or a test) builds a Request with the command's name,
// its JSON arguments, the application handle and the McpManager, and a
// one-shot Responder; dispatch_command looks the name up in the table of 52
// commands and runs its handler on the calling thread. Nothing here touches a
// display.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"

namespace qm::mcp {
class McpManager;
}

namespace qm::app {

// The application a command was sent from: where its resources and its data
// live. Passed to commands as the hidden `app` argument.
struct AppHandle {
  std::filesystem::path resource_dir;
  std::filesystem::path data_dir;
  std::filesystem::path log_dir;

  // The folders of app_dirs (XDG, QUILLMARK_RESOURCE_DIR, QUILLMARK_DATA_DIR).
  static AppHandle from_environment();
};

// One answer. On success `value_json` is the value as compact JSON ("null"
// for a command without a result); on failure `error` is the error string.
struct Reply {
  bool ok = false;
  std::string value_json;
  std::string error;

  static Reply success(std::string value_json);
  static Reply failure(std::string error);
  // One line {"ok":true,"value":…} or {"ok":false,"error":"…"}: the
  // envelope the page's bridge and `qm-cmd --stdio` use.
  std::string envelope() const;
};

// A one-shot answer channel. Answering twice is a programming error and
// stops the process with "resolver consumed".
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(Reply)> fn) : fn_(std::move(fn)) {}
  void answer(Reply reply);
  bool answered() const { return answered_; }

 private:
  std::function<void(Reply)> fn_;
  bool answered_ = false;
};

using Bytes = std::vector<std::uint8_t>;

struct Request {
  std::string name;
  // The page's argument object, or a raw byte body (on which every page
  // argument is refused).
  std::variant<json, Bytes> body = json::object();
  const AppHandle* app = nullptr;            // hidden `app`
  qm::mcp::McpManager* manager = nullptr;    // hidden `manager`
  Responder responder;
};

// The start of the error string of a command body that threw.
inline constexpr std::string_view kInternalErrorPrefix = "INTERNAL_ERROR: ";

// Runs the command named by the request. Returns false (and drops the
// request unanswered) when the name is not one of the 52 commands; true
// otherwise, whatever the command's outcome.
bool dispatch_command(Request request);

// The shell's text for a name that no command answers.
std::string command_not_found_text(std::string_view name);

// Runs one command and returns its reply; nullopt for an unknown name.
std::optional<Reply> call_command(std::string_view name, json args, const AppHandle& app,
                                  qm::mcp::McpManager* manager);

// Parses a request's argument text. Arrays of small integers (byte buffers
// from the page) are kept compactly so that a large asset decodes quickly.
// Throws nlohmann::json::parse_error on malformed text.
json parse_args(std::string_view text);
// The same for one request line {"cmd": …, "args": {…}}: the members of
// "args" get the compact byte arrays.
json parse_request_line(std::string_view text);

// The table: the 52 names in a fixed order, each with its handler.
class Call;
using CommandHandler = void (*)(Call&);
struct CommandEntry {
  std::string_view name;
  CommandHandler handler;
};
const std::vector<CommandEntry>& command_table();

// Runs one handler on a request (what dispatch_command does once the name is
// found), answering with "INTERNAL_ERROR: " and the text if it throws.
void run_handler(Request request, CommandHandler handler);

}  // namespace qm::app
