/*
 * Shared helpers for the MCP tests: paths to the Node scripts, log and /proc readers for checking
 * that processes and process groups have ended, builders for stdio and HTTP server configs, a
 * spawned SDK HTTP server, and two loopback servers. HttpFake records each POST or DELETE to /mcp
 * under a mutex and answers with what the test's script returns for that request and its arrival
 * index. RawCapture keeps a request's unparsed bytes. rpc_result and is_notification read the
 * recorded JSON-RPC body, so scripts can answer by request kind.
 */
#pragma once
// Helpers of the MCP tests: the Node servers under this folder, their logs,
// process-group checks and an in-process HTTP fake.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_env.hpp"
#include "core/process.hpp"
#include "mcp/records.hpp"

namespace qm::mcp::test {

using namespace std::chrono_literals;
using qm::test::TempDir;

inline std::string mcp_dir() { return QM_MCP_TEST_DIR; }
inline std::string sdk_server() { return mcp_dir() + "/servers/tools_server.mjs"; }
inline std::string stdio_fake() { return mcp_dir() + "/fakes/stdio_fake.mjs"; }

// Splits a file's text at '\n'; a '\r' before it stays on the line.
inline std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(qm::test::read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The number after "pid " in a server's log.
inline int logged_pid(const std::string& log, const std::string& label = "pid") {
  // Returns the number on the first line starting with the label and a blank. For example "pid
  // 4242" gives 4242. stoi reads up to the first non-digit and throws when the text starts with
  // none. With no such line the result is -1.
  for (const auto& line : lines_of(log))
    if (line.rfind(label + " ", 0) == 0) return std::stoi(line.substr(label.size() + 1));
  return -1;
}

// State letter and process group of a process from /proc; nothing when gone.
inline std::optional<std::pair<char, int>> proc_state(int pid) {
  // Reads the first line of /proc/<pid>/stat; a missing file means the process is gone.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The search runs from the end because the name between the parentheses may itself contain ')'
  // or blanks.
  auto close = stat.rfind(')');  // the name may hold blanks
  if (close == std::string::npos) return std::nullopt;
  // close + 2 skips ") ", leaving the state letter, parent pid and process group in that order.
  std::istringstream rest(stat.substr(close + 2));
  char state = '?';
  int ppid = 0, pgrp = 0;
  rest >> state >> ppid >> pgrp;
  return std::make_pair(state, pgrp);
}

// A zombie counts as gone: it has ended, and this machine's init may never
// reap what is re-parented to it.
inline bool process_gone(int pid) {
  auto st = proc_state(pid);
  // 'X' is the dead state; a missing stat file also counts as gone.
  return !st || st->first == 'Z' || st->first == 'X';
}

// No live process is left in the process group.
inline bool group_gone(int pgid) {
  // Walks every pid directory; a process that ends during the walk simply has no stat and is
  // skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only all-digit names under /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto st = proc_state(std::stoi(name));
    if (st && st->second == pgid && st->first != 'Z' && st->first != 'X') return false;
  }
  return true;
}

inline McpServerInvokeConfig stdio_config(std::string id, std::vector<std::string> args,
                                          std::map<std::string, std::string> env = {}) {
  McpServerInvokeConfig c;
  c.server_id = std::move(id);
  c.transport = "stdio";
  c.command = "node";
  c.args = std::move(args);
  c.env = std::move(env);
  return c;
}

inline McpServerInvokeConfig http_config(std::string id, std::string url, std::string token = "") {
  McpServerInvokeConfig c;
  c.server_id = std::move(id);
  c.transport = "http";
  c.url = std::move(url);
  c.bearer_token = std::move(token);
  return c;
}

// The SDK server in HTTP mode, on a port of its own choosing.
class SdkHttpServer {
 public:
  // Spawns the SDK server in HTTP mode, adding "json" when json_mode is set, and reads its stdout
  // one byte at a time up to the first newline. That line must be "listening <port>". substr(10)
  // skips those ten characters, so "listening 43121" gives a URL on port 43121. Any other line
  // throws.
  explicit SdkHttpServer(bool json_mode, std::vector<std::pair<std::string, std::string>> env = {}) {
    process::Options options;
    options.argv = {"node", sdk_server(), "http"};
    if (json_mode) options.argv.push_back("json");
    options.env_set = std::move(env);
    options.stderr_to_null = true;
    auto child = process::Child::spawn(options, false);
    if (!child) throw std::runtime_error(child.error());
    child_.emplace(std::move(*child));
    std::string got;
    char c;
    while (::read(child_->stdout_fd(), &c, 1) == 1 && c != '\n') got += c;
    if (got.rfind("listening ", 0) != 0) throw std::runtime_error("server did not start: " + got);
    url_ = "http://127.0.0.1:" + got.substr(10) + "/mcp";
  }
  const std::string& url() const { return url_; }
  int pid() const { return child_->pid(); }

