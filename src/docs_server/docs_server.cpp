#include "docs_server/docs_server.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/file_io.hpp"

namespace qm::docs_server {

namespace fs = std::filesystem;

namespace {

constexpr int kWorkerCount = 4;

std::mutex g_start_mutex;
std::optional<std::uint16_t> g_port;  // guarded by g_start_mutex

std::string_view drop_leading_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// True when `inner` is `root` or lies below it, compared component by
// component (so "/a/docs2" is not inside "/a/docs").
bool is_within(const fs::path& root, const fs::path& inner) {
  auto r = root.begin();
  auto i = inner.begin();
  for (; r != root.end(); ++r, ++i) {
    if (i == inner.end() || *r != *i) return false;
  }
  return true;
}

std::optional<std::string> read_whole_file(const fs::path& file) {
  auto bytes = file_io::read_file(file);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

void answer_request(const fs::path& root, const httplib::Request& req, httplib::Response& res) {
  // The raw target: `path` is percent-decoded, and the manual decodes nothing.
  std::string_view target = req.target;
  if (const auto q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);
  const auto file = resolve_manual_file(root, target);
  if (!file) {
    res.status = 404;
    res.set_content("Not found", "text/plain");
    return;
  }
  auto bytes = read_whole_file(*file);
  if (!bytes) {
    res.status = 500;
    res.set_content("Internal error", "text/plain");
    return;
  }
  res.status = 200;
  res.set_content(std::move(*bytes), std::string(manual_content_type(*file)));
}

Result<std::uint16_t> start_server(const fs::path& root) {
  auto server = std::make_unique<httplib::Server>();
  server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerCount); };
  // A browser opens several connections at once and leaves them open. A
  // connection holds its worker while it waits for its next request, so an
  // idle one is let go at once: four of them would otherwise stall every
  // other connection for the whole keep-alive period.
  server->set_keep_alive_timeout(0);
  // With so short a wait, a connection must not reach a worker before its
  // first request has: the kernel holds it back until bytes arrive (a
  // browser's speculative connections then cost no worker at all).
  server->set_socket_options([](socket_t sock) {
    httplib::default_socket_options(sock);
    const int defer_seconds = 30;
    ::setsockopt(sock, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds, sizeof defer_seconds);
  });
  server->set_pre_routing_handler([root](const httplib::Request& req, httplib::Response& res) {
    answer_request(root, req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  errno = 0;
  const int port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    return fail(errno != 0 ? last_os_error() : std::string("Cannot bind 127.0.0.1"));
  }
  // The server lives as long as the process: nobody stops or joins it.
  httplib::Server* running = server.release();
  std::thread([running] { running->listen_after_bind(); }).detach();
  return static_cast<std::uint16_t>(port);
}

}  // namespace

std::string_view manual_content_type(const fs::path& file) {
  const std::string ext_raw = file.extension().string();
  if (ext_raw.size() < 2 || !is_valid_utf8(ext_raw)) return "application/octet-stream";
  std::string ext = ext_raw.substr(1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"map", "application/json; charset=utf-8"},
      {"md", "text/markdown; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml; charset=utf-8"},
      {"ico", "image/x-icon"},
      {"webp", "image/webp"},
      {"ttf", "font/ttf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  for (const auto& [key, type] : kTypes) {
    if (key == ext) return type;
  }
  return "application/octet-stream";
}

std::optional<fs::path> resolve_manual_file(const fs::path& root, std::string_view request_path) {
  std::string_view rest = drop_leading_slashes(request_path);
  if (rest.starts_with("docs/")) rest = drop_leading_slashes(rest.substr(5));
  // A NUL would end the name early at the system call; such a target names nothing.
  if (rest.find('\0') != std::string_view::npos) return std::nullopt;

  std::vector<fs::path> candidates;
  if (rest.empty()) {
    candidates.push_back(root / "index.html");
  } else {
    const fs::path named = root / fs::path(std::string(rest));
    candidates.push_back(named);
    candidates.push_back(named / "index.html");
    candidates.push_back(root / fs::path(std::string(rest) + ".html"));
  }

  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  for (const auto& candidate : candidates) {
    if (!fs::is_regular_file(candidate, ec) || ec) continue;
    fs::path canonical = fs::canonical(candidate, ec);
    if (ec) continue;
    if (is_within(canonical_root, canonical)) return canonical;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> manual_server_port() {
  std::lock_guard lock(g_start_mutex);
  return g_port;
}

Result<std::string> open_user_manual(const fs::path& resource_dir, const std::optional<std::string>& path) {
  const fs::path root = resource_dir / "docs";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    return fail(fmt::format("Bundled user manual not found at {}", root.string()));
  }
  std::uint16_t port = 0;
  {
    std::lock_guard lock(g_start_mutex);
    if (!g_port) {
      auto started = start_server(root);
      if (!started) return fail(started.error());
      g_port = *started;
    }
    port = *g_port;
  }
  const std::string wanted = path.value_or(std::string(kDefaultManualPath));
  return fmt::format("http://127.0.0.1:{}/{}", port, drop_leading_slashes(wanted));
}

}  // namespace qm::docs_server
