// The loopback listener of a sign-in: one connection, its request line read
// within bounds, the code and state taken from it, one fixed answer.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unicode/utf8.h>

#include "core/ascii.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "mcp/oauth.hpp"
#include "mcp/oauth_internal.hpp"

namespace qm::mcp::oauth {
namespace {

using Clock = std::chrono::steady_clock;

// How long a callback connection may stay silent before it counts as empty.
constexpr int kCallbackReadSilenceMs = 5000;
// The cap on the request line, and also the size of the receive buffer.
constexpr std::size_t kCallbackReadLimit = 4096;

// The words of a text split at Unicode white space.
std::vector<std::string_view> words(std::string_view s) {
  // Splits by byte offsets, so the views point straight into s.
  std::vector<std::string_view> out;
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0, start = -1;
  while (i < n) {
    // The byte position before decoding, used as the start or end of a word.
    std::int32_t at = i;
    UChar32 c;
    U8_NEXT(b, i, n, c);
    // Ill-formed UTF-8 decodes to a negative value and counts as part of a word, never as a
    // separator. For example, "GET /callback?code=x HTTP/1.1" gives three words.
    const bool white = c >= 0 && text::is_white_space(static_cast<char32_t>(c));
    if (white && start >= 0) {
      out.push_back(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = -1;
    } else if (!white && start < 0) {
      start = at;
    }
  }
  if (start >= 0) out.push_back(s.substr(static_cast<std::size_t>(start)));
  return out;
}

std::string form_decode(std::string_view s) { return text::from_utf8_lossy(ascii::percent_decode(s, true)); }

// Reads until the end of the request line, at most 4,096 bytes, however
// many packets it comes in; a connection silent for a few seconds counts as
// an empty request.
Result<std::string> read_request_line(int conn) {
  std::string got;
  char buf[kCallbackReadLimit];
  // Stops at the first newline, at 4,096 bytes, after a silent poll, or when the peer closes.
  while (got.size() < kCallbackReadLimit && got.find('\n') == std::string::npos) {
    pollfd p{conn, POLLIN, 0};
    int ready = ::poll(&p, 1, kCallbackReadSilenceMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail("OAuth callback read failed: " + last_os_error());
    }
    // Silence or a close returns whatever arrived, possibly nothing. The parser then rejects it.
    if (ready == 0) break;
    // recv never asks for more than the room left, so got never exceeds 4,096 bytes.
    ssize_t n = ::recv(conn, buf, kCallbackReadLimit - got.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("OAuth callback read failed: " + last_os_error());
    }
    if (n == 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace

// Waits for one connection until the deadline, then reads, parses and answers it. Finish is always
// released: either one outcome is posted on the channel, or sender_done is set.
void oauth_callback_thread(int listener, std::shared_ptr<CallbackChannel> channel, Clock::time_point deadline) {
  int conn = -1;
  while (true) {
    // The remaining time is recomputed each round, and each poll lasts at most 60 seconds.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fds[2] = {{listener, POLLIN, 0}, {channel->wake[0], POLLIN, 0}};
    // The wake descriptor is polled only while it is valid, so close_receiver can end the wait
    // early.
    int ready = ::poll(fds, channel->wake[0] >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && (fds[1].revents & POLLIN)) break;  // the flow was dropped
    // POLLERR and POLLHUP on the listener also lead to accept, whose failure is then reported.
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
      conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) channel->send(std::string("OAuth callback connection failed"));
      break;
    }
    if (ready < 0) {
      channel->send(std::string("OAuth callback connection failed"));
      break;
    }
  }
  ::close(listener);  // one connection only: a second one is refused
  // With no connection (the deadline passed, the flow was woken, or there was an error),
  // sender_done lets finish stop waiting at once.
  if (conn < 0) {
    std::lock_guard lock(channel->mutex);
    channel->sender_done = true;
    channel->ready.notify_all();
    return;
  }
  auto request = read_request_line(conn);
  if (!request) {
    ::close(conn);
    channel->send(request.error());
    return;
  }
  auto callback = parse_oauth_callback(text::from_utf8_lossy(*request));
  if (!callback) {
    ::close(conn);
    channel->send(callback.error());
    return;
  }
  // The whole fixed answer is written in a loop, resuming after partial sends. MSG_NOSIGNAL turns
  // a closed browser tab into an error instead of SIGPIPE.
  std::string_view rest = kCallbackResponse;
  std::optional<std::string> write_error;
  while (!rest.empty()) {
    ssize_t put = ::send(conn, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    // A send of zero bytes is reported as a short write.
    if (put <= 0) {
      write_error = "OAuth callback response failed: " +
                    (put < 0 ? last_os_error() : std::string("failed to write whole buffer"));
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  ::close(conn);
  // If the browser did not get the page, the code is withheld and the flow fails with the write
  // error.
  if (write_error) {
    channel->send(*write_error);
    return;
  }
  channel->send(std::move(*callback));
}

// The Content-Length of 80 equals the byte length of the HTML body.
const std::string_view kCallbackResponse =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 80\r\nConnection: close\r\n\r\n"
    "<html><body><p>Authorization complete. You can close this tab.</p></body></html>";

Result<OAuthCallback> parse_oauth_callback(std::string_view request) {
  // Only the first line counts; a trailing carriage return is removed.
  std::string_view line = request.substr(0, request.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto parts = words(line);
  // The request target is the second word. A line with fewer words gives an empty target, which
  // fails the path check.
  std::string_view target = parts.size() >= 2 ? parts[1] : std::string_view{};
  const auto q = target.find('?');
  std::string_view path = target.substr(0, q);
  constexpr std::string_view kSuffix = "/callback";
  // Any path that ends in "/callback" passes. For example, "/x/callback" is accepted.
  if (path.size() < kSuffix.size() || path.substr(path.size() - kSuffix.size()) != kSuffix)
    return fail("Unexpected OAuth callback path");
  std::string_view query;
  if (q != std::string_view::npos) {
    query = target.substr(q + 1);
    // Anything after a second '?' is ignored.
    query = query.substr(0, query.find('?'));
  }
  std::optional<std::string> code, state;
  std::size_t start = 0;
  // Pairs are split at '&' and both sides are form-decoded. A pair without '=' gets an empty
  // value, and a repeated name keeps its last value. For example, "state=s&code=a%2Fb" gives code
  // "a/b" and state "s".
  while (!query.empty() && start <= query.size()) {
    std::size_t amp = query.find('&', start);
    std::string_view pair = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    const auto eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    if (name == "code") code = value;
    if (name == "state") state = value;
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  // Both must be present, though either may be empty.
  if (!code) return fail("OAuth callback missing code");
  if (!state) return fail("OAuth callback missing state");
  return OAuthCallback{std::move(*code), std::move(*state)};
}

}  // namespace qm::mcp::oauth
