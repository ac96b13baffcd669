// Which thread runs a command: the one command thread, or the worker of the
// server it waits on; and the workers themselves.
#include "app/command_lanes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "../support/test_env.hpp"
#include "app/bridge.hpp"
#include "app/dispatch.hpp"
#include "mcp/manager.hpp"

namespace {

using namespace std::chrono_literals;
using qm::json;
using qm::app::CommandLanes;
using qm::app::Reply;
using qm::app::Request;
namespace bridge = qm::app::bridge;

// command_lane maps a command and its arguments to a lane name, where empty means the command
// thread. Server commands key on serverId, taken from config, from a config array's first element,
// or from the top level. OAuth keys on the URL or flow id, networked git on projectPath, and clone
// on parentDir. Any argument of the wrong shape gives "", so the command refuses it on the command
// thread.
TEST(CommandLane, OnlyCommandsThatWaitOnAServerOrARemoteLeaveTheCommandThread) {
  // Only serverId matters for the lane; transport is carried along unread here.
  const json config = {{"serverId", "srv"}, {"transport", "stdio"}};
  struct Case {
    std::string command;
    json args;
    std::string lane;
  } cases[] = {
      {"mcp_call_tool", {{"config", config}, {"toolName", "t"}}, "mcp:srv"},
      {"mcp_list_tools", {{"config", config}}, "mcp:srv"},
      {"mcp_test_connection", {{"config", json::array({"srv", "http"})}}, "mcp:srv"},
      {"mcp_disconnect", {{"serverId", "srv"}}, "mcp:srv"},
      {"mcp_oauth_start", {{"mcpUrl", "https://x/mcp"}}, "mcp-oauth:https://x/mcp"},
      {"mcp_oauth_finish", {{"flowId", "f1"}}, "mcp-oauth:f1"},
      // Answered from memory: stays.
      {"mcp_server_status", {{"serverId", "srv"}}, ""},
      {"write_project_text_file", {{"root", "/r"}}, ""},
      {"git_push", {{"serverId", "srv"}}, ""},
      // Git commands that fetch or push: one lane per repository.
      {"git_fetch", {{"projectPath", "/p"}}, "git-network:/p"},
      {"git_save_draft", {{"projectPath", "/p"}, {"message", "m"}}, "git-network:/p"},
      {"git_apply_merge", {{"projectPath", "/p"}}, "git-network:/p"},
      {"git_clone", {{"url", "u"}, {"parentDir", "/d"}, {"folderName", "f"}}, "git-clone:/d"},
      // Local git work stays with the file commands.
      {"git_status", {{"projectPath", "/p"}}, ""},
      {"git_commit_project", {{"projectPath", "/p"}}, ""},
      {"git_prepare_merge", {{"projectPath", "/p"}}, ""},
      {"git_fetch", {{"projectPath", 7}}, ""},
      // Arguments the command refuses are refused on the command thread.
      {"mcp_call_tool", {{"config", {{"serverId", 5}}}}, ""},
      {"mcp_call_tool", {{"config", json::array()}}, ""},
      {"mcp_call_tool", json::array({config}), ""},
      {"mcp_disconnect", json::object(), ""},
  };
  // The arguments go into the failure message so a mismatch shows its input.
  for (const auto& c : cases) EXPECT_EQ(qm::app::command_lane(c.command, c.args), c.lane) << c.command << c.args;
}

// A gate that jobs wait at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  // Guarded by mutex. The predicate wait in wait() survives spurious wakeups and also a release
  // that happened before anyone waited.
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return open; });
  }
  // Sets open under the lock before notifying, so a waiter checking the predicate cannot miss it.
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// Uses a pool capped at two workers. Lane "a" is blocked at the gate with a2 behind it, yet "b"
// still runs on the second worker. "c" then reuses the worker "b" left idle, and each lane keeps
// its jobs in post order.
TEST(CommandLanes, LanesRunSideBySideEachInOrderWithABoundedPool) {
  CommandLanes lanes(2);
  Gate gate;
  std::mutex mutex;
  std::vector<std::string> done;
  auto record = [&](std::string what) {
    std::lock_guard lock(mutex);
    done.push_back(std::move(what));
  };
  std::promise<void> b_ran;
  // a1 holds lane "a" and one of the two workers until the gate opens.
  lanes.post("a", [&] {
    gate.wait();
    record("a1");
  });
  // Same lane, so a2 waits behind a1 instead of taking the free worker.
  lanes.post("a", [&] { record("a2"); });
  lanes.post("b", [&] {
    record("b1");
    b_ran.set_value();
  });
  // "b" runs while "a" is held.
  ASSERT_EQ(b_ran.get_future().wait_for(10s), std::future_status::ready);
  // A third lane reuses the idle worker of "b": still two workers.
  std::promise<void> c_ran;
  lanes.post("c", [&] { c_ran.set_value(); });
  ASSERT_EQ(c_ran.get_future().wait_for(10s), std::future_status::ready);
  // Had the pool grown with each lane, this would be 3.
  EXPECT_EQ(lanes.worker_count(), 2u);
  gate.release();
  std::promise<void> a_done;
  // Lane "a" runs in order, so once this job finishes, a1 and a2 have finished too and done can be
  // read without racing them.
  lanes.post("a", [&] { a_done.set_value(); });
  ASSERT_EQ(a_done.get_future().wait_for(10s), std::future_status::ready);
  std::lock_guard lock(mutex);
  // b1 comes first because lane "a" was held at the gate while b ran.
  EXPECT_EQ(done, (std::vector<std::string>{"b1", "a1", "a2"}));
}

