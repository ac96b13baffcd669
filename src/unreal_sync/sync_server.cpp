#include "unreal_sync/sync_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/error.hpp"
#include "core/log.hpp"

namespace qm::unreal_sync {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using Text = std::shared_ptr<const std::string>;

// One client's queue: one sending end (in the client list), one receiving
// end (the client's thread). Putting never waits. Each message is a whole
// story, so only the newest unsent one is kept: an engine that stops reading
// holds one story, not every push since.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Text> queue;
  bool sender_gone = false;
  bool receiver_gone = false;
  // Set by the client's thread while it writes to its connection: ends a
  // write under way (the server stops). Called under `mutex`.
  std::function<void()> abort;
};

std::atomic<std::int64_t> g_write_timeout_ms{std::chrono::duration_cast<std::chrono::milliseconds>(kWriteTimeout).count()};

class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  // The server stops or forgets the client: what was not sent is dropped and
  // a write under way ends, so the connection closes now.
  ~Sender() {
    {
      std::lock_guard lock(channel_->mutex);
      channel_->sender_gone = true;
      channel_->queue.clear();
      if (channel_->abort) channel_->abort();
    }
    channel_->ready.notify_all();
  }
  // False once the receiving end is gone. Replaces an unsent older message.
  bool send(Text text) {
    {
      std::lock_guard lock(channel_->mutex);
      if (channel_->receiver_gone) return false;
      channel_->queue.clear();
      channel_->queue.push_back(std::move(text));
    }
    channel_->ready.notify_one();
    return true;
  }

 private:
  std::shared_ptr<Channel> channel_;
};

class Receiver {
 public:
  explicit Receiver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_gone = true;
    channel_->queue.clear();
    channel_->abort = nullptr;
  }
  void on_abort(std::function<void()> abort) {
    std::lock_guard lock(channel_->mutex);
    channel_->abort = std::move(abort);
  }
  // The next text; none once the sender is gone and the queue is drained.
  Text next() {
    std::unique_lock lock(channel_->mutex);
    channel_->ready.wait(lock, [this] { return !channel_->queue.empty() || channel_->sender_gone; });
    if (channel_->queue.empty()) return nullptr;
    Text text = std::move(channel_->queue.front());
    channel_->queue.pop_front();
    return text;
  }

 private:
  std::shared_ptr<Channel> channel_;
};

struct ClientList {
  std::mutex mutex;
  std::vector<std::unique_ptr<Sender>> senders;
};

// Every channel's queue length, for tests.
struct ChannelRegistry {
  std::mutex mutex;
  std::vector<std::weak_ptr<Channel>> channels;
};

ChannelRegistry& channel_registry() {
  static ChannelRegistry registry;
  return registry;
}

struct LastMessage {
  std::mutex mutex;
  Text text;
};

struct Server {
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<ClientList> clients = std::make_shared<ClientList>();
  std::shared_ptr<LastMessage> last = std::make_shared<LastMessage>();
  std::mutex fingerprint_mutex;
  std::optional<std::string> fingerprint;
  std::uint16_t port = 0;
  // Size of the last message: both texts of the next push are reserved at
  // once, as growing a multi-megabyte text step by step costs more than
  // writing it. Only pushes touch it, under the slot lock.
  std::size_t last_size = 0;
};

struct Slot {
  std::mutex mutex;
  bool failed = false;
  std::unique_ptr<Server> server;
};

Slot& slot() {
  static Slot instance;
  return instance;
}

constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

template <class Body>
Result<UnrealSyncStatus> with_slot(Body&& body) {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.failed) return fail(std::string(kPoisoned));
  try {
    return body(s.server);
  } catch (...) {
    s.failed = true;
    throw;
  }
}

UnrealSyncStatus snapshot(const std::unique_ptr<Server>& server) {
  if (!server) return {};
  UnrealSyncStatus status;
  status.running = server->running->load();
  status.port = server->port;
  std::lock_guard lock(server->clients->mutex);
  status.client_count = server->clients->senders.size();
  return status;
}

