// The live-sync server and its story push, seen from raw-socket clients on
// free ports.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_env.hpp"
#include "core/log.hpp"
#include "unreal_sync/sync_server.hpp"
#include "ws_client.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::json;
using qm::ws_test::free_port;
using qm::ws_test::RawClient;
using namespace qm::unreal_sync;

// Renders a status result as compact JSON, or "error: " plus the message, so both successes and
// failures can be checked with one string comparison.
std::string text_of(const qm::Result<UnrealSyncStatus>& r) {
  return r ? qm::dump_compact(to_json(*r)) : "error: " + r.error();
}

// The status text for a stopped server: not running, port 0, no clients. Every stop, and every
// status call made while no server runs, must produce exactly this.
const std::string kStopped = R"({"running":false,"port":0,"clientCount":0})";

// Builds the expected status of a running server, with its keys in the same order as kStopped. For
// example, running(38765, 2) gives {"running":true,"port":38765,"clientCount":2}.
std::string running(std::uint16_t port, int clients) {
  return R"({"running":true,"port":)" + std::to_string(port) + R"(,"clientCount":)" + std::to_string(clients) + "}";
}

// Waits for a condition that the server's own threads bring about.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 3s) {
  // Polls pred every 10 ms until it holds or the limit passes.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // Checks pred once more after the deadline, so a condition that turns true during the last sleep
  // still counts.
  return pred();
}

// Counts this process's threads as the entries under /proc/self/task. The tests use it to see
// server threads appear and then disappear after stop.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A client that has finished its handshake and is registered.
std::unique_ptr<RawClient> connect_client(std::uint16_t port, int expected_clients) {
  // The client is registered only after its 101 reply, so the status is polled. The expected count
  // includes every client that is already connected, e.g. 2 for the second client.
  auto client = std::make_unique<RawClient>(port);
  EXPECT_TRUE(client->connected());
  EXPECT_EQ(client->handshake(), "HTTP/1.1 101 Switching Protocols");
  EXPECT_TRUE(eventually([&] { return text_of(unreal_sync_status()) == running(port, expected_clients); }));
  return client;
}

// The exact wire text of one push. Keys are sorted (audioAssets, story, type) and audio defaults
// to an empty array. For example, message_of("7") gives
// {"audioAssets":[],"story":7,"type":"quillmark.story"}.
std::string message_of(const std::string& story_json, const std::string& audio_json = "[]") {
  return R"({"audioAssets":)" + audio_json + R"(,"story":)" + story_json + R"(,"type":"quillmark.story"})";
}

// Each test starts and ends with a reset slot, so a server left running by a failed test cannot
// reach the next one. The port is picked when the fixture is constructed, before SetUp runs.
class LiveSync : public ::testing::Test {
 protected:
  void SetUp() override { reset_sync_slot_for_testing(); }
  void TearDown() override { reset_sync_slot_for_testing(); }
  std::uint16_t port = free_port();
};

TEST_F(LiveSync, StartStopAndStatus) {
  EXPECT_EQ(text_of(unreal_sync_status()), kStopped);
  EXPECT_EQ(text_of(stop_unreal_sync_server()), kStopped);
  EXPECT_EQ(text_of(start_unreal_sync_server(port)), running(port, 0));
  // A second start reports the running server, whatever port it names.
  EXPECT_EQ(text_of(start_unreal_sync_server(free_port())), running(port, 0));
  EXPECT_EQ(text_of(unreal_sync_status()), running(port, 0));
  EXPECT_EQ(text_of(stop_unreal_sync_server()), kStopped);
  EXPECT_EQ(text_of(unreal_sync_status()), kStopped);

  // Port 0: the system picks one, and the status reports it.
  auto chosen = start_unreal_sync_server(std::uint16_t{0});
  ASSERT_TRUE(chosen);
  EXPECT_NE(chosen->port, 0);
  EXPECT_EQ(text_of(unreal_sync_status()), running(chosen->port, 0));
  // Completing a handshake on the reported port shows that the system-chosen port is the one
  // actually bound.
  RawClient client(chosen->port);
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(client.handshake(), "HTTP/1.1 101 Switching Protocols");
  EXPECT_EQ(text_of(stop_unreal_sync_server()), kStopped);
}

