// Repository locks: key derivation, lock folders and their stale-owner rules,
// the wrappers across threads and across real processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "git_repository/locks.hpp"
#include "git_repository/merge_probe.hpp"
#include "test_support.hpp"

namespace qm::test {
namespace {

namespace gr = git_repository;
using namespace std::chrono_literals;

// The error text of a result, or "" when it succeeded.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string() : result.error();
}

// Records a test failure when the keys cannot be found and returns an empty list, so the
// comparison that follows also fails instead of dereferencing an error.
std::vector<fs::path> keys_of(const fs::path& path) {
  auto keys = gr::repository_lock_keys(path);
  EXPECT_TRUE(keys.has_value()) << (keys ? "" : keys.error());
  return keys ? *keys : std::vector<fs::path>{};
}

// The id of a process that has ended and been reaped.
int dead_pid() {
  process::Options options;
  options.argv = {"/bin/true"};
  auto child = process::Child::spawn(options, false);
  EXPECT_TRUE(child.has_value());
  int pid = child->pid();
  // Waiting reaps the child, so the id returned belongs to no running process.
  child->wait();
  return pid;
}

// Fabricates the folder a holder would leave for key. A nullopt owner means no owner file at all,
// while an empty string gives an empty one. Setting old backdates the folder's times, which lets
// the owner rules treat it as stale. Setting extra_file adds a file other than owner.
void make_lock_folder(const fs::path& key, std::optional<std::string> owner, bool old,
                      bool extra_file = false) {
  const fs::path folder = gr::lock_folder_for_key(key);
  fs::create_directories(folder);
  if (owner) write_file(folder / "owner", *owner);
  if (extra_file) write_file(folder / "stray.txt", "x");
  if (old) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // Ten seconds before now; times[1] copies it so access and modification times get the same
    // value.
    times[0].tv_sec -= 10;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, folder.c_str(), times, 0);
  }
}

void remove_lock_folder(const fs::path& key) {
  std::error_code ec;
  // Errors are ignored, so cleanup of a folder that is already gone does not fail the test.
  fs::remove_all(gr::lock_folder_for_key(key), ec);
}

// Lists every .lock entry under the shared locks root; a missing or unreadable root gives an empty
// list through ec. Tests use it to check that nothing is left held.
std::vector<fs::path> lock_folders_left() {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(gr::repository_locks_root(), ec))
    if (entry.path().extension() == ".lock") found.push_back(entry.path());
  return found;
}

TEST(LockKeys, RepositoryKeysAreTheTopAndTheCommonGitFolder) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  init_repo(repo);
  write_file(repo / "a.txt", "a");
  commit_all(repo);
  fs::create_directories(repo / "game");
  const std::vector<fs::path> expected = {repo, repo / ".git"};
  // A repository has two keys, its top folder and its common git folder, and asking from a
  // subfolder gives the same pair.
  EXPECT_EQ(keys_of(repo), expected);
  EXPECT_EQ(keys_of(repo / "game"), expected);
  // A folder that does not exist yet is locked with its repository's keys.
  EXPECT_EQ(keys_of(repo / "game" / "not" / "yet"), expected);

  // A linked worktree meets its main repository at the common git folder.
  git(repo, {"worktree", "add", "-q", "-b", "draft", (dir / "wt").string()});
  // A linked worktree's keys are its own top plus the main repository's .git, so it contends with
  // the main checkout on the shared key. The list is sorted because the keys come back in sorted
  // order.
  std::vector<fs::path> wt_keys = {dir / "wt", repo / ".git"};
  std::sort(wt_keys.begin(), wt_keys.end());
  EXPECT_EQ(keys_of(dir / "wt"), wt_keys);
}

