// One MCP tool call answering 10 MB of text on one line, over standard
// input/output and over HTTP (event stream), through the real session cache.
// Floors measured side by side: the same answer bytes read through the same
// kind of pipe or socket and parsed once with nlohmann. A line reader that
// rescans its buffer would show here as a ratio that grows with the size.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "core/json.hpp"
#include "core/process.hpp"
#include "mcp/session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using qm::json;

std::size_t g_bytes = 10u * 1024u * 1024u;

// The tool's text as JSON, made once per size: the servers only splice ids.
const std::string& big_text_json() {
  static std::size_t made_for = 0;
  static std::string text;
  if (made_for != g_bytes) {
    text = qm::dump_compact(json(std::string(g_bytes, 'x')));
    made_for = g_bytes;
  }
  return text;
}

std::string answer_line(const json& id, const std::string& method) {
  const std::string head = "{\"id\":" + qm::dump_compact(id) + ",\"jsonrpc\":\"2.0\",\"result\":";
  if (method == "initialize") return head + R"({"capabilities":{},"protocolVersion":"2024-11-05"}})";
  if (method == "tools/list") return head + R"({"tools":[{"name":"big"}]}})";
  return head + R"({"content":[{"text":)" + big_text_json() + R"(,"type":"text"}]}})";
}

// Child mode: a stdio MCP server answering every request. The long answer
// is made once and written straight to the pipe, so the server's own cost
// stays out of the client's time.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put <= 0) std::exit(1);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

int serve_stdio() {
  const std::string call_line = answer_line(0, "tools/call") + "\n";
  const std::string call_tail = call_line.substr(call_line.find(','));
  std::string line;
  while (std::getline(std::cin, line)) {
    json message = json::parse(line);
    if (!message.contains("id")) continue;
    if (message["method"] == "tools/call") {
      write_all(1, "{\"id\":" + qm::dump_compact(message["id"]));
      write_all(1, call_tail);
    } else {
      write_all(1, answer_line(message["id"], message["method"]) + "\n");
    }
  }
  return 0;
}

template <class F>
double best_of(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// A plain loopback HTTP server: every POST is answered as an event stream,
// every GET with the tool call's event stream (the floor's read).
class SseServer {
 public:
  SseServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~SseServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }
  int port() const { return port_; }

 private:
  void run() {
    while (!stop_) {
      int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      std::string request;
      char buf[65536];
      std::size_t header_end = std::string::npos;
      std::size_t want = 0;
      while (true) {
        ssize_t got = ::read(conn, buf, sizeof buf);
        if (got <= 0) break;
        request.append(buf, static_cast<std::size_t>(got));
        if (header_end == std::string::npos && (header_end = request.find("\r\n\r\n")) != std::string::npos) {
          auto cl = request.find("Content-Length: ");
          want = header_end + 4 + (cl != std::string::npos && cl < header_end ? std::stoul(request.substr(cl + 16)) : 0);
        }
        if (header_end != std::string::npos && request.size() >= want) break;
      }
      std::string body;
      std::string status = "200 OK";
      if (request.rfind("GET", 0) == 0) {
        body = "event: message\r\ndata: " + answer_line(3, "tools/call") + "\r\n\r\n";  // as for a call
      } else {
        json message = json::parse(request.substr(header_end + 4));
        if (!message.contains("id")) {
          status = "202 Accepted";
        } else {
          body = "event: message\r\ndata: " + answer_line(message["id"], message["method"]) + "\r\n\r\n";
        }
      }
      std::string head = "HTTP/1.1 " + status + "\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
      std::string all = head + body;
      std::string_view rest(all);
      while (!rest.empty()) {
        ssize_t put = ::write(conn, rest.data(), rest.size());
        if (put <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(put));
      }
      ::close(conn);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The floor over a socket: one GET read whole, the data line parsed once.
void socket_floor(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::string req = "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)::write(fd, req.data(), req.size());
  std::string all;
  char buf[65536];
  for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(got));
  ::close(fd);
  auto data = all.find("data: ");
  auto end = all.find("\r\n", data);
  json parsed = json::parse(all.begin() + static_cast<long>(data + 6), all.begin() + static_cast<long>(end));
  if (parsed["result"]["content"][0]["text"].get_ref<const std::string&>().size() != g_bytes) std::abort();
}

// The floor over a pipe: the answer line written by a thread, read in
// 8 KiB pieces as the reader thread does, parsed once.
void pipe_floor(const std::string& line) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  std::thread writer([&] {
    std::string_view rest(line);
    while (!rest.empty()) {
      ssize_t put = ::write(fds[1], rest.data(), rest.size());
      if (put <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(fds[1]);
  });
  std::string all;
  char buf[8192];
  for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(got));
  writer.join();
  ::close(fds[0]);
  json parsed = json::parse(all);
  if (parsed["result"]["content"][0]["text"].get_ref<const std::string&>().size() != g_bytes) std::abort();
}

void report(const char* what, double seconds, double floor) {
  std::printf("%-34s %8.1f ms   floor %8.1f ms   ratio %.2f\n", what, seconds * 1e3, floor * 1e3, seconds / floor);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) g_bytes = std::stoul(argv[2]);
  if (argc >= 2 && std::string(argv[1]) == "--serve-stdio") return serve_stdio();

  const std::string self = "/proc/self/exe";
  const std::string exe = std::filesystem::read_symlink(self).string();
  constexpr int kRuns = 5;
  for (std::size_t mb : {1u, 10u}) {
    g_bytes = mb * 1024u * 1024u;
    std::printf("-- one tool call answering %zu MB of text on one line\n", mb);
    qm::mcp::McpManager manager;
    qm::mcp::McpServerInvokeConfig stdio{"bench", "stdio", exe, {"--serve-stdio", std::to_string(g_bytes)}, {}, "", ""};
    if (!qm::mcp::mcp_list_tools(manager, stdio)) return 1;
    double t_stdio = best_of(kRuns, [&] {
      auto r = qm::mcp::mcp_call_tool(manager, stdio, "big", json::object());
      if (!r || r->content.size() != g_bytes) std::abort();
    });
    const std::string line = answer_line(3, "tools/call") + "\n";
    double f_stdio = best_of(kRuns, [&] { pipe_floor(line); });
    report("stdio (cached session)", t_stdio, f_stdio);
    qm::mcp::mcp_disconnect(manager, "bench");

    SseServer server;
    qm::mcp::McpServerInvokeConfig http{"bench-http", "http", "", {}, {}, server.url(), ""};
    if (!qm::mcp::mcp_list_tools(manager, http)) return 1;
    double t_http = best_of(kRuns, [&] {
      auto r = qm::mcp::mcp_call_tool(manager, http, "big", json::object());
      if (!r || r->content.size() != g_bytes) std::abort();
    });
    double f_http = best_of(kRuns, [&] { socket_floor(server.port()); });
    report("http, event stream (cached)", t_http, f_http);
  }
  return 0;
}