// Holds the port with a live listener that also sets SO_REUSEADDR. Start must then fail with the
// system's error text, and the slot must stay stopped.
TEST_F(LiveSync, PortInUseIsRefusedEvenWithAddressReuse) {
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  EXPECT_EQ(text_of(start_unreal_sync_server(port)),
            "error: UNREAL_SYNC_BIND_FAILED: Address already in use (os error 98)");
  EXPECT_EQ(text_of(unreal_sync_status()), kStopped);
  ::close(blocker);
}

TEST_F(LiveSync, RestartAfterStopWhileOldConnectionsLinger) {
  ASSERT_TRUE(start_unreal_sync_server(port));
  auto client = connect_client(port, 1);
  ASSERT_TRUE(push_unreal_story_update(json{{"a", 1}}, std::nullopt));
  // Reading the frame shows the connection was fully live before stop closes it.
  ASSERT_TRUE(client->read_frame());
  ASSERT_TRUE(stop_unreal_sync_server());
  // The server closes the connection first, so its end waits in TIME_WAIT.
  EXPECT_TRUE(client->closed_within(2s));
  // Within one pass of the old accept loop the port is free again.
  EXPECT_TRUE(eventually([&] { return start_unreal_sync_server(port).has_value(); }, 2s));
  EXPECT_EQ(text_of(unreal_sync_status()), running(port, 0));
}

// Clients connected before any push get nothing until the first push. A client that joins later is
// sent the last story as soon as it registers.
TEST_F(LiveSync, LastMessageFirstThenEveryPushOnceInOrder) {
  ASSERT_TRUE(start_unreal_sync_server(port));
  auto early = connect_client(port, 1);
  EXPECT_TRUE(early->quiet_for(200ms)) << "nothing before the first push";

  EXPECT_EQ(text_of(push_unreal_story_update(json{{"n", 1}}, std::nullopt)), running(port, 1));
  auto first = early->read_frame();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->payload, message_of(R"({"n":1})"));

  auto late = connect_client(port, 2);
  auto last = late->read_frame(2s);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->payload, message_of(R"({"n":1})"));

  // Each message is a whole story: a client may skip one replaced before it
  // was sent, but never gets an older one after a newer, and always the last.
  for (int n = 2; n <= 4; ++n) ASSERT_TRUE(push_unreal_story_update(json{{"n", n}}, std::nullopt));
  for (RawClient* c : {early.get(), late.get()}) {
    // Both clients start at 1 because each has already read story 1. Each later frame must carry a
    // strictly larger n, and the loop ends only when story 4 arrives, so the last push always gets
    // through.
    int seen = 1;
    while (seen < 4) {
      auto frame = c->read_frame();
      ASSERT_TRUE(frame);
      int n = 0;
      for (int k = 2; k <= 4; ++k) {
        if (frame->payload == message_of(R"({"n":)" + std::to_string(k) + "}")) n = k;
      }
      ASSERT_GT(n, seen) << frame->payload;
      seen = n;
    }
    // Silence after story 4 shows that no push is sent twice.
    EXPECT_TRUE(c->quiet_for(100ms));
  }
}

