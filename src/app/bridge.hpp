#pragma once
// The page's side of the command bridge, without any display: reading one
// message the page posted, and routing the request it holds. The shell only
// checks where a message came from, turns it into text, supplies the reply
// handle and decides what "the command thread" is.
//
// A message is the text {"key":"…","cmd":"…","args":{…}} or, for a byte
// body, {"key":"…","cmd":"…","bytes":[…]}. The key is the per-launch secret
// that only the injected page script knows; a message without it is dropped
// unanswered, since whoever sent it is not the page.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch.hpp"
#include "app/plugins/plugin.hpp"
#include "core/result.hpp"

namespace qm::app::bridge {

// nullopt: not keyed, drop it unanswered. An error: keyed but unreadable
// (malformed JSON, no command name); the page's call is rejected with the
// text. Otherwise the request with its name and body; the caller adds the
// hidden arguments and the responder.
std::optional<Result<Request>> read_page_message(std::string_view text, std::string_view key);

// What routing needs from the program and the shell.
struct Routes {
  const plugins::Router* router = nullptr;
  // The program's commands; false for a name none of them has.
  std::function<bool(Request)> dispatch;
  // Queues a job on the thread that runs commands one at a time.
  std::function<void(std::function<void()>)> post;
  // Queues a job on the worker of a lane (see command_lane); without it
  // every command goes to `post`.
  std::function<void(const std::string& lane, std::function<void()>)> post_lane;
};

// A plug-in command goes to its plug-in (refusals answered at once), on the
// command thread when the plug-in asks for it, else on the calling thread.
// Every other name goes to the program's commands on the command thread,
// or on its lane's worker when it waits on a server (command_lane); a name
// none of them knows is answered "Command {} not found".
void route_request(Request request, const Routes& routes);

}  // namespace qm::app::bridge