void close_socket(tcp::socket& socket) {
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void warn_handshake(std::string_view what) {
  log::warn(kSyncLogTarget, "Quillmark Unreal Live Sync handshake failed: {}", what);
}

void client_thread(int fd, std::weak_ptr<ClientList> list_ref, std::shared_ptr<LastMessage> last) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::error_code ec;
  stream.socket().assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }

  // The handshake runs with a deadline; the whole request, the Origin check
  // and the answer must be done within it.
  stream.expires_after(kHandshakeTimeout);
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::async_read(stream, buffer, request, [&ec](beast::error_code e, std::size_t) { ec = e; });
  ioc.run();
  if (ec) {
    warn_handshake(ec.message());
    close_socket(stream.socket());
    return;
  }
  const auto origins = request.equal_range(http::field::origin);
  for (auto field = origins.first; field != origins.second; ++field) {
    const std::string origin(field->value());
    if (is_loopback_origin(origin)) continue;
    http::response<http::string_body> refusal{http::status::forbidden, request.version()};
    refusal.set(http::field::content_type, "text/plain");
    refusal.keep_alive(false);
    refusal.body() = "Origin not allowed";
    refusal.prepare_payload();
    ioc.restart();
    http::async_write(stream, refusal, [](beast::error_code, std::size_t) {});
    ioc.run();
    warn_handshake("origin not allowed: " + origin);
    close_socket(stream.socket());
    return;
  }

  websocket::stream<beast::tcp_stream> ws(std::move(stream));
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::server, "Quillmark"); }));
  // One message, one frame: the engine side expects an unfragmented frame.
  ws.auto_fragment(false);
  ws.text(true);
  ioc.restart();
  ws.async_accept(request, [&ec](beast::error_code e) { ec = e; });
  ioc.run();
  if (ec) {
    warn_handshake(ec.message());
    close_socket(beast::get_lowest_layer(ws).socket());
    return;
  }
  beast::get_lowest_layer(ws).expires_never();

  auto channel = std::make_shared<Channel>();
  {
    std::lock_guard lock(channel_registry().mutex);
    std::erase_if(channel_registry().channels, [](const std::weak_ptr<Channel>& c) { return c.expired(); });
    channel_registry().channels.push_back(channel);
  }
  Receiver receiver(channel);
  // The receiver goes before the stream and its context: the abort never
  // outlives them.
  receiver.on_abort([&ioc, &ws] { net::post(ioc, [&ws] { beast::get_lowest_layer(ws).cancel(); }); });
  {
    std::shared_ptr<ClientList> list = list_ref.lock();
    if (!list) {
      close_socket(beast::get_lowest_layer(ws).socket());
      return;
    }
    std::lock_guard list_lock(list->mutex);
    auto sender = std::make_unique<Sender>(channel);
    {
      std::lock_guard last_lock(last->mutex);
      if (last->text) sender->send(last->text);
    }
    list->senders.push_back(std::move(sender));
  }
  last.reset();
  list_ref.reset();

  // Never reads: pings and close frames from the engine go unanswered, and a
  // peer that left is noticed when a write fails. A write that does not end
  // in time (an engine paused in a debugger) drops the client.
  while (Text text = receiver.next()) {
    beast::get_lowest_layer(ws).expires_after(std::chrono::milliseconds(g_write_timeout_ms.load()));
    ioc.restart();
    ws.async_write(net::buffer(*text), [&ec](beast::error_code e, std::size_t) { ec = e; });
    ioc.run();
    if (ec) {
      if (ec == beast::error::timeout) {
        log::warn(kSyncLogTarget, "Quillmark Unreal Live Sync dropped a client that stopped reading");
      }
      break;
    }
  }
  close_socket(beast::get_lowest_layer(ws).socket());
}

struct AcceptLoop {
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<net::io_context> ioc;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::shared_ptr<ClientList> clients;
  std::shared_ptr<LastMessage> last;

  void operator()() {
    const int listen_fd = acceptor->native_handle();
    while (running->load()) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else if (err != EINTR) {
          log::warn(kSyncLogTarget, "Quillmark Unreal Live Sync accept failed: {}", os_error_text(err));
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        continue;
      }
      try {
        std::thread(client_thread, fd, std::weak_ptr<ClientList>(clients), last).detach();
      } catch (const std::exception& e) {
        log::warn(kSyncLogTarget, "Quillmark Unreal Live Sync could not start a client thread: {}", e.what());
        ::close(fd);
      }
    }
    beast::error_code ignored;
    acceptor->close(ignored);
    acceptor.reset();
    // The last share of the client list: dropping it closes every queue.
    clients.reset();
    last.reset();
  }
};