TEST_F(LiveSync, EachMessageIsOneFinalUnmaskedTextFrame) {
  ASSERT_TRUE(start_unreal_sync_server(port));
  auto client = connect_client(port, 1);
  // The story is a text of `n` characters, so the payload is n + 54 bytes.
  // (A payload under 54 bytes cannot be made by a push.)
  struct Case {
    std::size_t payload;
    int length_form;
  } cases[] = {{125, 125}, {126, 126}, {65535, 126}, {65536, 127}, {5u << 20, 127}};
  for (const auto& c : cases) {
    // For example, a 125-byte payload needs a story of 125 - 54 = 71 characters.
    const std::string story(c.payload - 54, 'x');
    ASSERT_TRUE(push_unreal_story_update(json(story), std::nullopt));
    // The long timeout leaves time for the 5 MiB frame to arrive.
    auto frame = client->read_frame(10s);
    ASSERT_TRUE(frame) << c.payload;
    EXPECT_TRUE(frame->fin) << c.payload;
    EXPECT_EQ(frame->opcode, 1) << c.payload;
    EXPECT_FALSE(frame->masked) << c.payload;
    EXPECT_EQ(frame->length_form, c.length_form) << c.payload;
    EXPECT_EQ(frame->payload.size(), c.payload);
    EXPECT_EQ(frame->payload, message_of("\"" + story + "\""));
  }
}

// A push is skipped only when its message equals the last one sent. The steps show three rules:
// the top-level generator.exportedAt is ignored in that comparison, an exportedAt deeper down is
// not, and a change to the audio alone still sends.
TEST_F(LiveSync, PushSkipsOnlyWhatDidNotChange) {
  ASSERT_TRUE(start_unreal_sync_server(port));
  auto client = connect_client(port, 1);
  const json base = json::parse(R"({"generator": {"app": "Quillmark", "exportedAt": "2026-01-01T00:00:00.000Z"},
                                    "flows": {"f": {"exportedAt": "x"}}})");
  // Copies base and replaces one value at a JSON pointer, for example with("/flows/f/exportedAt",
  // "y").
  auto with = [&](const char* pointer, json value) {
    json s = base;
    s[json::json_pointer(pointer)] = std::move(value);
    return s;
  };
  const std::vector<UnrealLiveSyncAudioAsset> audio = {{"a", "/p/a.wav", "assets/a.wav"}};
  struct Step {
    const char* what;
    json story;
    std::optional<std::vector<UnrealLiveSyncAudioAsset>> audio;
    std::optional<std::string> sent;  // the exact message, or none when skipped
  } steps[] = {
      {"first push", base, std::nullopt,
       message_of(R"({"flows":{"f":{"exportedAt":"x"}},"generator":{"app":"Quillmark","exportedAt":"2026-01-01T00:00:00.000Z"}})")},
      {"only the build time changed", with("/generator/exportedAt", "2026-02-02T00:00:00.000Z"), std::nullopt,
       std::nullopt},
      {"an exportedAt deeper down changed", with("/flows/f/exportedAt", "y"), std::nullopt,
       message_of(R"({"flows":{"f":{"exportedAt":"y"}},"generator":{"app":"Quillmark","exportedAt":"2026-01-01T00:00:00.000Z"}})")},
      {"same story, other audio", with("/flows/f/exportedAt", "y"), audio,
       message_of(R"({"flows":{"f":{"exportedAt":"y"}},"generator":{"app":"Quillmark","exportedAt":"2026-01-01T00:00:00.000Z"}})",
                  R"([{"assetId":"a","sourcePath":"/p/a.wav","targetPath":"assets/a.wav"}])")},
      {"keys sorted at every depth", json::parse(R"({"b":1,"a":{"d":2,"c":3}})"), std::vector<UnrealLiveSyncAudioAsset>{},
       message_of(R"({"a":{"c":3,"d":2},"b":1})")},
      {"a number", json(7), std::nullopt, message_of("7")},
      {"null", json(nullptr), std::nullopt, message_of("null")},
      {"null again", json(nullptr), std::nullopt, std::nullopt},
      {"text escapes", json("q\"\\/\x01\b\xC3\xA9"), std::nullopt, message_of("\"q\\\"\\\\/\\u0001\\b\xC3\xA9\"")},
      {"big integers stay integers", json::parse("[18446744073709551615, -9223372036854775808, 0.5]"), std::nullopt,
       message_of("[18446744073709551615,-9223372036854775808,0.5]")},
  };
  for (const auto& step : steps) {
    // Every push returns the running status with its one client, whether the message was sent or
    // skipped.
    EXPECT_EQ(text_of(push_unreal_story_update(step.story, step.audio)), running(port, 1)) << step.what;
    if (step.sent) {
      auto frame = client->read_frame(2s);
      ASSERT_TRUE(frame) << step.what;
      EXPECT_EQ(frame->payload, *step.sent) << step.what;
    } else {
      // A skipped push is detected only as 150 ms with no frame arriving.
      EXPECT_TRUE(client->quiet_for(150ms)) << step.what;
    }
  }
  // A new server has no fingerprint: the same story is sent again.
  ASSERT_TRUE(stop_unreal_sync_server());
  // The restart is retried because the old accept loop may still hold the port for a moment.
  ASSERT_TRUE(eventually([&] { return start_unreal_sync_server(port).has_value(); }));
  auto again = connect_client(port, 1);
  // The new server has no stored message, so a fresh client gets nothing when it connects.
  EXPECT_TRUE(again->quiet_for(100ms));
  ASSERT_TRUE(push_unreal_story_update(json(nullptr), std::nullopt));
  auto frame = again->read_frame(2s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload, message_of("null"));
}

