#include "git_repository/locks.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "git_repository/merge_probe.hpp"

namespace qm::git_repository {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLocksFolderName = "quillmark-repository-locks";
constexpr const char* kOwnerFile = "owner";
// Fixed file under the locks folder: whoever clears a stale lock folder holds
// an exclusive flock on it while judging and removing, so two processes can
// never both clear (and then both claim) one folder.
constexpr const char* kStaleClearingGuard = "stale-clearing.guard";

bool has_nul(const fs::path& path) {
  return path.native().find('\0') != std::string::npos;
}

// The path itself or its nearest ancestor that exists (links followed), and
// the components below it that do not exist yet.
Result<std::pair<fs::path, fs::path>> nearest_existing_ancestor(const fs::path& path) {
  if (path.empty() || has_nul(path)) return fail("INVALID_PATH");
  fs::path current = path;
  std::vector<fs::path> missing;
  while (true) {
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0) break;
    if (!current.has_parent_path() || current.parent_path() == current)
      return fail("INVALID_PATH");
    fs::path name = current.filename();
    if (!name.empty()) missing.push_back(name);
    current = current.parent_path();
  }
  fs::path rest;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) rest /= *it;
  return std::pair{current, rest};
}

enum class Verdict { Held, Stale, Gone };

// An unsigned 32-bit decimal number with at most one leading "+"; nothing for
// an empty text, a lone sign, any other character or a value above 4294967295.
std::optional<long long> parse_owner_pid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 0xFFFFFFFFll) return std::nullopt;
  }
  return value;
}

// Judges an existing lock folder: held by a live owner (or too young to
// judge), stale, or gone meanwhile. Errors are returned as text.
Result<Verdict> judge_lock_folder(const fs::path& folder) {
  const fs::path owner = folder / kOwnerFile;
  int fd = ::open(owner.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::string content;
    char buf[256];
    ssize_t got;
    while ((got = ::read(fd, buf, sizeof buf)) != 0) {
      if (got < 0) {
        if (errno == EINTR) continue;
        std::string message = last_os_error();
        ::close(fd);
        return fail(message);
      }
      content.append(buf, static_cast<size_t>(got));
    }
    ::close(fd);
    if (!text::is_valid_utf8(content)) return fail("stream did not contain valid UTF-8");
    if (auto pid = parse_owner_pid(text::trim(content))) {
      auto alive = process::process_alive(*pid);
      if (!alive) return fail(alive.error());
      return *alive ? Verdict::Held : Verdict::Stale;
    }
    // Not a process id: judged by age like a folder without an owner.
  } else if (errno != ENOENT) {
    return fail(last_os_error());
  }

  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno == ENOENT ? Verdict::Gone : Verdict::Held;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  const auto now = std::chrono::system_clock::now();
  if (modified > now || now - modified < std::chrono::seconds(1)) return Verdict::Held;
  return Verdict::Stale;
}

// Removes a stale lock folder. Holds the clearing guard while it judges the
// folder again and removes it, so a folder that another process has cleared,
// created again and claimed in the meantime is left alone.
Result<Verdict> clear_stale_folder(const fs::path& root, const fs::path& folder) {
  const fs::path guard = root / kStaleClearingGuard;
  int fd = ::open(guard.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_os_error());
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      std::string message = last_os_error();
      ::close(fd);
      return fail(message);
    }
  }
  struct Unlock {
    int fd;
    ~Unlock() {
      ::flock(fd, LOCK_UN);
      ::close(fd);
    }
  } unlock{fd};

  auto verdict = judge_lock_folder(folder);
  if (!verdict || *verdict != Verdict::Stale) return verdict;

  if (::unlink((folder / kOwnerFile).c_str()) != 0 && errno != ENOENT)
    return fail(last_os_error());
  if (::rmdir(folder.c_str()) == 0 || errno == ENOENT) return Verdict::Gone;
  if (errno == ENOTEMPTY || errno == EEXIST) return Verdict::Held;
  return fail(last_os_error());
}

Status write_owner(const fs::path& folder) {
  const fs::path owner = folder / kOwnerFile;
  int fd = ::open(owner.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_os_error());
  const std::string pid = std::to_string(::getpid());
  size_t done = 0;
  while (done < pid.size()) {
    ssize_t put = ::write(fd, pid.data() + done, pid.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      std::string message = last_os_error();
      ::close(fd);
      return fail(message);
    }
    done += static_cast<size_t>(put);
  }
  if (::close(fd) != 0) return fail(last_os_error());
  return ok();
}

}  // namespace

Result<std::optional<fs::path>> git_rev_parse_path(const fs::path& path, std::string_view flag) {
  auto found = nearest_existing_ancestor(path);
  if (!found) return fail(found.error());
  const fs::path& folder = found->first;

  process::Options options;
  options.argv = {"git", "rev-parse", std::string(flag)};
  options.cwd = folder;
  options.env_set = {{"LC_ALL", "C"}, {"LANG", "C"}};
  auto ran = process::run(options);
  if (!ran) return fail("GIT_NOT_FOUND: " + ran.error());
  if (ran->exit_code != 0) return std::optional<fs::path>{};

  fs::path answer(text::trim(text::from_utf8_lossy(ran->stdout_data)));
  if (answer.is_relative()) answer = folder / answer;
  std::error_code ec;
  fs::path canonical = fs::canonical(answer, ec);
  if (ec) return fail(os_error_text(ec));
  return std::optional<fs::path>(canonical);
}

