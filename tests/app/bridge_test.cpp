// The page's messages as the bridge reads and routes them, without a window.
#include "app/bridge.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

namespace {

using qm::json;
using qm::app::Bytes;
using qm::app::Reply;
using qm::app::Request;
namespace bridge = qm::app::bridge;

// The page key for these tests. keyed() places it as the first member of a message, which is the
// only position the reader accepts.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef";

// Builds a message whose first member is the key. `rest` must start with a comma or the closing
// brace: keyed("}") gives an object holding only the key, and keyed(",\"cmd\":\"c\"}") adds a
// command.
std::string keyed(std::string_view rest) { return "{\"key\":\"" + std::string(kKey) + "\"" + std::string(rest); }

// A message that fails the key check reads as an empty optional, so the bridge sends nothing back.
// Keyed but unreadable messages, in the next test, are different: they carry an error that is
// answered.
TEST(BridgeRead, MessagesWithoutTheKeyAreDroppedUnanswered) {
  const std::string cases[] = {
      "",
      "not json",
      R"({"cmd":"git_available","args":{}})",
      R"({"key":"wrong","cmd":"git_available"})",
      // The key must be the whole value, not a prefix of it or a longer one.
      R"({"key":")" + std::string(kKey.substr(0, 10)) + R"(","cmd":"git_available"})",
      R"({"key":")" + std::string(kKey) + R"(0","cmd":"git_available"})",
      // Not first: the page's script always sends it first.
      R"({"cmd":"git_available","key":")" + std::string(kKey) + R"("})",
      // A repeated key keeps its last value, which is not the key.
      keyed(R"(,"key":"other","cmd":"git_available"})"),
      keyed(R"(,"key":5,"cmd":"git_available"})"),
  };
  // Each failure is reported with its own text so the failing case can be found.
  for (const std::string& text : cases) {
    EXPECT_FALSE(bridge::read_page_message(text, kKey).has_value()) << text;
  }
  // An empty key never matches anything.
  EXPECT_FALSE(bridge::read_page_message(R"({"key":"","cmd":"x"})", "").has_value());
}

// Once the key matches, bad JSON or a cmd that is not a string comes back as an error the page is
// answered with. The first two cases check only the shared prefix, because the parser's own
// wording follows it.
TEST(BridgeRead, KeyedMessagesThatCannotBeReadAreAnswered) {
  struct Case {
    std::string text;
    std::string error_start;
  };
  const Case cases[] = {
      // JSON.stringify writes a lone surrogate as an escape the parser refuses.
      {keyed(R"(,"cmd":"write_project_text_file","args":{"contents":"\ud800"}})"), "invalid request: "},
      {keyed(R"(,"cmd":)"), "invalid request: "},
      {keyed(R"(})"), "invalid request: expected {\"cmd\": name, \"args\": object}"},
      {keyed(R"(,"cmd":7})"), "invalid request: expected {\"cmd\": name, \"args\": object}"},
  };
  for (const Case& c : cases) {
    // There are two layers here. The outer optional says whether to answer at all, and the inner
    // value holds either the Request or the error text.
    auto read = bridge::read_page_message(c.text, kKey);
    ASSERT_TRUE(read.has_value()) << c.text;
    ASSERT_FALSE(read->has_value()) << c.text;
    EXPECT_TRUE(read->error().starts_with(c.error_start)) << read->error();
  }
}

// A body is either the JSON under "args" or a byte vector under "bytes". A missing args key reads
// as an empty object, an explicit null stays null, and any bytes entry that is not a byte becomes
// 0.
TEST(BridgeRead, BodiesAreArgumentsOrBytes) {
  std::string long_list;
  // Builds 300 values cycling through 0..255, so the last one, at index 299, is 299 % 256 = 43.
  for (int i = 0; i < 300; ++i) long_list += (i ? "," : "") + std::to_string(i % 256);
  struct Case {
    std::string rest;
    std::optional<json> args;  // else a byte body
    Bytes bytes;
  };
  const Case cases[] = {
      {R"(,"cmd":"c","args":{"root":"/p","n":[1,2]}})", json{{"root", "/p"}, {"n", {1, 2}}}, {}},
      {R"(,"cmd":"c"})", json::object(), {}},
      {R"(,"cmd":"c","args":null})", json(nullptr), {}},
      {R"(,"cmd":"c","bytes":[0,7,255]})", std::nullopt, {0, 7, 255}},
      // What is not a byte becomes 0, as it always has.
      {R"(,"cmd":"c","bytes":[1,-2,"x",3]})", std::nullopt, {1, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    auto read = bridge::read_page_message(keyed(c.rest), kKey);
    // The outer optional must be set, and the inner value must hold a Request rather than an
    // error.
    ASSERT_TRUE(read && *read) << c.rest;
    Request& request = **read;
    EXPECT_EQ(request.name, "c");
    if (c.args) {
      ASSERT_TRUE(std::holds_alternative<json>(request.body)) << c.rest;
      EXPECT_EQ(std::get<json>(request.body), *c.args) << c.rest;
    } else {
      ASSERT_TRUE(std::holds_alternative<Bytes>(request.body)) << c.rest;
      EXPECT_EQ(std::get<Bytes>(request.body), c.bytes) << c.rest;
    }
  }
  // A long list (an asset) arrives packed and is still a byte body.
  auto read = bridge::read_page_message(keyed(R"(,"cmd":"c","bytes":[)" + long_list + "]}"), kKey);
  ASSERT_TRUE(read && *read);
  ASSERT_TRUE(std::holds_alternative<Bytes>((*read)->body));
  const Bytes& bytes = std::get<Bytes>((*read)->body);
  ASSERT_EQ(bytes.size(), 300u);
  EXPECT_EQ(bytes[299], 299 % 256);
}

// A plug-in that says where it ran.
class Probe final : public qm::app::plugins::Plugin {
 public:
  // `command_thread` decides where the router runs handle(). In the routing test, "fs" (true)
  // queues one job and "event" (false) is answered inline with no job.
  Probe(std::string name, bool command_thread) : name_(std::move(name)), command_thread_(command_thread) {}
  std::string_view name() const override { return name_; }
  bool runs_on_command_thread() const override { return command_thread_; }
  // Answers only "exists" and "listen", with the plug-in and command joined as a JSON string, e.g.
  // "\"fs|exists\"". For anything else it returns false, and the routing test expects such a
  // command to be answered not found.
  bool handle(std::string_view command, Request& request) override {
    if (command != "exists" && command != "listen") return false;
    request.responder.answer(Reply::success(json(name_ + "|" + std::string(command)).dump()));
    return true;
  }

 private:
  std::string name_;
  bool command_thread_;
};

// Stands in for the bridge's three routes: the plug-in router, the program command dispatcher and
// the command-thread poster. The command thread is simulated by a queue that route() drains after
// each request.
struct Harness {
  qm::app::plugins::Router router;
  std::deque<std::function<void()>> queued;  // the "command thread"
  // Names that reached the dispatcher, in order. Used to show that plugin: names never fall
  // through to it.
  std::vector<std::string> dispatched;
  // When false, the fake dispatcher answers nothing and returns false, leaving the not-found reply
  // to the bridge.
  bool known = true;
  // The lambdas capture this, so the Harness must outlive every queued job; route() ensures that
  // by draining the queue before it returns.
  bridge::Routes routes() {
    return {&router,
            [this](Request r) {
              dispatched.push_back(r.name);
              if (known) r.responder.answer(Reply::success("null"));
              return known;
            },
            [this](std::function<void()> job) { queued.push_back(std::move(job)); }};
  }
  // Routes one request; returns its reply, the number of jobs it queued.
  std::pair<std::optional<Reply>, std::size_t> route(const std::string& name) {
    // Shared so the responder's copy of the slot stays valid however the Responder is moved during
    // routing.
    auto reply = std::make_shared<std::optional<Reply>>();
    Request request;
    request.name = name;
    request.responder = qm::app::Responder([reply](Reply r) { *reply = std::move(r); });
    bridge::route_request(std::move(request), routes());
    // Counted before draining, so this is the number of jobs routing queued for this request.
    std::size_t jobs = queued.size();
    // Replies for work posted to the command thread only arrive once the queue runs; without this,
    // those cases would have no reply.
    while (!queued.empty()) {
      auto job = std::move(queued.front());
      queued.pop_front();
      job();
    }
    return {*reply, jobs};
  }
};

// Names of the form "plugin:<plugin>|<command>" go to the router. An ACL refusal and an unknown
// plug-in are answered inline with no job. A command-thread plug-in that declines, like fs
// read_dir, is answered not found after its hop. Plain names reach the dispatcher on the command
// thread.
TEST(BridgeRoute, EachNameReachesItsPlaceOnItsThread) {
  Harness h;
  h.router.add(std::make_shared<Probe>("fs", true));
  h.router.add(std::make_shared<Probe>("event", false));
  struct Case {
    std::string name;
    bool ok;
    std::string answer;  // value or error
    std::size_t jobs;    // queued on the command thread
  };
  const Case cases[] = {
      {"plugin:fs|exists", true, "\"fs|exists\"", 1},
      {"plugin:event|listen", true, "\"event|listen\"", 0},
      {"plugin:fs|write_file", false, "Command plugin:fs|write_file not allowed by ACL", 0},
      {"plugin:window|title", false, "Command plugin:window|title not found", 0},
      {"plugin:fs|read_dir", false, "Command plugin:fs|read_dir not found", 1},
      {"git_available", true, "null", 1},
  };
  for (const Case& c : cases) {
    auto [reply, jobs] = h.route(c.name);
    ASSERT_TRUE(reply.has_value()) << c.name;
    EXPECT_EQ(reply->ok, c.ok) << c.name;
    // On success the raw JSON value is compared; on failure, the error text.
    EXPECT_EQ(c.ok ? reply->value_json : reply->error, c.answer) << c.name;
    EXPECT_EQ(jobs, c.jobs) << c.name;
  }
  // Only the plain name reached the dispatcher; every plugin: name was settled by the router.
  EXPECT_EQ(h.dispatched, std::vector<std::string>{"git_available"});
}

// When the dispatcher declines, the bridge itself answers "Command <name> not found". Names that
// differ only by case or a leading space count as unknown.
TEST(BridgeRoute, AnUnknownProgramCommandIsAnsweredNotFound) {
  Harness h;
  h.known = false;
  for (std::string name : {"no_such_command", "Git_Available", " git_available"}) {
    auto [reply, jobs] = h.route(name);
    ASSERT_TRUE(reply.has_value()) << name;
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->error, "Command " + name + " not found");
    // Still one job: a name is known to be unknown only after the dispatcher has run on the
    // command thread.
    EXPECT_EQ(jobs, 1u);
  }
}

}  // namespace
