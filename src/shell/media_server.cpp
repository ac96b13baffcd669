/*
 * Builds a loopback HTTP server the first time start_media_server runs and caches the returned
 * address prefix in a function-local static, so later calls get the same string and their argument
 * is not read again. Each GET must carry the launch token as its first path segment. The rest of
 * the path is percent-decoded into an absolute file path, checked against the asset scope, and
 * streamed in whatever byte ranges the client asks for through a content provider. The server
 * listens on a detached thread with a two-worker pool.
 */
#include "shell/media_server.hpp"

#include <httplib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "app/app_config.hpp"
#include "app/embedded_files.hpp"
#include "core/random_hex.hpp"
#include "shell/shell_internal.hpp"

namespace qm::shell {

std::string start_media_server(const app::ScopeFolders& scope) {
  // The lambda runs only once; an empty string from a failed bind is cached as well, so no later
  // call retries.
  static std::string prefix = [&scope] {
    auto server = std::make_shared<httplib::Server>();
    server->new_task_queue = [] { return new httplib::ThreadPool(2); };
    const std::string token = random_hex(16);
    const app::ScopeFolders folders = scope;
    server->Get(R"(/([0-9a-f]+)/(.+))", [token, folders](const httplib::Request& req, httplib::Response& res) {
      // The secret must match exactly; the request path stays percent-encoded
      // in req.path, so decode the captured part once.
      if (req.matches[1] != token) {
        res.status = 404;
        return;
      }
      std::string path = app::percent_decode(req.matches[2].str());
      // The scope check and stat need an absolute path, so a decoded "home/a.mp3" is looked up as
      // "/home/a.mp3".
      if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
      struct stat st {};
      if (!app::path_in_scope(path, app::asset_scope_patterns(), folders) || ::stat(path.c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode)) {
        res.status = 404;
        return;
      }
      auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
      if (!*file) {
        res.status = 404;
        return;
      }
      res.set_header("Accept-Ranges", "bytes");
      res.set_header("Cache-Control", "no-cache");
      res.set_header("Access-Control-Allow-Origin", "quillmark://localhost");
      res.set_content_provider(
          static_cast<std::size_t>(st.st_size), std::string(app::mime_type_for_path(path)),
          [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            // The provider can be called again on the same stream for another range, so any eof
            // flag left by an earlier read is cleared before seeking.
            file->clear();
            file->seekg(static_cast<std::streamoff>(offset));
            while (length > 0) {
              std::size_t n = std::min(length, sizeof buffer);
              file->read(buffer, static_cast<std::streamsize>(n));
              std::streamsize got = file->gcount();
              // A file that shrank after stat ends the transfer early by returning false.
              if (got <= 0) return false;
              if (!sink.write(buffer, static_cast<std::size_t>(got))) return false;
              length -= static_cast<std::size_t>(got);
            }
            return true;
          });
    });
    int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
      std::fprintf(stderr, "quillmark: media server could not start\n");
      return std::string();
    }
    // The captured shared_ptr keeps the server alive on the listening thread after this
    // initialiser returns.
    std::thread([server] { server->listen_after_bind(); }).detach();
    return "http://127.0.0.1:" + std::to_string(port) + "/" + token + "/";
  }();
  return prefix;
}

}  // namespace qm::shell