// With no server, a push fails and the status stays stopped. With a server but no clients, the
// push succeeds and the story is kept, so the first client to join receives it.
TEST_F(LiveSync, PushWithoutServerOrClients) {
  EXPECT_EQ(text_of(push_unreal_story_update(json::object(), std::nullopt)), "error: UNREAL_SYNC_NOT_RUNNING");
  EXPECT_EQ(text_of(unreal_sync_status()), kStopped);
  ASSERT_TRUE(start_unreal_sync_server(port));
  EXPECT_EQ(text_of(push_unreal_story_update(json{{"kept", true}}, std::nullopt)), running(port, 0));
  auto client = connect_client(port, 1);
  auto frame = client->read_frame(2s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload, message_of(R"({"kept":true})"));
}

// Logging goes to a file in a temp folder, so the test can read the server's warnings about
// rejected handshakes.
TEST_F(LiveSync, HandshakesThatFailAndOrigins) {
  qm::test::TempDir dir;
  ASSERT_TRUE(qm::log::install({.level = qm::log::Level::Info, .to_stdout = false, .file = dir / "q.log"}));
  ASSERT_TRUE(start_unreal_sync_server(port));

  // A plain HTTP request without any upgrade headers gets its connection closed.
  RawClient plain(port);
  plain.send_text("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(plain.closed_within(2s));

  struct Case {
    std::optional<std::string> origin;
    bool accepted;
  } cases[] = {
      {std::nullopt, true},
      {"http://127.0.0.1:38765", true},
      {"http://localhost", true},
      {"https://localhost:8443", true},
      {"http://[::1]:5173", true},
      {"HTTP://LOCALHOST", true},
      {"https://example.com", false},
      {"null", false},
      {"", false},
      {"http://127.0.0.1.example.com", false},
      {"http://localhost.example.com:80", false},
      {"http://localhost:80/path", false},
      {"file://", false},
      {"chrome-extension://abc", false},
  };
  // Accepted clients are kept open so they stay registered. That lets the status check below
  // expect exactly `accepted` clients.
  int accepted = 0;
  std::vector<std::unique_ptr<RawClient>> open;
  for (const auto& c : cases) {
    auto client = std::make_unique<RawClient>(port);
    const std::string status = client->handshake(c.origin);
    if (c.accepted) {
      EXPECT_EQ(status, "HTTP/1.1 101 Switching Protocols") << c.origin.value_or("(none)");
      ++accepted;
      open.push_back(std::move(client));
    } else {
      // Every rejected case sets an origin, so *c.origin has a value here.
      EXPECT_EQ(status, "HTTP/1.1 403 Forbidden") << *c.origin;
      EXPECT_TRUE(client->closed_within(2s)) << *c.origin;
    }
  }
  EXPECT_TRUE(eventually([&] { return text_of(unreal_sync_status()) == running(port, accepted); }));
  EXPECT_TRUE(eventually([&] {
    // The log file is polled because the warning may be written after the reply. One search checks
    // the module tag, the level and the prefix, the other the reason given for one origin.
    const std::string log = qm::test::read_file(dir / "q.log");
    return log.find("[app_lib::unreal_sync][WARN] Quillmark Unreal Live Sync handshake failed: ") !=
               std::string::npos &&
           log.find("handshake failed: origin not allowed: https://example.com") != std::string::npos;
  }));
  // Uninstalled before dir goes out of scope and its folder is removed.
  qm::log::uninstall();
}

TEST_F(LiveSync, StopClosesClientsAndLateHandshakesGetNothing) {
  ASSERT_TRUE(start_unreal_sync_server(port));
  auto client = connect_client(port, 1);
  ASSERT_TRUE(push_unreal_story_update(json(1), std::nullopt));
  // This client connects while the server runs, but sends its handshake only after stop.
  RawClient late(port);  // connected, handshake not sent yet
  ASSERT_TRUE(client->read_frame());
  std::this_thread::sleep_for(200ms);  // accepted by the loop
  EXPECT_EQ(text_of(stop_unreal_sync_server()), kStopped);
  EXPECT_TRUE(client->closed_within(2s));
  std::this_thread::sleep_for(300ms);  // the old accept loop has ended
  // The old connection thread still answers with 101.
  EXPECT_EQ(late.handshake(), "HTTP/1.1 101 Switching Protocols");
  // It then closes without sending the last story, and without registering, since the status below
  // stays stopped.
  EXPECT_FALSE(late.read_frame(1s)) << "closed without receiving anything";
  EXPECT_EQ(text_of(unreal_sync_status()), kStopped);
}

// A client that has closed stays in clientCount until a push finds that its thread has ended. A
// disconnect by itself does not lower the count.
TEST_F(LiveSync, ClientThatLeftStaysCountedUntilAPushDropsIt) {
  ASSERT_TRUE(start_unreal_sync_server(port));
  auto client = connect_client(port, 1);
  auto stays = connect_client(port, 2);
  client->close();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(text_of(unreal_sync_status()), running(port, 2));
  // The first write after the peer left may still be accepted by the
  // system; a later one fails, ends the thread, and the push after that
  // drops the sender.
  int n = 0;
  // Each try pushes the next integer, so n ends as the number of pushes made. The loop stops once
  // only the remaining client is counted.
  EXPECT_TRUE(eventually(
      [&] { return text_of(push_unreal_story_update(json(++n), std::nullopt)) == running(port, 1); }, 5s));
  // In order, ending with the last push (one replaced before it was sent may be skipped).
  for (int seen = 0; seen < n;) {
    auto frame = stays->read_frame(2s);
    ASSERT_TRUE(frame);
    // i is the number carried by this frame, or 0 if none matches. It must exceed the last number
    // seen.
    int i = 0;
    for (int k = 1; k <= n; ++k) {
      if (frame->payload == message_of(std::to_string(k))) i = k;
    }
    ASSERT_GT(i, seen) << frame->payload;
    seen = i;
  }
}

TEST_F(LiveSync, SilentClientIsDroppedAndNoThreadOutlivesStop) {
  // Taken before the server starts, so after stop the count must return exactly to this value.
  const std::size_t before = thread_count();
  ASSERT_TRUE(start_unreal_sync_server(port));
  auto client = connect_client(port, 1);
  RawClient silent(port);
  ASSERT_TRUE(silent.connected());
  // Accepted: the accept loop, the client and the silent peer each have a thread.
  ASSERT_TRUE(eventually([&] { return thread_count() >= before + 3; }));
  ASSERT_TRUE(stop_unreal_sync_server());
  EXPECT_TRUE(client->closed_within(2s));
  // The silent peer holds its thread only until the handshake deadline.
  EXPECT_TRUE(silent.quiet_for(kHandshakeTimeout - 2s)) << "still waiting for its request";
  // The silent peer is quiet until 2 s before kHandshakeTimeout and then closed within 4 s, which
  // brackets the deadline.
  EXPECT_TRUE(silent.closed_within(4s));
  EXPECT_TRUE(eventually([&] { return thread_count() == before; }, 2s)) << thread_count() << " vs " << before;
}

// Resident memory in MB, from the kB value on the VmRSS line of /proc/self/status. Returns 0 if
// that line is missing.
std::size_t rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) / 1024;
  }
  return 0;
}