// stop() drops jobs still queued without blocking on the running one; here, with a job running, it
// is expected to return false. Destroying the lanes then waits for that running job, so the gate
// must be released before reset or the test would hang.
TEST(CommandLanes, StopDoesNotWaitForARunningJob) {
  auto lanes = std::make_unique<CommandLanes>();
  Gate gate;
  std::promise<void> started;
  lanes->post("slow", [&] {
    started.set_value();
    gate.wait();
  });
  started.get_future().wait();
  // Queued behind the blocked job on the same lane, so it is still pending when stop() is called.
  bool dropped_ran = false;
  lanes->post("slow", [&] { dropped_ran = true; });
  EXPECT_FALSE(lanes->stop());
  gate.release();
  lanes.reset();  // waits for the running job only
  EXPECT_FALSE(dropped_ran);
}

// The page's commands through the bridge's routing, with the real command
// thread, the real lanes and the real command table.
class Routed {
 public:
  // Wires the routes to the real pieces: an empty plug-in router, dispatch_command for program
  // commands, the command thread for plain posts, and CommandLanes for lane posts. The command
  // thread is started before anything can be posted.
  Routed() {
    command_thread_.start();
    routes_.router = &router_;
    routes_.dispatch = [](Request r) { return qm::app::dispatch_command(std::move(r)); };
    routes_.post = [this](std::function<void()> job) { command_thread_.post(std::move(job)); };
    routes_.post_lane = [this](const std::string& lane, std::function<void()> job) {
      lanes_.post(lane, std::move(job));
    };
    app_ = qm::app::AppHandle::from_environment();
  }
  // Lanes are stopped first, then the command thread.
  ~Routed() {
    lanes_.stop();
    command_thread_.stop();
  }
  // Public so a test can shorten its limits before sending; each request carries a pointer to it.
  qm::mcp::McpManager manager;

  // Sends a command; its reply lands under `tag`.
  void send(const std::string& tag, const std::string& name, json args) {
    Request request;
    request.name = name;
    request.body = std::move(args);
    request.app = &app_;
    request.manager = &manager;
    request.responder = qm::app::Responder([this, tag](Reply r) {
      std::lock_guard lock(mutex_);
      replies_[tag] = std::move(r);
      cv_.notify_all();
    });
    bridge::route_request(std::move(request), routes_);
  }
  // Returns a copy of the reply once it is present, or nullopt if `limit` passes first.
  std::optional<Reply> wait(const std::string& tag, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return replies_.count(tag) > 0; });
    auto found = replies_.find(tag);
    return found == replies_.end() ? std::nullopt : std::optional<Reply>(found->second);
  }
  // A non-blocking check, used to show that a call is still outstanding.
  bool answered(const std::string& tag) {
    std::lock_guard lock(mutex_);
    return replies_.count(tag) > 0;
  }

 private:
  qm::app::plugins::Router router_;
  bridge::Routes routes_;
  qm::app::AppHandle app_;
  qm::CommandThread command_thread_;
  CommandLanes lanes_;
  std::mutex mutex_;
  std::condition_variable cv_;
  // Guarded by mutex_ and keyed by the tag given to send.
  std::map<std::string, Reply> replies_;
};

// While the fake stdio server keeps a tool call open, only the lane of server "slow" is held. The
// status query and the file write both run on the command thread and are answered within 3s, while
// the call waits out its 4s limit. Sending progress every second still ends in that same timeout.
TEST(CommandLanes, AToolCallHoldsOnlyItsOwnServer) {
  const std::string fake = std::string(QM_SOURCE_ROOT) + "/tests/mcp/fakes/stdio_fake.mjs";
  qm::test::TempDir project;
  struct Case {
    std::string name;
    json arguments;
  } cases[] = {
      {"silent", {{"how", "silent"}}},
      {"progress every second", {{"how", "progress"}, {"every", 1000}}},
  };
  for (const auto& c : cases) {
    Routed routed;
    // Both limits are set before the first request; the expected error echoes their 4s.
    routed.manager.stdio_message_timeout = 4s;
    routed.manager.tool_call_limit = 4s;
    const json config = {{"serverId", "slow"}, {"transport", "stdio"}, {"command", "node"}, {"args", {fake, "plain"}}};
    // Listing tools connects the server first, so the later status reports it connected with one
    // tool.
    routed.send("list", "mcp_list_tools", {{"config", config}});
    ASSERT_TRUE(routed.wait("list", 20s).has_value()) << c.name;
    routed.send("call", "mcp_call_tool", {{"config", config}, {"toolName", "right"}, {"arguments", c.arguments}});
    routed.send("status", "mcp_server_status", {{"serverId", "slow"}});
    routed.send("save", "write_project_text_file",
                {{"root", project.path().string()}, {"relativePath", "story.json"}, {"contents", "{}"}});
    // 3s is under the 4s call limit, so these replies cannot have waited for the call.
    auto status = routed.wait("status", 3s);
    auto saved = routed.wait("save", 3s);
    // Both answered while the call is still running.
    EXPECT_FALSE(routed.answered("call")) << c.name;
    ASSERT_TRUE(status.has_value()) << c.name;
    EXPECT_EQ(status->value_json, R"({"connected":true,"toolCount":1})") << c.name;
    ASSERT_TRUE(saved.has_value()) << c.name;
    EXPECT_TRUE(saved->ok) << c.name << ": " << saved->error;
    auto call = routed.wait("call", 20s);
    ASSERT_TRUE(call.has_value()) << c.name;
    EXPECT_EQ(call->error, "MCP request timed out after 4s (tools/call)") << c.name;
    // Disconnect runs on the server's lane after the finished call, so each iteration closes the
    // server before Routed is destroyed.
    routed.send("bye", "mcp_disconnect", {{"serverId", "slow"}});
    ASSERT_TRUE(routed.wait("bye", 20s).has_value());
  }
}

}  // namespace