json audio_json(const std::vector<UnrealLiveSyncAudioAsset>& audio) {
  json out = json::array();
  for (const auto& asset : audio) {
    out.push_back({{"assetId", asset.asset_id}, {"sourcePath", asset.source_path}, {"targetPath", asset.target_path}});
  }
  return out;
}

void append_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text, run, text.size() - run);
  out.push_back('"');
}

// Compact JSON with keys in ascending byte order (the order `json` keeps
// them in). The general writer checks every byte of every string for UTF-8;
// the values here were read by the strict JSON reader, so their strings are
// valid already, and copying runs of plain bytes makes a 5 MB story several
// times cheaper to write. `skip` names one member to leave out.
void append_compact(const json& value, std::string& out, const json* skip_owner = nullptr,
                    std::string_view skip_key = {}) {
  switch (value.type()) {
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (&value == skip_owner && it.key() == skip_key) continue;
        if (!first) out.push_back(',');
        first = false;
        append_string(it.key(), out);
        out.push_back(':');
        append_compact(it.value(), out, skip_owner, skip_key);
      }
      out.push_back('}');
      return;
    }
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        append_compact(element, out, skip_owner, skip_key);
      }
      out.push_back(']');
      return;
    }
    case json::value_t::string:
      append_string(value.get_ref<const std::string&>(), out);
      return;
    default:
      out += dump_compact(value);  // numbers, booleans, null: the reader's own forms
  }
}

// The generator object whose exportedAt the fingerprint leaves out, if any.
const json* generator_with_exported_at(const json& story) {
  if (!story.is_object()) return nullptr;
  auto generator = story.find("generator");
  if (generator == story.end() || !generator->is_object() || !generator->contains("exportedAt")) return nullptr;
  return &*generator;
}

// Stops the accept loop, closes every client's connection and frees the
// queues and the last message at once; the slot is empty after.
void shut_down(std::unique_ptr<Server>& server) {
  server->running->store(false);
  {
    std::lock_guard lock(server->clients->mutex);
    server->clients->senders.clear();
  }
  {
    std::lock_guard lock(server->last->mutex);
    server->last->text.reset();
  }
  server.reset();
}

}  // namespace

ordered_json to_json(const UnrealSyncStatus& status) {
  ordered_json out = ordered_json::object();
  out["running"] = status.running;
  out["port"] = status.port;
  out["clientCount"] = status.client_count;
  return out;
}

bool is_loopback_origin(std::string_view origin) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  std::string rest;
  const std::string whole = lower(origin);
  if (whole.starts_with("http://")) {
    rest = whole.substr(7);
  } else if (whole.starts_with("https://")) {
    rest = whole.substr(8);
  } else {
    return false;
  }
  for (const std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (!rest.starts_with(host)) continue;
    const std::string_view tail = std::string_view(rest).substr(host.size());
    if (tail.empty()) return true;
    if (tail.front() != ':' || tail.size() == 1 || tail.size() > 6) return false;
    for (const char c : tail.substr(1)) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  }
  return false;
}

Result<UnrealSyncStatus> start_unreal_sync_server(std::optional<std::uint16_t> requested) {
  const std::uint16_t port = requested.value_or(kDefaultSyncPort);
  return with_slot([port](std::unique_ptr<Server>& current) -> Result<UnrealSyncStatus> {
    if (current) return snapshot(current);

    auto ioc = std::make_shared<net::io_context>();
    auto acceptor = std::make_unique<tcp::acceptor>(*ioc);
    beast::error_code ec;
    acceptor->open(tcp::v4(), ec);
    // Old connections of an earlier server in TIME_WAIT must not block a
    // new bind; a listener that is still open does.
    if (!ec) acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(tcp::endpoint(net::ip::address_v4::loopback(), port), ec);
    if (!ec) acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) return fail("UNREAL_SYNC_BIND_FAILED: " + os_error_text(ec.value()));
    acceptor->native_non_blocking(true, ec);
    if (ec) {
      beast::error_code ignored;
      acceptor->close(ignored);
      return fail("UNREAL_SYNC_NONBLOCKING_FAILED: " + os_error_text(ec.value()));
    }

    // Port 0 lets the system choose: the status reports the port bound.
    const tcp::endpoint bound = acceptor->local_endpoint(ec);
    auto server = std::make_unique<Server>();
    server->port = ec ? port : bound.port();
    try {
      std::thread(AcceptLoop{server->running, ioc, std::move(acceptor), server->clients, server->last}).detach();
    } catch (const std::exception& e) {
      return fail(std::string("UNREAL_SYNC_THREAD_FAILED: ") + e.what());
    }
    current = std::move(server);
    return snapshot(current);
  });
}

