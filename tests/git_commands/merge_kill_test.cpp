// An apply killed at any moment never strands the writer: the next prepare
// answers a fresh or a resumed session, and the way back (resume or abort, a
// fresh apply, or saving the draft once HEAD holds the merge) completes with
// the private notes intact.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "support.hpp"

namespace qm::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMinKills = 6;
constexpr int kMaxKills = 24;

std::string flow(const std::string& label) {
  return "{\n  \"nodes\": [\n    {\"id\": \"n1\", \"label\": \"" + label + "\"}\n  ]\n}\n";
}

// The real git on PATH, for the wrapper below.
std::string real_git() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "git";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "/usr/bin/git";
}

// Waits for every child left over (git runs that outlived the killed
// command, handed to us as their subreaper).
void reap_orphans() {
  int status = 0;
  while (::waitpid(-1, &status, 0) > 0) {
  }
}

TEST(MergeKill, EveryKillLeavesAWayBack) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempDir dir;
  const fs::path a = dir / "a";
  const fs::path b = dir / "b";
  const std::string project = (a / "game").string();
  const std::string notes_text = "{\"mine\":\"private\"}";
  make_remote_and_clone(dir.path(), a,
                        {{"game/project.json", "{}"}, {"game/.gitignore", ".quillmark/\n"},
                         {"game/flows/f.json", flow("start")}, {"game/assets/pic.png", "PNG-A"}});
  git(dir.path(), {"clone", "-q", (dir / "remote.git").string(), b.string()});
  ASSERT_TRUE(call("git_create_draft", {{"projectPath", project}, {"branch", "quillmark/k"}}).ok);
  write_file(a / "game/flows/f.json", flow("draft"));
  write_file(a / "game/assets/pic.png", "PNG-DRAFT");
  ASSERT_TRUE(call("git_save_draft", {{"projectPath", project}, {"message", "draft"}}).ok);
  // Main tracks a notes file of its own, which git's merge would put over the writer's.
  write_file(b / "game/flows/f.json", flow("main"));
  write_file(b / "game/assets/pic.png", "PNG-MAIN");
  write_file(b / "game/.quillmark/private-notes.json", "{\"main\":1}");
  git(b, {"add", "-A"});
  git(b, {"add", "-f", "game/.quillmark/private-notes.json"});
  git(b, {"-c", "user.name=M", "-c", "user.email=m@x", "commit", "-q", "-m", "main"});
  git(b, {"push", "-q", "origin", "main"});
  ASSERT_TRUE(call("git_fetch", {{"projectPath", project}}).ok);
  const std::string draft_tip = git(a, {"rev-parse", "HEAD"});
  const json files = json::array({{{"relativePath", "flows/f.json"}, {"contents", flow("merged")}}});
  const json blobs = json::array({{{"relativePath", "assets/pic.png"}, {"side", "main"}}});
  auto apply_args = [&](const json& session) {
    return json{{"projectPath", project},         {"expectedMain", session["main"]["commit"]},
                {"expectedDraft", session["draft"]["commit"]}, {"files", files},
                {"deletedPaths", json::array()},  {"blobResolutions", blobs}};
  };
  auto reset = [&] {
    if (fs::exists(a / ".git" / "MERGE_HEAD")) git(a, {"merge", "--abort"});
    git(a, {"reset", "-q", "--hard", draft_tip});
    git(dir / "remote.git", {"update-ref", "refs/heads/quillmark/k", draft_tip});
    git(a, {"fetch", "-q", "origin"});
    write_file(a / "game/.quillmark/private-notes.json", notes_text);
  };
  // The killed applies find a git that lingers a second after it has
  // started the merge, and leaves a mark when it begins to linger: the
  // stretch in which the merge is the apply's own but not yet committed is
  // then wide enough to aim at on a busy machine too (on its own it lasts a
  // few milliseconds).
  const fs::path slow = dir / "slow-git";
  fs::create_directories(slow);
  write_file(slow / "git", "#!/bin/sh\n\"" + real_git() +
                               "\" \"$@\"\nstatus=$?\nif [ \"$1\" = merge ] && [ \"$2\" != --abort ]; then : > \"$QM_MERGE_MARK\"; sleep 1; fi\nexit $status\n");
  fs::permissions(slow / "git", fs::perms::owner_all);
  const char* path_now = std::getenv("PATH");
  const fs::path mark = dir / "merge-started";
  auto run_apply = [&](const json& args) {
    process::Options options;
    options.argv = {QM_CMD_BIN, "git_apply_merge", args.dump()};
    options.env_set = {{"QUILLMARK_DATA_DIR", (dir / "data").string()},
                       {"PATH", slow.string() + ":" + (path_now ? path_now : "/usr/bin:/bin")},
                       {"QM_MERGE_MARK", mark.string()}};
    return options;
  };

  // How long an uninterrupted apply takes.
  reset();
  json session = value_of(call("git_prepare_merge", {{"projectPath", project}}));
  auto started = Clock::now();
  auto full = process::run(run_apply(apply_args(session)));
  const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  ASSERT_TRUE(full && full->exit_code == 0) << (full ? full->stdout_data : full.error());
  ASSERT_EQ(read_file(a / "game/.quillmark/private-notes.json"), notes_text);

  std::mt19937 rng(20261216);
  // The first kills land anywhere in the apply; the later ones wait for the
  // mark and land inside the merge's lingering second, so that every run
  // kills at least one apply whose merge is its own and not yet committed.
  std::map<std::string, int> landed;
  int kills = 0;
  while (kills < kMaxKills && (kills < kMinKills || landed["own merge"] == 0)) {
    ++kills;
    reset();
    fs::remove(mark);
    session = value_of(call("git_prepare_merge", {{"projectPath", project}}));
    auto child = process::Child::spawn(run_apply(apply_args(session)), false);
    ASSERT_TRUE(child) << child.error();
    if (kills <= kMinKills) {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::uniform_int_distribution<long>(0, length.count())(rng)));
    } else {
      const auto give_up = Clock::now() + 4 * length + std::chrono::seconds(10);
      while (!fs::exists(mark) && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<long>(0, 300)(rng)));
    }
    child->kill_group(SIGKILL);
    child->wait();
    reap_orphans();

    auto prepared = call("git_prepare_merge", {{"projectPath", project}});
    ASSERT_TRUE(prepared.ok) << "kill " << kills << ": " << prepared.error;
    const json after = json::parse(prepared.value_json);
    const bool resumed = after["main"]["refName"] == "MERGE_HEAD";
    const bool merged = git(a, {"rev-list", "--parents", "-n", "1", "HEAD"}).find(' ', 41) != std::string::npos;
    const std::string where = resumed ? "own merge" : merged ? "merge committed" : "before the merge";
    ++landed[where];
    if (resumed && kills % 2 == 0) {
      auto aborted = call("git_abort_merge", {{"projectPath", project}});
      ASSERT_TRUE(aborted.ok) << aborted.error;
      ASSERT_TRUE(call("git_apply_merge", apply_args(value_of(call("git_prepare_merge", {{"projectPath", project}}))))
                      .ok);
    } else if (resumed || !merged) {
      auto applied = call("git_apply_merge", apply_args(after));
      ASSERT_TRUE(applied.ok) << "kill " << kills << " (" << where << "): " << applied.error << "\n"
                              << git(a, {"status", "--porcelain", "--ignored"});
    } else {
      auto saved = call("git_save_draft", {{"projectPath", project}, {"message", "upload"}});
      ASSERT_TRUE(saved.ok) << saved.error;
      ASSERT_EQ(json::parse(saved.value_json)["success"], true);
    }
    EXPECT_EQ(git(dir / "remote.git", {"rev-parse", "quillmark/k"}), git(a, {"rev-parse", "HEAD"}));
    EXPECT_EQ(read_file(a / "game/.quillmark/private-notes.json"), notes_text) << "kill " << kills << ": " << where;
    EXPECT_FALSE(fs::exists(a / ".git" / "MERGE_HEAD"));
  }
  std::printf("uninterrupted apply: %lld ms; kills: %d;", static_cast<long long>(length.count()), kills);
  for (const auto& [where, count] : landed) std::printf(" %s %d;", where.c_str(), count);
  std::printf("\n");
  EXPECT_GT(landed["own merge"], 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace qm::test