TEST(LockKeys, StandaloneKeyAndInvalidPaths) {
  TempDir dir;
  fs::create_directories(dir / "real" / "parent");
  fs::create_directory_symlink(dir / "real", dir / "link");
  auto key = gr::standalone_lock_key(dir / "link" / "parent" / "new" / "deeper");
  ASSERT_TRUE(key.has_value()) << key.error();
  // The existing part of the path is resolved through the symlink (link becomes real), and the
  // part not created yet is appended unchanged.
  EXPECT_EQ(*key, dir / "real" / "parent" / "new" / "deeper");
  // Outside any repository the repository keys are that one key.
  EXPECT_EQ(keys_of(dir / "link" / "parent" / "new" / "deeper"),
            std::vector<fs::path>{dir / "real" / "parent" / "new" / "deeper"});

  using std::string_literals::operator""s;
  // The s suffix builds a std::string that keeps the embedded NUL byte instead of ending at it.
  const fs::path with_nul = (dir.path().string() + "/a\0b"s);
  // All three must be refused: an empty path, a path containing NUL, and a relative path whose
  // parent does not exist.
  const fs::path invalid[] = {fs::path(), with_nul, fs::path("no-such-folder-here/child")};
  for (const auto& path : invalid) {
    SCOPED_TRACE(path.native());
    auto standalone = gr::standalone_lock_key(path);
    ASSERT_FALSE(standalone.has_value());
    EXPECT_EQ(standalone.error(), "INVALID_PATH");
    auto keys = gr::repository_lock_keys(path);
    ASSERT_FALSE(keys.has_value());
    EXPECT_EQ(keys.error(), "INVALID_PATH");
    bool ran = false;
    auto locked = gr::with_repository_locks(path, [&]() -> Status { ran = true; return ok(); });
    EXPECT_EQ(error_of(locked), "INVALID_PATH");
    auto path_locked = gr::with_path_lock(path, [&]() -> Status { ran = true; return ok(); });
    EXPECT_EQ(error_of(path_locked), "INVALID_PATH");
    // Neither wrapper may call its body when the path is refused.
    EXPECT_FALSE(ran);
  }
}