Result<UnrealSyncStatus> stop_unreal_sync_server() {
  return with_slot([](std::unique_ptr<Server>& current) -> Result<UnrealSyncStatus> {
    if (current) shut_down(current);
    return UnrealSyncStatus{};
  });
}

Result<UnrealSyncStatus> unreal_sync_status() {
  return with_slot([](std::unique_ptr<Server>& current) -> Result<UnrealSyncStatus> { return snapshot(current); });
}

Result<UnrealSyncStatus> push_unreal_story_update(const json& story,
                                                  const std::optional<std::vector<UnrealLiveSyncAudioAsset>>& audio) {
  return with_slot([&](std::unique_ptr<Server>& current) -> Result<UnrealSyncStatus> {
    if (!current) return fail("UNREAL_SYNC_NOT_RUNNING");
    static const std::vector<UnrealLiveSyncAudioAsset> kNone;
    // Fingerprint without the generator's build time, then the message with it.
    std::string fingerprint;
    std::string message;
    try {
      std::string assets_text;
      append_compact(audio_json(audio ? *audio : kNone), assets_text);
      fingerprint.reserve(current->last_size + assets_text.size() + 64);
      fingerprint.append("{\"audioAssets\":").append(assets_text).append(",\"story\":");
      append_compact(story, fingerprint, generator_with_exported_at(story), "exportedAt");
      fingerprint.push_back('}');
      {
        std::lock_guard lock(current->fingerprint_mutex);
        if (current->fingerprint && *current->fingerprint == fingerprint) return snapshot(current);
      }
      message.reserve(fingerprint.size() + 128);
      message.append("{\"audioAssets\":").append(assets_text).append(",\"story\":");
      append_compact(story, message);
      message += ",\"type\":\"quillmark.story\"}";
    } catch (const std::exception& e) {
      return fail(std::string("UNREAL_SYNC_SERIALIZE_FAILED: ") + e.what());
    }

    current->last_size = message.size();
    Text text = std::make_shared<const std::string>(std::move(message));
    {
      ClientList& clients = *current->clients;
      std::lock_guard list_lock(clients.mutex);
      {
        std::lock_guard last_lock(current->last->mutex);
        current->last->text = text;
      }
      {
        std::lock_guard fp_lock(current->fingerprint_mutex);
        current->fingerprint = std::move(fingerprint);
      }
      std::erase_if(clients.senders, [&text](const std::unique_ptr<Sender>& sender) { return !sender->send(text); });
    }
    return snapshot(current);
  });
}

Result<UnrealSyncStatus> run_in_sync_slot_for_testing(const std::function<void()>& body) {
  return with_slot([&](std::unique_ptr<Server>& current) -> Result<UnrealSyncStatus> {
    body();
    return snapshot(current);
  });
}

void reset_sync_slot_for_testing() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.server) shut_down(s.server);
  s.failed = false;
}

std::size_t most_queued_for_testing() {
  std::size_t most = 0;
  std::lock_guard lock(channel_registry().mutex);
  for (const auto& weak : channel_registry().channels) {
    if (auto channel = weak.lock()) {
      std::lock_guard channel_lock(channel->mutex);
      most = std::max(most, channel->queue.size());
    }
  }
  return most;
}

void set_write_timeout_for_testing(std::chrono::milliseconds timeout) { g_write_timeout_ms.store(timeout.count()); }

}  // namespace qm::unreal_sync