// A story of about 4 MB that differs from push to push.
json big_story(int n) { return json{{"n", n}, {"text", std::string(4u << 20, static_cast<char>('a' + n % 26))}}; }

// 120 pushes of about 4 MB each would come to roughly 480 MB if a stalled client queued them all.
// A queue of at most one and RSS under 150 MB show that each client holds only the newest pending
// story.
TEST_F(LiveSync, StalledClientHoldsOnlyTheNewestStory) {
  ASSERT_TRUE(start_unreal_sync_server(port));
  auto reader = connect_client(port, 1);
  auto stalled = connect_client(port, 2);  // handshakes, then never reads
  for (int n = 1; n <= 120; ++n) {
    ASSERT_EQ(text_of(push_unreal_story_update(big_story(n), std::nullopt)), running(port, 2)) << n;
    EXPECT_LE(most_queued_for_testing(), 1u) << n;
    if (n % 20 == 0) {
      // Reading every 20th push keeps the reader from stalling as well. It may skip stories that
      // were replaced before they were sent.
      ASSERT_TRUE(reader->read_frame(20s)) << n;
    }
  }
  EXPECT_LT(rss_mb(), 150u);
  // Stopping closes both connections and frees what they held.
  EXPECT_EQ(text_of(stop_unreal_sync_server()), kStopped);
  EXPECT_TRUE(stalled->closed_within(3s));
  EXPECT_TRUE(eventually([] { return most_queued_for_testing() == 0; }));
}

