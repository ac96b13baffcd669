#pragma once
// A raw-socket WebSocket client for the live-sync tests: it sends the
// handshake bytes itself and reads frames as they are on the wire, so the
// tests see the exact frame header the server writes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace qm::ws_test {

struct Frame {
  bool fin = false;
  int opcode = 0;
  bool masked = false;
  int length_form = 0;  // the 7-bit length field: the length itself, 126 or 127
  std::string payload;
};

class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool send_text(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Sends an upgrade request (with an Origin when given) and returns the
  // status line of the answer; empty when the connection closed first.
  std::string handshake(const std::optional<std::string>& origin = std::nullopt) {
    std::string request =
        "GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (origin) request += "Origin: " + *origin + "\r\n";
    request += "\r\n";
    send_text(request);
    return read_head();
  }

  // Reads an HTTP answer's head; returns its first line (headers kept in head()).
  std::string read_head(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    head_.clear();
    while (head_.find("\r\n\r\n") == std::string::npos) {
      char c;
      if (!read_exact(&c, 1, timeout)) return {};
      head_.push_back(c);
    }
    return head_.substr(0, head_.find("\r\n"));
  }
  const std::string& head() const { return head_; }

  std::optional<Frame> read_frame(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    unsigned char h[2];
    if (!read_exact(reinterpret_cast<char*>(h), 2, timeout)) return std::nullopt;
    Frame f;
    f.fin = (h[0] & 0x80) != 0;
    f.opcode = h[0] & 0x0F;
    f.masked = (h[1] & 0x80) != 0;
    f.length_form = h[1] & 0x7F;
    std::uint64_t len = static_cast<std::uint64_t>(f.length_form);
    if (f.length_form == 126 || f.length_form == 127) {
      unsigned char ext[8];
      const int n = f.length_form == 126 ? 2 : 8;
      if (!read_exact(reinterpret_cast<char*>(ext), n, timeout)) return std::nullopt;
      len = 0;
      for (int i = 0; i < n; ++i) len = (len << 8) | ext[i];
    }
    if (f.masked) {
      char mask[4];
      if (!read_exact(mask, 4, timeout)) return std::nullopt;
    }
    f.payload.resize(len);
    if (len > 0 && !read_exact(f.payload.data(), len, timeout)) return std::nullopt;
    return f;
  }

  // True when nothing arrives within `wait` and the connection stays open.
  bool quiet_for(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) == 0;
  }

  // True when the server closes the connection within `wait` (data before
  // the close is skipped).
  bool closed_within(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return false;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  bool read_exact(char* out, std::size_t n, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::size_t got = 0;
    while (got < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t r = ::recv(fd_, out + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string head_;
};

// A port nothing listens on right now.
inline std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace qm::ws_test