Result<fs::path> standalone_lock_key(const fs::path& path) {
  auto found = nearest_existing_ancestor(path);
  if (!found) return fail(found.error());
  std::error_code ec;
  fs::path canonical = fs::canonical(found->first, ec);
  if (ec) return fail(os_error_text(ec));
  if (found->second.empty()) return canonical;
  return canonical / found->second;
}

Result<std::vector<fs::path>> repository_lock_keys(const fs::path& path) {
  auto top = git_rev_parse_path(path, "--show-toplevel");
  if (!top) return fail(top.error());
  if (!*top) {
    auto key = standalone_lock_key(path);
    if (!key) return fail(key.error());
    return std::vector<fs::path>{*key};
  }
  std::vector<fs::path> keys{**top};
  auto common = git_rev_parse_path(path, "--git-common-dir");
  if (!common) return fail(common.error());
  if (*common) keys.push_back(**common);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

std::shared_ptr<std::mutex> repository_mutex(const fs::path& key) {
  static std::mutex registry_mutex;
  static std::map<fs::path, std::weak_ptr<std::mutex>> registry;
  std::lock_guard guard(registry_mutex);
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  if (auto it = registry.find(key); it != registry.end()) {
    if (auto strong = it->second.lock()) return strong;
  }
  auto made = std::make_shared<std::mutex>();
  registry[key] = made;
  return made;
}

fs::path repository_locks_root() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / kLocksFolderName;
}

std::string lock_key_hash(const fs::path& key) {
  std::string text = text::from_utf8_lossy(key.native());
  std::replace(text.begin(), text.end(), '\\', '/');
  text = text::to_lower_js(text);
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return fmt::format("{:016x}", hash);
}

fs::path lock_folder_for_key(const fs::path& key) {
  return repository_locks_root() / (lock_key_hash(key) + ".lock");
}

void RepositoryLockGuard::release() {
  if (held_) {
    held_ = false;
    release_repository_lock(folder_);
  }
}

void release_repository_lock(const fs::path& folder) {
  ::unlink((folder / kOwnerFile).c_str());
  ::rmdir(folder.c_str());
}

Result<RepositoryLockGuard> acquire_repository_lock(const fs::path& key, LockDeadline deadline) {
  const fs::path root = repository_locks_root();
  const fs::path folder = root / (lock_key_hash(key) + ".lock");
  while (true) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return fail(os_error_text(ec));

    if (::mkdir(folder.c_str(), 0755) == 0) {
      // Created: the lock is ours from this moment; the owner file follows.
      if (auto wrote = write_owner(folder); !wrote) {
        release_repository_lock(folder);
        return fail(wrote.error());
      }
      return RepositoryLockGuard(folder);
    }
    if (errno != EEXIST) return fail(last_os_error());

    auto verdict = judge_lock_folder(folder);
    if (!verdict) return fail(verdict.error());
    if (*verdict == Verdict::Stale) {
      verdict = clear_stale_folder(root, folder);
      if (!verdict) return fail(verdict.error());
    }
    if (*verdict == Verdict::Gone) continue;  // claim it anew at once

    if (std::chrono::steady_clock::now() >= deadline) return fail("REPOSITORY_BUSY");
    std::this_thread::sleep_for(kLockPoll);
  }
}

void HeldLocks::release() {
  for (auto& folder : folders_) folder.release();
  for (auto& lock : locked_)
    if (lock.owns_lock()) lock.unlock();
  folders_.clear();
  locked_.clear();
  mutexes_.clear();
  keys_.clear();
}

namespace {

Status take_all(HeldLocks& held, const std::vector<fs::path>& keys,
                std::vector<std::shared_ptr<std::mutex>>& mutexes,
                std::vector<std::unique_lock<std::mutex>>& locked,
                std::vector<RepositoryLockGuard>& folders) {
  for (const auto& key : keys) mutexes.push_back(repository_mutex(key));
  for (auto& mutex : mutexes) locked.emplace_back(*mutex);
  // The deadline starts only now: waiting for this process's own threads
  // does not use up the time allowed for other processes.
  const LockDeadline deadline = std::chrono::steady_clock::now() + kLockWait;
  for (const auto& key : keys) {
    auto guard = acquire_repository_lock(key, deadline);
    if (!guard) {
      held.release();
      return fail(guard.error());
    }
    folders.push_back(std::move(*guard));
  }
  return ok();
}

}  // namespace

Result<HeldLocks> hold_repository_locks(const fs::path& path, MergeCheck check) {
  auto keys = repository_lock_keys(path);
  if (!keys) return fail(keys.error());
  HeldLocks held;
  held.keys_ = *keys;
  if (auto taken = take_all(held, *keys, held.mutexes_, held.locked_, held.folders_); !taken)
    return fail(taken.error());
  if (check == MergeCheck::RefuseDuringMerge) {
    auto merging = merge_in_progress(path);
    if (!merging) return fail(merging.error());
    if (*merging) return fail("MERGE_IN_PROGRESS");
  }
  return held;
}

Result<HeldLocks> hold_path_lock(const fs::path& path) {
  auto key = standalone_lock_key(path);
  if (!key) return fail(key.error());
  HeldLocks held;
  held.keys_ = {*key};
  if (auto taken = take_all(held, held.keys_, held.mutexes_, held.locked_, held.folders_); !taken)
    return fail(taken.error());
  return held;
}

}  // namespace qm::git_repository
