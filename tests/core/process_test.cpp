// The process layer: no shell, own session, stdin from /dev/null or given
// bytes, both pipes drained together, working folder, environment changes,
// timeout killing the whole process group, and the liveness query.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <thread>

#include "core/process.hpp"

namespace qm::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Output run_ok(Options options) {
  auto ran = run(options);
  EXPECT_TRUE(ran.has_value()) << (ran ? "" : ran.error());
  return ran ? *ran : Output{};
}

Output sh(const std::string& script) { return run_ok({.argv = {"/bin/sh", "-c", script}}); }

TEST(ProcessRun, CapturesBothStreamsAndTheExitCode) {
  auto out = sh("printf 'to out'; printf 'to err' >&2; exit 3");
  EXPECT_EQ(out.stdout_data, "to out");
  EXPECT_EQ(out.stderr_data, "to err");
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.signal, 0);
  EXPECT_FALSE(out.timed_out);
}

TEST(ProcessRun, ChattyChildOnBothPipesNeverDeadlocks) {
  // Far more than a pipe buffer on each stream, written alternately.
  auto out = sh("head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2; head -c 1000000 /dev/zero");
  EXPECT_EQ(out.stdout_data.size(), 2000000u);
  EXPECT_EQ(out.stderr_data.size(), 1000000u);
  EXPECT_EQ(out.exit_code, 0);
}

TEST(ProcessRun, StdinIsEmptyOrTheGivenBytes) {
  EXPECT_EQ(run_ok({.argv = {"cat"}}).stdout_data, "");
  std::string big(1 << 20, 'x');
  big[12345] = '\0';
  auto fed = run_ok({.argv = {"cat"}, .stdin_data = big});
  EXPECT_EQ(fed.stdout_data, big);
  // A child that never reads its input does not hang us.
  auto ignored = run_ok({.argv = {"/bin/sh", "-c", "exit 0"}, .stdin_data = big});
  EXPECT_EQ(ignored.exit_code, 0);
}

TEST(ProcessRun, ArgumentsReachTheChildUnchanged) {
  auto out = run_ok({.argv = {"printf", "%s|", "two words", "it's \"q\"", "$HOME", "*", ""}});
  EXPECT_EQ(out.stdout_data, "two words|it's \"q\"|$HOME|*||");
}

TEST(ProcessRun, WorkingFolderAndEnvironment) {
  auto dir = fs::canonical(fs::temp_directory_path());
  ::setenv("QM_PROCESS_TEST_DROP", "dropped", 1);
  ::setenv("QM_PROCESS_TEST_KEEP", "kept", 1);
  auto out = run_ok({.argv = {"/bin/sh", "-c", "pwd; echo \"$QM_A|$QM_PROCESS_TEST_DROP|$QM_PROCESS_TEST_KEEP\""},
                     .cwd = dir,
                     .env_set = {{"QM_A", "set"}},
                     .env_unset = {"QM_PROCESS_TEST_DROP"}});
  EXPECT_EQ(out.stdout_data, dir.string() + "\nset||kept\n");
}

