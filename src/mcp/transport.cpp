#include "mcp/transport.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json_limits.hpp"
#include "core/text.hpp"
#include "mcp/text_view.hpp"

namespace qm::mcp {

// At most this many messages wait in the channel; the reader pauses until
// the request takes them.
constexpr std::size_t kMaxQueuedMessages = 256;

// The one hand-over between the reader thread and the requesting thread: in
// arrival order, closed once the reader has ended. The reader reads only
// while a request waits and the channel has room, so a server that talks
// between requests (or goes on after one timed out) fills its own pipe, not
// this process.
struct StdioChannel {
  std::mutex mutex;
  std::condition_variable ready;  // any change below; every waiter re-checks
  std::deque<std::variant<json, std::string>> items;  // a message or a reader error
  bool closed = false;         // the reader has ended
  bool receiver_gone = false;  // the session was released
  bool waiting = false;        // a request awaits its answer

  // Blocks the reader until it may read; false once nobody listens.
  bool may_read() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return receiver_gone || (waiting && items.size() < kMaxQueuedMessages); });
    return !receiver_gone;
  }

  // The reader's last item: the error that ends it, and the channel closed
  // with it, so that a request that sees the error also sees the session over.
  void put_last(std::string error) {
    std::lock_guard lock(mutex);
    if (!receiver_gone) items.push_back(std::move(error));
    closed = true;
    ready.notify_all();
  }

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
      channel->put_last("MCP read error: stream did not contain valid UTF-8");
      return Next::Stop;
    }
    line = trim_view(line);
    if (line.empty()) return Next::Go;
    auto value = parse_json_limited(line);
    if (!value) {
      if (value.error().kind == JsonReadError::Kind::Syntax) return Next::Go;  // log text or a banner
      // Never built, so nothing can descend it; the waiting request fails.
      return channel->put(too_deep_message_text()) ? Next::Go : Next::Stop;
    }
    return channel->put(std::move(*value)) ? Next::Go : Next::Stop;
  };

  bool running = true;
  while (running && channel->may_read()) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      channel->put_last("MCP read error: " + last_os_error());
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
    if (buffer.size() > kMaxStdioMessageBytes) {
      channel->put_last(fmt::format("MCP server message is longer than {} MB", kMaxStdioMessageBytes / (1024 * 1024)));
      break;
    }
  }
  std::string().swap(buffer);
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
  channel_->ready.notify_all();
}

bool StdioSession::ended() const {
  if (broken_) return true;
  {
    std::lock_guard lock(channel_->mutex);
    if (channel_->closed) return true;
  }
  // Looks without reaping: terminate() still waits for the process.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(child_.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno != EINTR;  // nothing to wait for: long gone
  return info.si_pid != 0;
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

Result<json> StdioSession::send_request(const std::string& method, const json& params,
                                       std::chrono::milliseconds overall) {
  const std::uint64_t id = next_id_++;
  // The reader reads only while this flag is up.
  struct Waiting {
    StdioChannel& channel;
    explicit Waiting(StdioChannel& c) : channel(c) { set(true); }
    ~Waiting() { set(false); }
    void set(bool on) {
      std::lock_guard lock(channel.mutex);
      channel.waiting = on;
      channel.ready.notify_all();
    }
  } waiting(*channel_);
  if (auto written = write_message(json_rpc_request(id, method, params)); !written) {
    broken_ = true;
    return fail(std::move(written.error()));
  }
  using Clock = std::chrono::steady_clock;
  const bool bounded = overall > std::chrono::milliseconds::zero();
  const Clock::time_point deadline = bounded ? Clock::now() + overall : Clock::time_point::max();
  while (true) {
    std::variant<json, std::string> item;
    {
      std::unique_lock lock(channel_->mutex);
      // `timeout_` bounds the silence between two messages; `overall` the
      // whole request.
      const Clock::time_point silence_end = Clock::now() + timeout_;
      const bool overall_first = bounded && deadline < silence_end;
      const bool arrived = channel_->ready.wait_until(lock, overall_first ? deadline : silence_end, [&] {
        return !channel_->items.empty() || channel_->closed;
      });
      if (!arrived) {
        if (overall_first) broken_ = true;
        return fail("MCP request timed out after " + seconds_text(overall_first ? overall : timeout_) + "s (" +
                    method + ")");
      }
      if (channel_->items.empty()) return fail("MCP server closed the connection");
      item = std::move(channel_->items.front());
      channel_->items.pop_front();
      channel_->ready.notify_all();  // room for the reader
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
                                                         std::chrono::milliseconds timeout,
                                                         std::chrono::milliseconds overall) {
  auto session = spawn_stdio_server(config, timeout);
  if (!session) return session;
  Status opened = [&]() -> Status {
    if (auto init = (*session)->send_request("initialize", initialize_params(), overall); !init)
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
                                          const json& arguments, std::chrono::milliseconds overall) {
  auto result = session.send_request("tools/call", json{{"arguments", arguments}, {"name", tool_name}}, overall);
  if (!result) return fail(std::move(result.error()));
  return parse_tool_call_result(*result);
}

}  // namespace qm::mcp
