// A 5 MB story pushed to 4 live-sync clients: the time from the push command
// to the last client's receipt of the whole frame, compared with writing the
// same bytes to 4 loopback sockets directly (one writer thread per socket,
// as the server has). Prints the median of each and their ratio.
//
//   live_sync_push_bench [rounds]     (default 7)
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/unreal_sync/ws_client.hpp"
#include "core/json.hpp"
#include "unreal_sync/sync_server.hpp"

using Clock = std::chrono::steady_clock;
using qm::json;

namespace {

constexpr int kClients = 4;
// push_round appends one entry per round, holding the time until the push command returns; main
// prints its median.
std::vector<double> g_command_ms;  // the push command alone, up to its reply

// About 5 MB of story: flows of cards with text, as a large project gives.
json make_story(int version) {
  json flows = json::object();
  // 50 flows of 400 cards give 20,000 cards, each with 180 characters of content.
  for (int f = 0; f < 50; ++f) {
    json nodes = json::array();
    for (int c = 0; c < 400; ++c) {
      // The content letter cycles with the card number: card 27 is filled with 'b'.
      nodes.push_back({{"id", fmt::format("node_{}_{}", f, c)},
                       {"kind", "dialogue"},
                       {"label", fmt::format("Card {} of flow {}", c, f)},
                       {"content", std::string(180, 'a' + (c % 26))},
                       {"transitions", json::array({{{"to", fmt::format("node_{}_{}", f, c + 1)}, {"branch", "default"}}})}});
    }
    flows[fmt::format("flow_{}", f)] = {{"id", fmt::format("flow_{}", f)}, {"nodes", nodes}};
  }
  // The round number goes into "version", so each round pushes a story that differs from the one
  // before.
  return {{"formatVersion", 1}, {"generator", {{"app", "Quillmark"}, {"exportedAt", "x"}}}, {"version", version}, {"flows", flows}};
}

// Takes the vector by value so sorting leaves the caller's samples alone; with an even count it
// returns the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One reader thread per client is started before the push, so every client is already waiting when
// the frame goes out; each reader writes the payload size into *bytes.
double push_round(std::vector<std::unique_ptr<qm::ws_test::RawClient>>& clients, int version, std::size_t* bytes) {
  json story = make_story(version);
  std::atomic<int> done{0};
  std::vector<Clock::time_point> finished(clients.size());
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    readers.emplace_back([&, i] {
      // A client that gets no frame within 60 seconds ends the whole program, so a lost frame can
      // never be timed as a fast round.
      auto frame = clients[i]->read_frame(std::chrono::seconds(60));
      if (!frame) std::abort();
      *bytes = frame->payload.size();
      finished[i] = Clock::now();
      ++done;
    });
  }
  const auto start = Clock::now();
  if (!qm::unreal_sync::push_unreal_story_update(story, std::nullopt)) std::abort();
  // This stops the clock when the command returns, while the readers may still be receiving, so it
  // measures the command alone.
  g_command_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  for (auto& t : readers) t.join();
  // The latest receipt across all clients marks the end of the round.
  return std::chrono::duration<double, std::milli>(*std::max_element(finished.begin(), finished.end()) - start).count();
}

// The floor: the same bytes written to 4 loopback connections by 4 threads.
double plain_round(std::size_t bytes) {
  // sin_port stays 0 from the zeroed struct, so bind takes a free port, which getsockname then
  // reads back into addr.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, kClients);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> outs, ins;
  // Each client socket is connected and then accepted in turn, which pairs ins[i] with outs[i];
  // the listen backlog of kClients covers every pending connection.
  for (int i = 0; i < kClients; ++i) {
    const int c = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ins.push_back(c);
    outs.push_back(::accept(listener, nullptr, nullptr));
  }
  const std::string payload(bytes, 'x');
  std::vector<std::thread> threads;
  // The clock starts before any thread exists, so thread start-up counts toward this floor.
  const auto start = Clock::now();
  std::vector<Clock::time_point> finished(kClients);
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      std::size_t sent = 0;
      while (sent < payload.size()) sent += static_cast<std::size_t>(::send(outs[i], payload.data() + sent, payload.size() - sent, 0));
    });
    threads.emplace_back([&, i] {
      std::string buf(1 << 16, '\0');
      std::size_t got = 0;
      while (got < payload.size()) got += static_cast<std::size_t>(::recv(ins[i], buf.data(), buf.size(), 0));
      finished[i] = Clock::now();
    });
  }
  for (auto& t : threads) t.join();
  for (int fd : outs) ::close(fd);
  for (int fd : ins) ::close(fd);
  ::close(listener);
  return std::chrono::duration<double, std::milli>(*std::max_element(finished.begin(), finished.end()) - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::uint16_t port = qm::ws_test::free_port();
  if (!qm::unreal_sync::start_unreal_sync_server(port)) return 1;
  std::vector<std::unique_ptr<qm::ws_test::RawClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<qm::ws_test::RawClient>(port));
    // Each client must get exactly this status line back from its handshake, or the run stops.
    if (clients.back()->handshake() != "HTTP/1.1 101 Switching Protocols") return 1;
  }
  while (qm::unreal_sync::unreal_sync_status()->client_count < kClients) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::vector<double> pushes, plain;
  std::size_t bytes = 0;
  // The push rounds run first because they set bytes to the frame size that the plain rounds then
  // send.
  for (int r = 0; r < rounds; ++r) pushes.push_back(push_round(clients, r, &bytes));
  for (int r = 0; r < rounds; ++r) plain.push_back(plain_round(bytes));
  qm::unreal_sync::stop_unreal_sync_server();
  const double p = median(pushes), f = median(plain);
  fmt::print("live-sync push of a {:.1f} MB story to {} clients: median {:.1f} ms (command to last receipt)\n",
             bytes / 1048576.0, kClients, p);
  fmt::print("  of which the command itself (fingerprint, message, queueing): median {:.1f} ms\n", median(g_command_ms));
  fmt::print("plain writes of the same bytes to {} loopback sockets: median {:.1f} ms\n", kClients, f);
  fmt::print("ratio {:.2f}\n", p / f);
  return 0;
}
