#pragma once
// Pieces the sign-in's parts share inside the MCP client: libcurl's URL
// handle, and the hand-over between a flow's loopback listener and its finish.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "mcp/oauth.hpp"

namespace qm::mcp::oauth {

struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// The one hand-over between a flow's listener thread and its finish.
struct CallbackChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::variant<OAuthCallback, std::string>> outcome;
  bool sender_done = false;
  bool receiver_gone = false;
  int wake[2] = {-1, -1};  // written when the receiver is gone

  CallbackChannel() {
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  }
  ~CallbackChannel() {
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }
  void send(std::variant<OAuthCallback, std::string> item) {
    std::lock_guard lock(mutex);
    if (!receiver_gone) outcome = std::move(item);
    sender_done = true;
    ready.notify_all();
  }
  void close_receiver() {
    {
      std::lock_guard lock(mutex);
      receiver_gone = true;
      outcome.reset();
    }
    if (wake[1] >= 0) (void)!::write(wake[1], "x", 1);
  }
};

// Waits until `deadline` for one connection on `listener` (closed when the
// thread ends), answers it and hands the callback or the failure to the
// channel; stops early when the receiver is gone.
void oauth_callback_thread(int listener, std::shared_ptr<CallbackChannel> channel,
                           std::chrono::steady_clock::time_point deadline);

}  // namespace qm::mcp::oauth
