/*
 * Runs an httplib server on a free loopback port in its own thread. Each GET or POST becomes CGI
 * environment variables, with the request body as stdin, for one git http-backend child process.
 * The child's stdout is split into header lines and a body to build the reply. The constructor
 * returns only once the server is running, and the destructor stops the server and joins its
 * thread.
 */
#pragma once
// A smart-HTTP git server for tests: every request under /<repo>.git/ is
// handed to `git http-backend` (CGI) with the bare repositories of one folder
// as its project root. With `require_login` every request without an
// Authorization header is answered 401, as a host asking for a password does.
#include <httplib.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "core/process.hpp"
#include "support.hpp"

namespace qm::test {

class HttpGitServer {
 public:
  HttpGitServer(fs::path project_root, bool require_login)
      : root_(std::move(project_root)), require_login_(require_login) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    server_.Get(R"(/.*)", handler);
    server_.Post(R"(/.*)", handler);
    // The port is picked and bound before listening starts, so url() can name it before any
    // request arrives.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The wait loop below keeps the constructor from returning before the accept loop is live, so
    // a client's first connection is not refused.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // stop() makes listen_after_bind return; without it join() would block forever.
  ~HttpGitServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& repo) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + repo;
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    // Only the presence of the header is checked, never its value, so any credentials pass.
    if (require_login_ && !req.has_header("Authorization")) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
      return;
    }
    std::string query;
    // The query string is rebuilt from the parsed parameters, joined with '&' and not re-encoded.
    for (const auto& [key, value] : req.params) query += (query.empty() ? "" : "&") + key + "=" + value;
    process::Options options;
    options.argv = {"git", "http-backend"};
    options.env_set = {{"GIT_PROJECT_ROOT", root_.string()},
                       {"GIT_HTTP_EXPORT_ALL", "1"},
                       {"REMOTE_USER", "tester"},
                       {"REQUEST_METHOD", req.method},
                       {"PATH_INFO", req.path},
                       {"QUERY_STRING", query},
                       {"CONTENT_TYPE", req.get_header_value("Content-Type")},
                       {"CONTENT_LENGTH", std::to_string(req.body.size())},
                       {"GIT_PROTOCOL", req.get_header_value("Git-Protocol")},
                       {"HTTP_CONTENT_ENCODING", req.get_header_value("Content-Encoding")}};
    options.stdin_data = req.body;
    // Only a failure to run the child gives 500; its exit code is not looked at.
    auto ran = process::run(options);
    if (!ran) {
      res.status = 500;
      return;
    }
    // CGI answer: header lines, a blank line, the body.
    const std::string& out = ran->stdout_data;
    // A CRLF blank line is looked for first and a bare LF blank line second; skip is the
    // separator's length, so the body starts right after it.
    std::size_t split = out.find("\r\n\r\n");
    std::size_t skip = 4;
    if (split == std::string::npos) {
      split = out.find("\n\n");
      skip = 2;
    }
    if (split == std::string::npos) {
      res.status = 500;
      return;
    }
    // 200 unless a Status header says otherwise; atoi of "404 Not Found" gives 404.
    res.status = 200;
    std::string content_type = "application/octet-stream";
    std::istringstream headers(out.substr(0, split));
    for (std::string line; std::getline(headers, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string key = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (key == "Status") {
        res.status = std::atoi(value.c_str());
      } else if (key == "Content-Type") {
        content_type = value;
      } else {
        res.set_header(key.c_str(), value);
      }
    }
    // Everything after the separator is the body, sent with the CGI's Content-Type or octet-stream
    // when it gave none.
    res.set_content(out.substr(split + skip), content_type.c_str());
  }

  fs::path root_;
  bool require_login_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace qm::test