 private:
  // Held in an optional so the child can be placed after spawn succeeds inside the constructor
  // body.
  std::optional<process::Child> child_;
  std::string url_;
};

// An HTTP server in this process whose answers each test scripts.
struct FakeAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct SeenRequest {
  std::string method;
  std::string path;
  // The case-insensitive comparator makes header() and has() ignore the case of header names.
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string("<none>") : it->second;
  }
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

class HttpFake {
 public:
  using Script = std::function<FakeAnswer(const SeenRequest&, int index)>;

  explicit HttpFake(Script script) : script_(std::move(script)) {
    // Copies the request, appends it and takes its index under the lock, then calls the script
    // outside it. Indexes count from 0 in arrival order, DELETEs included.
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      SeenRequest seen;
      seen.method = req.method;
      seen.path = req.path;
      for (const auto& [k, v] : req.headers) seen.headers.emplace(k, v);
      seen.body = req.body;
      int index;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(seen);
        index = static_cast<int>(requests_.size()) - 1;
      }
      FakeAnswer answer = script_(seen, index);
      res.status = answer.status;
      for (const auto& [k, v] : answer.headers) res.set_header(k, v);
      res.body = answer.body;
    };
    // The pattern matches /mcp with or without a trailing slash; other paths get the server's 404
    // and are not recorded.
    server_.Post("/mcp/?", handle);
    server_.Delete("/mcp/?", handle);
    // Binds an unused loopback port first, so url() is known before the listening thread starts.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HttpFake() {
    // stop() makes listen_after_bind return, so the join completes.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }
  std::vector<SeenRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // A DELETE is shown with its session id. A body that does not parse, or has no "method", shows
  // as "?".
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (const auto& r : requests()) {
      if (r.method == "DELETE") {
        out.push_back("DELETE " + r.header("Mcp-Session-Id"));
        continue;
      }
      json body = json::parse(r.body, nullptr, false);
      out.push_back(body.is_object() && body.contains("method") ? body["method"].get<std::string>() : "?");
    }
    return out;
  }

 private:
  Script script_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<SeenRequest> requests_;
};

// Accepts one connection and keeps the request's bytes as they came (a
// parsing server would trim what a header value ends with); answers 500.
class RawCapture {
 public:
  RawCapture() {
    // The zeroed address has port 0, so the kernel picks a free port; getsockname reads it back.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Accepts one connection and reads only up to the blank line ending the headers. It then
    // answers 500 and closes.
    thread_ = std::thread([this] {
      int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      char buf[4096];
      while (raw_.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = ::read(conn, buf, sizeof buf);
        if (got <= 0) break;
        raw_.append(buf, static_cast<size_t>(got));
      }
      const char* answer = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::write(conn, answer, std::strlen(answer));
      ::close(conn);
    });
  }
  // Shutting down the listening socket makes an accept still waiting fail, so join does not hang
  // when no client came.
  ~RawCapture() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }
  // Call after the request was answered.
  const std::string& raw() const { return raw_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string raw_;
};

// An answer to a JSON-RPC request body: `result` under the request's id.
inline FakeAnswer rpc_result(const SeenRequest& req, const json& result,
                             std::vector<std::pair<std::string, std::string>> headers = {}) {
  // Echoes the request's id, whether a number, a text or null. json::parse throws if the body is
  // not JSON, so this suits request bodies only.
  json body = json::parse(req.body);
  return {200, std::move(headers), dump_compact(json{{"jsonrpc", "2.0"}, {"id", body["id"]}, {"result", result}})};
}

inline bool is_notification(const SeenRequest& req) {
  // Parsing without exceptions yields a discarded value for bad input, which is not an object and
  // so is not a notification.
  json body = json::parse(req.body, nullptr, false);
  return body.is_object() && !body.contains("id");
}

}  // namespace qm::mcp::test
