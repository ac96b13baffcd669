// One manual page and everything it references, fetched from the manual
// server over six parallel keep-alive connections as a browser does, round
// after round; each round leaves its connections open and idle, as a browser
// keeps them, while the next round opens six more. Prints the median and the
// slowest round and their ratio to reading the same files from disk. A
// worker held by an idle connection shows up as a slowest round of seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "docs_server/docs_server.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kConnections = 6;
constexpr int kRounds = 15;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request on a keep-alive connection; false when the server had closed
// it (the caller reconnects and asks again, as a browser retries).
bool fetch(int fd, const std::string& path, size_t& bytes) {
  const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
  if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return false;
  std::string buf;
  char chunk[65536];
  size_t header_end = std::string::npos;
  size_t length = 0;
  while (true) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
    if (header_end == std::string::npos) {
      header_end = buf.find("\r\n\r\n");
      if (header_end == std::string::npos) continue;
      std::string head = buf.substr(0, header_end);
      std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
      if (const auto at = head.find("content-length:"); at != std::string::npos) {
        length = std::stoul(head.substr(at + 15));
      }
    }
    if (buf.size() >= header_end + 4 + length) {
      bytes += length;
      return true;
    }
  }
}

// The files a page refers to below /docs/ (scripts, styles, fonts, images).
std::vector<std::string> page_and_references(const fs::path& site, const std::string& page) {
  std::vector<std::string> out{page};
  std::set<std::string> seen{page};
  std::vector<std::string> queue{page};
  const std::regex ref(R"re((?:href|src)="(/docs/[^"#?]+\.(?:js|css|woff2|png|json))")re");
  const std::regex import_ref(R"re("(?:\./|/docs/assets/)([^"]+\.js)")re");
  while (!queue.empty()) {
    const std::string cur = queue.back();
    queue.pop_back();
    const std::string text = read_file(site / cur.substr(std::string("/docs/").size()));
    auto add = [&](const std::string& p) {
      if (fs::exists(site / p.substr(6)) && seen.insert(p).second) {
        out.push_back(p);
        if (cur.ends_with(".html")) queue.push_back(p);
      }
    };
    for (std::sregex_iterator it(text.begin(), text.end(), ref), end; it != end; ++it) add((*it)[1]);
    if (cur.ends_with(".js") && cur.find("/assets/") != std::string::npos) {
      for (std::sregex_iterator it(text.begin(), text.end(), import_ref), end; it != end; ++it) {
        const std::string dep = "/docs/assets/" + (*it)[1].str();
        if (fs::exists(site / dep.substr(6)) && seen.insert(dep).second) out.push_back(dep);
      }
    }
  }
  return out;
}

}  // namespace

int main() {
  // A resource folder whose "docs" is the built site.
  const fs::path built = fs::path(QM_SOURCE_ROOT) / "docs" / "site" / "dist";
  if (!fs::exists(built / "manual" / "index.html")) {
    std::printf("manual site not built at %s\n", built.c_str());
    return 1;
  }
  char pattern[] = "/tmp/qm-manual-bench-XXXXXX";
  const fs::path resources = ::mkdtemp(pattern);
  fs::create_directory_symlink(built, resources / "docs");
  const fs::path site = resources / "docs";
  auto url = qm::docs_server::open_user_manual(resources, std::nullopt);
  if (!url) {
    std::printf("%s\n", url.error().c_str());
    return 1;
  }
  const std::uint16_t port = *qm::docs_server::manual_server_port();
  const auto files = page_and_references(site, "/docs/manual/index.html");

  std::vector<int> idle;  // connections of earlier rounds, left open
  std::vector<double> rounds;
  size_t total_bytes = 0;
  for (int r = 0; r < kRounds; ++r) {
    std::atomic<size_t> next{0};
    std::atomic<size_t> bytes{0};
    std::vector<int> fds(kConnections);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < kConnections; ++c) {
      threads.emplace_back([&, c] {
        int fd = connect_to(port);
        size_t mine = 0;
        for (size_t i; (i = next.fetch_add(1)) < files.size();) {
          while (!fetch(fd, files[i], mine)) {
            ::close(fd);
            fd = connect_to(port);
          }
        }
        fds[c] = fd;
        bytes += mine;
      });
    }
    for (auto& t : threads) t.join();
    rounds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    total_bytes = bytes;
    idle.insert(idle.end(), fds.begin(), fds.end());
  }
  for (int fd : idle) ::close(fd);

  std::vector<double> disk;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = Clock::now();
    size_t n = 0;
    for (const auto& f : files) n += read_file(site / f.substr(6)).size();
    disk.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (n == 0) return 1;
  }
  fs::remove(resources / "docs");
  fs::remove(resources);
  std::sort(rounds.begin(), rounds.end());
  std::sort(disk.begin(), disk.end());
  const double median = rounds[rounds.size() / 2], slowest = rounds.back(), floor = disk[disk.size() / 2];
  std::printf("manual page + %zu referenced files (%zu bytes), %d keep-alive connections, %d rounds\n",
              files.size() - 1, total_bytes, kConnections, kRounds);
  std::printf("  served: median %.2f ms, slowest %.2f ms\n", median * 1e3, slowest * 1e3);
  std::printf("  disk read (floor): median %.3f ms\n", floor * 1e3);
  std::printf("  ratio to disk: median %.1fx, slowest %.1fx\n", median / floor, slowest / floor);
  return 0;
}