// Folder names hash the key text after backslashes become slashes and letters, including non-ASCII
// capitals, are lower-cased. So /Repo\Game and /repo/game share one lock folder, while different
// paths do not.
TEST(LockKeys, FolderNamesHashTheLowerCasedSlashText) {
  EXPECT_EQ(gr::lock_key_hash(""), "cbf29ce484222325");
  EXPECT_EQ(gr::lock_key_hash("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(gr::lock_key_hash("/Repo\\Game"), gr::lock_key_hash("/repo/game"));
  EXPECT_EQ(gr::lock_key_hash("/\xC3\x84RGER"), gr::lock_key_hash("/\xC3\xA4rger"));  // Ä → ä
  EXPECT_NE(gr::lock_key_hash("/repo/a"), gr::lock_key_hash("/repo/b"));
  const fs::path folder = gr::lock_folder_for_key("/repo/game");
  // With XDG_RUNTIME_DIR set in the test environment, the root is quillmark-repository-locks
  // directly inside it, and each folder is the hash plus .lock.
  EXPECT_EQ(folder.parent_path(), fs::path(::getenv("XDG_RUNTIME_DIR")) / "quillmark-repository-locks");
  EXPECT_EQ(folder.filename().string(), gr::lock_key_hash("/repo/game") + ".lock");
}

// Sets or removes one environment variable for the life of the object.
class EnvOverride {
 public:
  // Saves any previous value first, so the destructor can put it back, or unset the variable if
  // there was none.
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
  }
  ~EnvOverride() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The root sits in XDG_RUNTIME_DIR only when that variable is an absolute path. When it is unset,
// relative or empty, the root falls back to quillmark-repository-locks-<uid> under TMPDIR. Each
// case also takes a lock, to show the guard's folder sits under that root and that the root is
// created with mode 0700.
TEST(LockFolders, TheRootBelongsToOneUser) {
  TempDir dir;
  const std::string uid = std::to_string(::geteuid());
  struct Case {
    const char* name;
    std::optional<std::string> runtime;  // XDG_RUNTIME_DIR
    fs::path expected_root;
  } cases[] = {
      {"runtime folder", (dir / "run").string(), dir / "run" / "quillmark-repository-locks"},
      {"no runtime folder", std::nullopt, dir / "tmp" / ("quillmark-repository-locks-" + uid)},
      {"relative runtime folder", std::string("run"), dir / "tmp" / ("quillmark-repository-locks-" + uid)},
      {"empty runtime folder", std::string(), dir / "tmp" / ("quillmark-repository-locks-" + uid)},
  };
  fs::create_directories(dir / "tmp");
  // TMPDIR points into the temporary folder, so the fallback root is created there and not in the
  // system one.
  EnvOverride tmp("TMPDIR", (dir / "tmp").string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvOverride runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(gr::repository_locks_root(), c.expected_root);
    auto guard = gr::acquire_repository_lock(dir / "key", std::chrono::steady_clock::now() + 1s);
    ASSERT_TRUE(guard.has_value()) << guard.error();
    EXPECT_EQ(guard->folder().parent_path(), c.expected_root);
    struct stat st {};
    // lstat, so a link at the root path would be examined itself rather than followed.
    ASSERT_EQ(::lstat(c.expected_root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Released each round so the next case starts with this key free.
    guard->release();
  }
}

// Each case plants something at the root path before a lock is requested. The request must fail
// with LOCKS_FOLDER_UNSAFE, naming the root and the reason, and with_path_lock must not run its
// body. Nothing may be created through a link: elsewhere stays empty, and the dangling link's
// target is never made.
TEST(LockFolders, ARootThatIsALinkOrAnotherUsersIsRefusedAndNothingIsWritten) {
  TempDir dir;
  EnvOverride runtime("XDG_RUNTIME_DIR", (dir / "run").string());
  const fs::path root = dir / "run" / "quillmark-repository-locks";
  fs::create_directories(dir / "run");
  fs::create_directories(dir / "elsewhere");
  struct Case {
    const char* name;
    std::function<bool()> make;  // false: cannot be set up here
    std::string why;
  } cases[] = {
      {"a link to a folder", [&] { fs::create_directory_symlink(dir / "elsewhere", root); return true; },
       "it is a link"},
      {"a dangling link", [&] { fs::create_directory_symlink(dir / "gone", root); return true; }, "it is a link"},
      {"a file", [&] { write_file(root, "x"); return true; }, "it is not a folder"},
      {"another user's folder",
       [&] {
         if (::geteuid() != 0) return false;  // only root can give a folder away
         fs::create_directory(root);
         // Setup counts as impossible if the chown fails, and the case is then skipped.
         return ::chown(root.c_str(), 65534, 65534) == 0;
       },
       "it belongs to user 65534"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // remove_all deletes a link itself, not its target, so the previous case's link is cleared
    // without touching elsewhere.
    fs::remove_all(root, ec);
    if (!c.make()) continue;
    auto guard = gr::acquire_repository_lock(dir / "key", std::chrono::steady_clock::now() + 1s);
    ASSERT_FALSE(guard.has_value());
    EXPECT_EQ(guard.error(), "LOCKS_FOLDER_UNSAFE: " + root.string() + ": " + c.why);
    bool ran = false;
    auto wrapped = gr::with_path_lock(dir / "key", [&]() -> Status { ran = true; return ok(); });
    EXPECT_FALSE(wrapped.has_value());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_FALSE(fs::exists(dir / "gone"));
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

// Each row fakes a leftover folder and tries to take it within 120 ms: Taken means acquire cleared
// it, and Busy means it waited out the deadline. A dead numeric owner is cleared even in a young
// folder, whether written with a plus, spaces or leading zeros, and so is 3000000000. A live owner
// stays even when old. A value above 32 bits, an owner that does not parse, or no owner file is
// cleared only in an old folder. The row with a stray extra file stays Busy despite a dead owner
// and an old folder.
TEST(LockFolders, OwnerRulesDecideBetweenWaitingAndClearing) {
  const std::string dead = std::to_string(dead_pid());
  enum Expect { Taken, Busy };
  struct Case {
    const char* name;
    std::optional<std::string> owner;
    bool old;
    bool extra_file;
    Expect expect;
  } cases[] = {
      {"dead owner", dead, false, false, Taken},
      {"dead owner with plus sign", "+" + dead, false, false, Taken},
      {"dead owner with spaces", "  " + dead + "\n", false, false, Taken},
      {"dead owner with leading zeros", "0000000000" + dead, false, false, Taken},
      {"two plus signs, young", "++" + dead, false, false, Busy},
      {"live owner: this process", std::to_string(::getpid()), true, false, Busy},
      {"live owner: unrelated process", "1", true, false, Busy},
      {"above INT_MAX is no process", "3000000000", false, false, Taken},
      {"above 32 bits, old", "4294967296", true, false, Taken},
      {"above 32 bits, young", "4294967296", false, false, Busy},
      {"minus sign, old", "-5", true, false, Taken},
      {"letters, young", "abc", false, false, Busy},
      {"empty, old", "", true, false, Taken},
      {"lone sign, old", "+", true, false, Taken},
      {"no owner, old", std::nullopt, true, false, Taken},
      {"no owner, young", std::nullopt, false, false, Busy},
      {"stale but not empty", dead, true, true, Busy},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh key per row, so one row's leftover folder cannot affect the next.
    const fs::path key = dir / ("key" + std::to_string(++n));
    make_lock_folder(key, c.owner, c.old, c.extra_file);
    auto guard = gr::acquire_repository_lock(key, std::chrono::steady_clock::now() + 120ms);
    if (c.expect == Busy) {
      ASSERT_FALSE(guard.has_value());
      EXPECT_EQ(guard.error(), "REPOSITORY_BUSY");
      // A Busy row leaves the planted folder in place, so the test removes it itself.
      remove_lock_folder(key);
      continue;
    }
    ASSERT_TRUE(guard.has_value()) << guard.error();
    // The new holder records its own pid as owner, with no trailing newline.
    EXPECT_EQ(read_file(guard->folder() / "owner"), std::to_string(::getpid()));
    const fs::path folder = guard->folder();
    guard->release();
    // Release removes the lock folder itself.
    EXPECT_FALSE(fs::exists(folder));
  }
}

TEST(LockFolders, UnreadableOwnerIsAnError) {
  TempDir dir;
  // Old folder, so the owner's bytes are what decide; they are not UTF-8, and the decode error is
  // returned instead of the folder being cleared.
  make_lock_folder(dir / "key", std::string("\xff\xfe"), true);
  auto guard = gr::acquire_repository_lock(dir / "key", std::chrono::steady_clock::now() + 1s);
  ASSERT_FALSE(guard.has_value());
  EXPECT_EQ(guard.error(), "stream did not contain valid UTF-8");
  remove_lock_folder(dir / "key");
}

TEST(LockFolders, FirstAttemptIsMadeEvenPastTheDeadline) {
  TempDir dir;
  // The key is uncontended, so the one attempt made despite the past deadline succeeds.
  auto guard = gr::acquire_repository_lock(dir / "key", std::chrono::steady_clock::now() - 1s);
  ASSERT_TRUE(guard.has_value()) << guard.error();
}

// Four threads run ten rounds each; odd ones lock the top folder and even ones the game subfolder.
// inside counts bodies running at once, so any overlap between the two paths' holders would be
// counted.
TEST(LockWrappers, ThreadsOfOneProcessTakeTurns) {
  TempDir dir;
  init_repo(dir / "repo");
  fs::create_directories(dir / "repo" / "game");
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Different paths of one repository share its keys.
      const fs::path path = t % 2 ? dir / "repo" : dir / "repo" / "game";
      for (int i = 0; i < 10; ++i) {
        auto result = gr::with_repository_locks(path, [&]() -> Result<int> {
          // fetch_add returns the previous count, so a non-zero value means another body was
          // already inside.
          if (inside.fetch_add(1) != 0) overlaps++;
          std::this_thread::sleep_for(2ms);
          inside.fetch_sub(1);
          return 1;
        });
        if (result) done++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  // 4 threads × 10 rounds = 40: no round may end in REPOSITORY_BUSY.
  EXPECT_EQ(done.load(), 40);
  EXPECT_TRUE(lock_folders_left().empty());
}

// The .git key is held by pid 1 in a young folder, so it counts as live and cannot be cleared. The
// wrapper must report REPOSITORY_BUSY without calling the body, and the top key's folder must be
// gone, so the key taken before the failure was released.
TEST(LockWrappers, AFailureOnTheSecondKeyGivesTheFirstBack) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  init_repo(repo);
  // The common git folder's lock held by a live, unrelated process.
  make_lock_folder(repo / ".git", std::string("1"), false);
  bool ran = false;
  auto result = gr::with_repository_locks(repo, [&]() -> Status { ran = true; return ok(); });
  EXPECT_EQ(error_of(result), "REPOSITORY_BUSY");
  EXPECT_FALSE(ran);
  EXPECT_FALSE(fs::exists(gr::lock_folder_for_key(repo)));
  // The planted folder belongs to this test, so the test removes it.
  remove_lock_folder(repo / ".git");
}

TEST(LockWrappers, BodyErrorsPassThroughAfterRelease) {
  TempDir dir;
  init_repo(dir / "repo");
  auto result = gr::with_repository_locks(dir / "repo", []() -> Result<int> {
    // Both keys' folders exist while the body runs.
    EXPECT_EQ(lock_folders_left().size(), 2u);
    return fail("BODY_FAILED");
  });
  // The body's own error comes back unchanged, and both folders are already released.
  EXPECT_EQ(error_of(result), "BODY_FAILED");
  EXPECT_TRUE(lock_folders_left().empty());
}

// Without git, the repository keys cannot be found, so with_repository_locks fails with
// GIT_NOT_FOUND. with_path_lock needs no git and runs its body even for a folder not created yet.
TEST(LockWrappers, WithoutGitOnlyThePathLockWorks) {
  TempDir dir;
  fs::create_directories(dir / "parent");
  PathOverride no_git((dir / "empty-bin").string());
  auto repository = gr::with_repository_locks(dir / "parent", []() -> Status { return ok(); });
  ASSERT_FALSE(repository.has_value());
  EXPECT_TRUE(repository.error().starts_with("GIT_NOT_FOUND: ")) << repository.error();
  bool ran = false;
  auto path = gr::with_path_lock(dir / "parent" / "clone-target",
                                 [&]() -> Status { ran = true; return ok(); });
  EXPECT_TRUE(path.has_value());
  EXPECT_TRUE(ran);
}

// A second process holding the repository's locks.
class LockHolder {
 public:
  // Starts the helper in hold mode, with a pipe on its stdout, and blocks until its first line
  // arrives, so the locks are held once the constructor returns.
  explicit LockHolder(const fs::path& path) {
    process::Options options;
    options.argv = {QM_LOCK_HELPER, "hold", path.string()};
    auto child = process::Child::spawn(options, true);
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error());
    child_.emplace(std::move(*child));
    std::string line;
    char c;
    while (::read(child_->stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
    EXPECT_EQ(line, "held");
  }
  int pid() const { return child_->pid(); }
  // Kills the holder and reaps it: an unreaped zombie still answers kill(pid, 0).
  void kill_and_reap() {
    child_->kill_group(SIGKILL);
    child_->wait();
  }

 private:
  std::optional<process::Child> child_;
};

// The holder locks a path in the repo that does not exist yet, which still takes the repo's keys,
// and writes its pid as owner. While it is alive a second attempt is Busy; once it is killed and
// reaped its folders count as stale.
TEST(LockAcrossProcesses, LiveHolderMeansBusyDeadHolderIsClearedAtOnce) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  init_repo(repo);
  LockHolder holder(repo / "game-not-created-yet");
  EXPECT_EQ(read_file(gr::lock_folder_for_key(repo) / "owner"), std::to_string(holder.pid()));

  bool ran = false;
  auto busy = gr::with_repository_locks(repo, [&]() -> Status { ran = true; return ok(); });
  EXPECT_EQ(error_of(busy), "REPOSITORY_BUSY");
  EXPECT_FALSE(ran);

  holder.kill_and_reap();
  // The dead holder's folders are stale: cleared and taken without waiting, so
  // even a deadline that has already passed is enough.
  auto first = gr::acquire_repository_lock(repo, std::chrono::steady_clock::now() - 1s);
  ASSERT_TRUE(first.has_value()) << first.error();
  // Released before the wrapper runs, because this process is itself a live owner, and a folder it
  // still held would make the wrapper Busy.
  first->release();
  auto after = gr::with_repository_locks(repo, [&]() -> Status { ran = true; return ok(); });
  EXPECT_TRUE(after.has_value()) << error_of(after);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(lock_folders_left().empty());
}

// Eight helper processes each run 100 locked read-increment-commit cycles on one counter file,
// printing ok or REPOSITORY_BUSY per cycle. The counter must equal the number of ok lines; a lost
// update between processes would leave it smaller.
TEST(LockAcrossProcesses, EightProcessesLoseNoUpdate) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  init_repo(repo);
  write_file(repo / "counter.txt", "0\n");
  commit_all(repo);

  constexpr int kProcesses = 8;
  constexpr int kCycles = 100;
  std::vector<process::Child> workers;
  for (int i = 0; i < kProcesses; ++i) {
    process::Options options;
    options.argv = {QM_LOCK_HELPER, "cycles", repo.string(), std::to_string(kCycles)};
    auto child = process::Child::spawn(options, false);
    ASSERT_TRUE(child.has_value()) << child.error();
    workers.push_back(std::move(*child));
  }
  int succeeded = 0, busy = 0;
  for (auto& worker : workers) {
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(worker.stdout_fd(), buffer, sizeof buffer)) > 0) output.append(buffer, got);
    EXPECT_EQ(worker.wait(), 0);
    std::istringstream lines(output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      ++count;
      if (line == "ok")
        ++succeeded;
      else if (line == "REPOSITORY_BUSY")
        ++busy;
      else
        ADD_FAILURE() << "unexpected cycle outcome: " << line;
    }
    // The helper prints exactly one line per cycle.
    EXPECT_EQ(count, kCycles);
  }
  EXPECT_EQ(succeeded + busy, kProcesses * kCycles);
  EXPECT_EQ(std::stoi(read_file(repo / "counter.txt")), succeeded);
  // Plus one for the commit made by commit_all before the workers started.
  EXPECT_EQ(git(repo, {"rev-list", "--count", "HEAD"}), std::to_string(succeeded + 1));
  EXPECT_TRUE(lock_folders_left().empty());
  // Printed for information only; the busy count varies from run to run.
  std::cout << "[ stress   ] " << succeeded << " cycles committed, " << busy << " busy\n";
}

// Every claim below has to clear a folder left by a dead holder first; four
// processes racing to clear the same stale folder must never both end up
// holding it.
TEST(LockAcrossProcesses, ClearingAStaleFolderNeverLetsTwoHoldIt) {
  TempDir dir;
  const fs::path key = dir / "contended";
  const std::string dead = std::to_string(dead_pid());
  // Seeds a dead owner's folder, so even the very first claim by any worker has to clear a stale
  // folder.
  make_lock_folder(key, dead, false);
  std::vector<process::Child> workers;
  for (int i = 0; i < 4; ++i) {
    process::Options options;
    // Fifty rounds each. Every ok round creates the shared marker with O_EXCL, holds it 3 ms and
    // removes it, so two simultaneous holders would make one of them print overlap.
    options.argv = {QM_LOCK_HELPER, "abandon", key.string(), "50", (dir / "marker").string(), dead};
    auto child = process::Child::spawn(options, false);
    ASSERT_TRUE(child.has_value()) << child.error();
    workers.push_back(std::move(*child));
  }
  int ok_rounds = 0;
  for (auto& worker : workers) {
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(worker.stdout_fd(), buffer, sizeof buffer)) > 0) output.append(buffer, got);
    EXPECT_EQ(worker.wait(), 0);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      if (line == "ok")
        ++ok_rounds;
      else
        ADD_FAILURE() << "round outcome: " << line;
    }
  }
  // 4 workers × 50 rounds = 200: every round must take the lock and see no overlap.
  EXPECT_EQ(ok_rounds, 200);
  // Each worker leaves the folder behind after its last round, so it is removed here.
  remove_lock_folder(key);
}

// Two threads each lock a clone target that does not exist yet, ten times. Since the path lock
// gives both threads one key, their bodies may never overlap.
TEST(LockWrappers, TwoClonesIntoOneNewFolderTakeTurns) {
  TempDir dir;
  const fs::path target = dir / "parent" / "new-clone";
  fs::create_directories(dir / "parent");
  std::atomic<int> inside{0}, overlaps{0};
  auto clone = [&] {
    for (int i = 0; i < 10; ++i) {
      auto result = gr::with_path_lock(target, [&]() -> Status {
        if (inside.fetch_add(1) != 0) overlaps++;
        std::this_thread::sleep_for(1ms);
        inside.fetch_sub(1);
        return ok();
      });
      EXPECT_TRUE(result.has_value());
    }
  };
  std::thread a(clone), b(clone);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
  // One key, and one mutex per key while it is in use.
  auto first = gr::repository_mutex(target);
  // Two lookups for the same path must return the same mutex.
  EXPECT_EQ(first, gr::repository_mutex(target));
}

}  // namespace
}  // namespace qm::test