TEST(ProcessRun, ProgramIsFoundOnTheChildsPath) {
  auto out = run_ok({.argv = {"sh", "-c", "echo found"}, .env_set = {{"PATH", "/bin:/usr/bin"}}});
  EXPECT_EQ(out.stdout_data, "found\n");
  auto missing = run({.argv = {"sh"}, .env_set = {{"PATH", "/nonexistent-folder"}}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(ProcessRun, StartFailuresAreSystemErrorTexts) {
  auto no_program = run({.argv = {"/nonexistent/program"}});
  ASSERT_FALSE(no_program.has_value());
  EXPECT_EQ(no_program.error(), "No such file or directory (os error 2)");
  auto no_folder = run({.argv = {"/bin/true"}, .cwd = fs::path("/nonexistent/folder")});
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(run({.argv = {}}).has_value());
}

TEST(ProcessRun, OwnSessionWithoutATerminal) {
  // Field 6 of /proc/<pid>/stat is the session id: the child leads its own.
  auto out = sh("read -r _ _ _ _ _ sid _ < /proc/$$/stat; [ \"$sid\" = \"$$\" ] && echo leader");
  EXPECT_EQ(out.stdout_data, "leader\n");
}

TEST(ProcessRun, TimeoutKillsTheWholeProcessGroup) {
  // The grandchild keeps the output pipes open; only killing the group ends it.
  auto out = run_ok({.argv = {"/bin/sh", "-c", "sleep 30 & sleep 30"}, .timeout = 200ms});
  EXPECT_TRUE(out.timed_out);
  EXPECT_EQ(out.signal, SIGKILL);
  EXPECT_EQ(out.exit_code, -1);
  // A child that closes its outputs and keeps running is stopped as well.
  auto quiet = run_ok({.argv = {"/bin/sh", "-c", "exec >/dev/null 2>&1; sleep 30"}, .timeout = 200ms});
  EXPECT_TRUE(quiet.timed_out);
}

TEST(ProcessRun, CancelFlagKillsTheWholeProcessGroup) {
  // Raised from another thread while the run waits, with and without open
  // output pipes; a flag already raised ends the run before it waits at all.
  for (const char* script : {"sleep 30 & sleep 30", "exec >/dev/null 2>&1; sleep 30"}) {
    std::atomic<bool> cancel{false};
    std::thread raise([&] {
      std::this_thread::sleep_for(200ms);
      cancel = true;
    });
    auto out = run_ok({.argv = {"/bin/sh", "-c", script}, .timeout = 60s, .cancel = &cancel});
    raise.join();
    EXPECT_TRUE(out.cancelled) << script;
    EXPECT_FALSE(out.timed_out) << script;
    EXPECT_EQ(out.signal, SIGKILL) << script;
  }
  std::atomic<bool> raised{true};
  auto out = run_ok({.argv = {"/bin/sh", "-c", "sleep 30"}, .cancel = &raised});
  EXPECT_TRUE(out.cancelled);
}

TEST(ProcessChild, TalksThroughPipesAndReportsTheExit) {
  auto child = Child::spawn({.argv = {"cat"}}, true);
  ASSERT_TRUE(child.has_value()) << child.error();
  ASSERT_EQ(::write(child->stdin_fd(), "ping", 4), 4);
  child->close_stdin();
  char buffer[16] = {};
  ssize_t got = ::read(child->stdout_fd(), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, got > 0 ? got : 0), "ping");
  EXPECT_EQ(child->wait(), 0);

  auto sleeper = Child::spawn({.argv = {"sleep", "30"}}, false);
  ASSERT_TRUE(sleeper.has_value());
  sleeper->kill_group(SIGTERM);
  EXPECT_EQ(sleeper->wait(), -SIGTERM);
}

TEST(ProcessAlive, KillZeroWithTheIntMaxRule) {
  EXPECT_EQ(process_alive(::getpid()), true);
  EXPECT_EQ(process_alive(1), true);  // another user's process still counts (EPERM)
  auto child = Child::spawn({.argv = {"/bin/true"}}, false);
  ASSERT_TRUE(child.has_value());
  const int pid = child->pid();
  child->wait();  // reaped: the id is free
  EXPECT_EQ(process_alive(pid), false);
  // Never passed to kill(): they would name a process group.
  EXPECT_EQ(process_alive(0), false);
  EXPECT_EQ(process_alive(-1), false);
  EXPECT_EQ(process_alive(static_cast<long long>(INT_MAX) + 1), false);
  EXPECT_EQ(process_alive(4294967295LL), false);
}

}  // namespace
}  // namespace qm::process

namespace qm::process {
namespace {

// The system cuts every one of these at a NUL byte; the child would run with
// other values than the caller gave. Nothing is started.
TEST(ProcessRun, ValuesHoldingNulAreRefusedBeforeAnythingStarts) {
  const fs::path marker = fs::temp_directory_path() / ("qm-nul-" + std::to_string(::getpid()));
  const std::string touch = "touch " + marker.string();
  using namespace std::string_literals;
  struct Case {
    const char* name;
    Options options;
  } cases[] = {
      {"argument", {.argv = {"/bin/sh", "-c", touch + "\0; echo evil"s}}},
      {"program", {.argv = {"/bin/sh\0x"s, "-c", touch}}},
      {"variable value", {.argv = {"/bin/sh", "-c", touch}, .env_set = {{"QM_V", "a\0b"s}}}},
      {"variable name", {.argv = {"/bin/sh", "-c", touch}, .env_set = {{"QM_V\0X"s, "a"}}}},
      {"working folder", {.argv = {"/bin/sh", "-c", touch}, .cwd = fs::path("/tmp\0/x"s)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ran = run(c.options);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(), "Invalid argument (os error 22)");
    auto child = Child::spawn(c.options, false);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), "Invalid argument (os error 22)");
    EXPECT_FALSE(fs::exists(marker));
  }
}

}  // namespace
}  // namespace qm::process
