#include "mcp/transport.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text.hpp"
#include "mcp/text_view.hpp"

namespace qm::mcp {

// The one hand-over between the reader thread and the requesting thread:
// unbounded, in arrival order, closed once the reader has ended.
struct StdioChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::variant<json, std::string>> items;  // a message or a reader error
  bool closed = false;         // the reader has ended
  bool receiver_gone = false;  // the session was released

  // False once nobody listens: the reader stops.
  bool put(std::variant<json, std::string> item) {
    std::lock_guard lock(mutex);
    if (receiver_gone) return false;
    items.push_back(std::move(item));
    ready.notify_all();
    return true;
  }
};

namespace {

// Owns the child's output descriptor for its whole life and closes it
// itself, so nothing can close it under a blocked read.
void stdio_reader_thread(int fd, std::shared_ptr<StdioChannel> channel) {
  std::string buffer;
  std::size_t scanned = 0;  // bytes of `buffer` known to hold no line feed
  char chunk[8192];

  enum class Next { Go, Stop };
  auto take_line = [&](std::string_view line) -> Next {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!text::is_valid_utf8(line)) {
      channel->put(std::string("MCP read error: stream did not contain valid UTF-8"));
      return Next::Stop;
    }
    line = trim_view(line);
    if (line.empty()) return Next::Go;
    json value = json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded()) return Next::Go;  // log text or a banner
    return channel->put(std::move(value)) ? Next::Go : Next::Stop;
  };

  bool running = true;
  while (running) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      channel->put("MCP read error: " + last_os_error());
      break;
    }
    if (got == 0) {
      if (!buffer.empty()) take_line(buffer);
      break;
    }
    buffer.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t nl; (nl = buffer.find('\n', scanned)) != std::string::npos; scanned = nl + 1) {
      if (take_line(std::string_view(buffer).substr(start, nl - start)) == Next::Stop) {
        running = false;
        break;
      }
      start = nl + 1;
    }
    if (!running) break;
    if (start > 0) buffer.erase(0, start);
    scanned = buffer.size();
  }
  ::close(fd);
  std::lock_guard lock(channel->mutex);
  channel->closed = true;
  channel->ready.notify_all();
}

std::string seconds_text(std::chrono::milliseconds timeout) {
  if (timeout.count() % 1000 == 0) return std::to_string(timeout.count() / 1000);
  return fmt::format("{}", static_cast<double>(timeout.count()) / 1000.0);
}

}  // namespace

StdioSession::StdioSession(process::Child child, std::shared_ptr<StdioChannel> channel,
                           std::chrono::milliseconds timeout)
    : child_(std::move(child)), channel_(std::move(channel)), timeout_(timeout) {}

StdioSession::~StdioSession() {
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_gone = true;
  channel_->items.clear();
}

void StdioSession::terminate() {
  child_.kill_group(SIGKILL);
  child_.wait();
}

Status StdioSession::write_message(const json& message) {
  std::string line = dump_compact(message);
  line += '\n';
  std::string_view rest(line);
  while (!rest.empty()) {
    ssize_t put = process::write_without_sigpipe(child_.stdin_fd(), rest);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail("Failed to write MCP message: " + last_os_error());
    }
    if (put == 0) return fail("Failed to write MCP message: failed to write whole buffer");
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  return ok();
}

Result<json> StdioSession::send_request(const std::string& method, const json& params) {
  const std::uint64_t id = next_id_++;
  if (auto written = write_message(json_rpc_request(id, method, params)); !written)
    return fail(std::move(written.error()));
  while (true) {
    std::variant<json, std::string> item;
    {
      std::unique_lock lock(channel_->mutex);
      // The limit bounds the silence between two messages, not the request.
      const bool arrived = channel_->ready.wait_for(
          lock, timeout_, [&] { return !channel_->items.empty() || channel_->closed; });
      if (!arrived) return fail("MCP request timed out after " + seconds_text(timeout_) + "s (" + method + ")");
      if (channel_->items.empty()) return fail("MCP server closed the connection");
      item = std::move(channel_->items.front());
      channel_->items.pop_front();
    }
    if (auto* error = std::get_if<std::string>(&item)) return fail(std::move(*error));
    json& message = std::get<json>(item);
    if (!message.is_object() || !is_answer_id(message, id)) continue;  // notifications, server requests, other ids
    if (auto e = message.find("error"); e != message.end()) return fail(json_rpc_error_message(*e));
    auto result = message.find("result");
    return result == message.end() ? json(nullptr) : std::move(*result);
  }
}

Status StdioSession::send_notification(const std::string& method, const json& params) {
  return write_message(json_rpc_notification(method, params));
}

Result<std::unique_ptr<StdioSession>> spawn_stdio_server(const McpServerInvokeConfig& config,
                                                         std::chrono::milliseconds timeout) {
  process::Options options;
  options.argv.push_back(config.command);
  options.argv.insert(options.argv.end(), config.args.begin(), config.args.end());
  for (const auto& [name, value] : config.env) options.env_set.emplace_back(name, value);
  options.stderr_to_null = true;
  auto child = process::Child::spawn(options, true);
  if (!child) return fail("Failed to spawn MCP server (" + config.command + "): " + child.error());
  if (child->stdin_fd() < 0) return fail("Failed to open MCP stdin");
  const int out = child->release_stdout();
  if (out < 0) return fail("Failed to open MCP stdout");
  auto channel = std::make_shared<StdioChannel>();
  try {
    std::thread(stdio_reader_thread, out, channel).detach();
  } catch (const std::system_error& e) {
    ::close(out);
    return fail(std::string("Failed to start the MCP reader thread: ") + e.what());
  }
  return std::make_unique<StdioSession>(std::move(*child), std::move(channel), timeout);
}

Result<std::unique_ptr<StdioSession>> open_stdio_session(const McpServerInvokeConfig& config,
                                                         std::chrono::milliseconds timeout) {
  auto session = spawn_stdio_server(config, timeout);
  if (!session) return session;
  Status opened = [&]() -> Status {
    if (auto init = (*session)->send_request("initialize", initialize_params()); !init)
      return fail(std::move(init.error()));
    return (*session)->send_notification("notifications/initialized", json::object());
  }();
  if (!opened) {
    (*session)->terminate();
    return fail(std::move(opened.error()));
  }
  return session;
}

Result<McpToolCallResult> call_tool_stdio(StdioSession& session, const std::string& tool_name,
                                          const json& arguments) {
  auto result = session.send_request("tools/call", json{{"arguments", arguments}, {"name", tool_name}});
  if (!result) return fail(std::move(result.error()));
  return parse_tool_call_result(*result);
}

}  // namespace qm::mcp