TEST_F(LiveSync, ClientThatStopsReadingIsDroppedAfterTheWriteTimeOut) {
  // A short write timeout lets the stalled client's write of a 4 MB story fail quickly.
  set_write_timeout_for_testing(300ms);
  ASSERT_TRUE(start_unreal_sync_server(port));
  auto stalled = connect_client(port, 1);
  auto reader = connect_client(port, 2);
  ASSERT_TRUE(push_unreal_story_update(big_story(1), std::nullopt));
  ASSERT_TRUE(reader->read_frame(20s));
  int n = 1;
  // The stalled client's write times out and ends its thread; the next push drops it.
  EXPECT_TRUE(eventually([&] { return text_of(push_unreal_story_update(json(++n), std::nullopt)) == running(port, 1); }, 5s));
  EXPECT_TRUE(stalled->closed_within(3s));
  auto last = reader->read_frame(20s);
  ASSERT_TRUE(last);
  // Puts the default back so later tests in this program see the normal timeout.
  set_write_timeout_for_testing(kWriteTimeout);
}

// An exception thrown inside the slot poisons it. From then on every start, stop, status and push
// call returns the same error instead of acting.
TEST_F(LiveSync, FailureInsideTheSlotMarksItForGood) {
  EXPECT_THROW(run_in_sync_slot_for_testing([] { throw std::runtime_error("boom"); }), std::runtime_error);
  const std::string poisoned = "error: poisoned lock: another task failed inside";
  EXPECT_EQ(text_of(start_unreal_sync_server(port)), poisoned);
  EXPECT_EQ(text_of(stop_unreal_sync_server()), poisoned);
  EXPECT_EQ(text_of(unreal_sync_status()), poisoned);
  EXPECT_EQ(text_of(push_unreal_story_update(json(1), std::nullopt)), poisoned);
}

}  // namespace
