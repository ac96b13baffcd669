// Live sync on its default port, through the command table, with a `ws`
// client as an engine would connect and with headless Chromium as a web
// page would. These tests hold port 38765 alone (CTest resource lock).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "app/dispatch.hpp"
#include "core/process.hpp"
#include "unreal_sync/sync_server.hpp"

namespace {

using namespace std::chrono_literals;
using qm::json;

std::string call(const std::string& name, json args = json::object()) {
  static const qm::app::AppHandle app{"/nonexistent/resources", "/nonexistent/data", "/nonexistent/logs"};
  auto reply = qm::app::call_command(name, std::move(args), app, nullptr);
  if (!reply) return "unknown";
  return reply->ok ? reply->value_json : "error: " + reply->error;
}

// Runs the peer script on its own thread; the test talks to the server meanwhile.
std::future<json> peer(std::vector<std::string> args) {
  return std::async(std::launch::async, [args = std::move(args)] {
    qm::process::Options options;
    options.argv = {"node", QM_WS_PEER_SCRIPT};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env_set = {{"QM_WEB_DIR", QM_WEB_DIR}};
    auto ran = qm::process::run(options);
    if (!ran || ran->exit_code != 0) return json{{"failed", ran ? ran->stderr_data : ran.error()}};
    return json::parse(ran->stdout_data);
  });
}

bool wait_for_clients(int n) {
  const std::string want = R"({"running":true,"port":38765,"clientCount":)" + std::to_string(n) + "}";
  for (int i = 0; i < 500; ++i) {
    if (call("unreal_sync_status") == want) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Whether a listener could bind the loopback port as the server does (reusing an address in TIME_WAIT).
bool loopback_port_free(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return true;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

class DefaultPort : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::unreal_sync::reset_sync_slot_for_testing();
    // The default port lies in the range the system hands out for outgoing
    // connections: another test's connection may hold it for a moment.
    for (int i = 0; i < 250 && !loopback_port_free(38765); ++i) std::this_thread::sleep_for(20ms);
  }
  void TearDown() override { qm::unreal_sync::reset_sync_slot_for_testing(); }
};

TEST_F(DefaultPort, CommandsThroughTheTable) {
  EXPECT_EQ(call("unreal_sync_status"), R"({"running":false,"port":0,"clientCount":0})");
  EXPECT_EQ(call("push_unreal_story_update", {{"story", 1}}), "error: UNREAL_SYNC_NOT_RUNNING");
  EXPECT_EQ(call("start_unreal_sync_server"), R"({"running":true,"port":38765,"clientCount":0})");
  EXPECT_EQ(call("start_unreal_sync_server", {{"port", nullptr}}), R"({"running":true,"port":38765,"clientCount":0})");
  EXPECT_EQ(call("push_unreal_story_update", {{"story", 1}}), R"({"running":true,"port":38765,"clientCount":0})");
  EXPECT_EQ(call("stop_unreal_sync_server"), R"({"running":false,"port":0,"clientCount":0})");
  EXPECT_EQ(call("stop_unreal_sync_server"), R"({"running":false,"port":0,"clientCount":0})");
}

TEST_F(DefaultPort, WsClientReceivesTextMessagesWithBothAudioForms) {
  const json story = {{"b", 1}, {"a", {{"d", 2}, {"c", 3}}}};
  // A client is sent the newest story only, so each form is pushed to a
  // client of its own, on a server started afresh.
  struct Case {
    json args;
    std::string text;
  } cases[] = {
      {{{"story", story}}, R"({"audioAssets":[],"story":{"a":{"c":3,"d":2},"b":1},"type":"quillmark.story"})"},
      {{{"story", story}, {"audioAssets", {{"id", "/p/v.ogg", "assets/v.ogg"}}}},
       R"({"audioAssets":[{"assetId":"id","sourcePath":"/p/v.ogg","targetPath":"assets/v.ogg"}],)"
       R"("story":{"a":{"c":3,"d":2},"b":1},"type":"quillmark.story"})"},
      {{{"story", story},
        {"audioAssets", {{{"targetPath", "assets/w.wav"}, {"sourcePath", "/p/w.wav"}, {"assetId", "w"}, {"x", 1}}}}},
       R"({"audioAssets":[{"assetId":"w","sourcePath":"/p/w.wav","targetPath":"assets/w.wav"}],)"
       R"("story":{"a":{"c":3,"d":2},"b":1},"type":"quillmark.story"})"},
  };
  for (const auto& c : cases) {
    // The stopped server's accept thread lets go of the port within moments.
    std::string started;
    for (int i = 0; i < 100; ++i) {
      started = call("start_unreal_sync_server", {{"port", 38765}});
      if (!started.starts_with("error: UNREAL_SYNC_BIND_FAILED")) break;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(started, R"({"running":true,"port":38765,"clientCount":0})");
    auto received = peer({"receive", "ws://127.0.0.1:38765", "1"});
    ASSERT_TRUE(wait_for_clients(1));
    call("push_unreal_story_update", c.args);
    const json result = received.get();
    ASSERT_TRUE(result.contains("messages")) << result.dump();
    ASSERT_EQ(result["messages"].size(), 1u) << result.dump();
    EXPECT_FALSE(result["messages"][0]["binary"].get<bool>());
    EXPECT_EQ(result["messages"][0]["type"], "quillmark.story");
    EXPECT_EQ(result["messages"][0]["text"], c.text);
    call("stop_unreal_sync_server");
  }
}

TEST_F(DefaultPort, OriginsOfWsClients) {
  ASSERT_TRUE(call("start_unreal_sync_server").starts_with(R"({"running":true)"));
  struct Case {
    std::string origin;
    json expected;
  } cases[] = {
      {"", json{{"opened", true}, {"messages", json::array()}}},
      {"http://127.0.0.1:38765", json{{"opened", true}, {"messages", json::array()}}},
      {"http://localhost", json{{"opened", true}, {"messages", json::array()}}},
      {"https://example.com", json{{"status", 403}}},
      {"null", json{{"status", 403}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"receive", "ws://127.0.0.1:38765", "0"};
    if (!c.origin.empty()) args.push_back(c.origin);
    EXPECT_EQ(peer(args).get(), c.expected) << c.origin;
  }
}

TEST_F(DefaultPort, AWebPageOnAnotherHostCannotConnect) {
  ASSERT_TRUE(call("start_unreal_sync_server").starts_with(R"({"running":true)"));
  const json result = peer({"browser", "ws://127.0.0.1:38765"}).get();
  EXPECT_EQ(result, (json{{"foreign", "refused"}, {"loopback", "open"}}));
}

}  // namespace
