#include "app/bridge.hpp"

#include "app/command_lanes.hpp"

#include <memory>

namespace qm::app::bridge {

namespace {

constexpr std::string_view kMissingCommand = "invalid request: expected {\"cmd\": name, \"args\": object}";

// The injected script builds the message with the key as its first member,
// so the key is checked on the text before anything is parsed: a message
// that does not parse still gets its answer when it came from the page.
bool keyed(std::string_view text, std::string_view key) {
  constexpr std::string_view kOpen = "{\"key\":\"";
  if (key.empty() || !text.starts_with(kOpen)) return false;
  text.remove_prefix(kOpen.size());
  return text.starts_with(key) && text.size() > key.size() && text[key.size()] == '"';
}

}  // namespace

std::optional<Result<Request>> read_page_message(std::string_view text, std::string_view key) {
  if (!keyed(text, key)) return std::nullopt;
  json message;
  try {
    // Byte buffers inside "args" (a large asset) are read on the fast path.
    message = parse_request_line(text);
  } catch (const std::exception& e) {
    return Result<Request>(fail(std::string("invalid request: ") + e.what()));
  }
  // A repeated "key" keeps its last value, which must be the key as well.
  auto k = message.find("key");
  if (k == message.end() || !k->is_string() || k->get_ref<const std::string&>() != key) return std::nullopt;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return Result<Request>(fail(std::string(kMissingCommand)));

  Request request;
  request.name = cmd->get<std::string>();
  auto bytes_it = message.find("bytes");
  if (bytes_it != message.end() && bytes_it->is_binary()) {
    // A long byte list, already packed by the fast path.
    const auto& packed = bytes_it->get_binary();
    request.body = Bytes(packed.begin(), packed.end());
  } else if (bytes_it != message.end() && bytes_it->is_array()) {
    Bytes bytes;
    bytes.reserve(bytes_it->size());
    for (const auto& b : *bytes_it) bytes.push_back(b.is_number_unsigned() ? b.get<std::uint8_t>() : 0);
    request.body = std::move(bytes);
  } else {
    auto it = message.find("args");
    request.body = it == message.end() ? json::object() : std::move(*it);
  }
  return Result<Request>(std::move(request));
}

void route_request(Request request, const Routes& routes) {
  if (plugins::is_plugin_command(request.name)) {
    auto target = routes.router->resolve(request.name);
    if (!target) {
      request.responder.answer(Reply::failure(target.error()));
      return;
    }
    if (target->plugin->runs_on_command_thread()) {
      auto shared = std::make_shared<Request>(std::move(request));
      routes.post([t = *target, shared] { plugins::Router::run(t, std::move(*shared)); });
    } else {
      plugins::Router::run(*target, std::move(request));
    }
    return;
  }

  std::string lane;
  if (routes.post_lane)
    if (const json* args = std::get_if<json>(&request.body)) lane = command_lane(request.name, *args);
  auto shared = std::make_shared<Request>(std::move(request));
  auto job = [shared, dispatch = routes.dispatch] {
    std::string name = shared->name;
    // The dispatcher consumes the request; keep the responder for the
    // unknown-name answer.
    auto responder = std::make_shared<Responder>(std::move(shared->responder));
    shared->responder = Responder([responder](Reply r) { responder->answer(std::move(r)); });
    bool known = dispatch(std::move(*shared));
    if (!known && !responder->answered()) {
      responder->answer(Reply::failure(command_not_found_text(name)));
    }
  };
  if (lane.empty())
    routes.post(std::move(job));
  else
    routes.post_lane(lane, std::move(job));
}

}  // namespace qm::app::bridge
