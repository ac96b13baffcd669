#pragma once
// Repository locks: keeps two operations on one repository (or one folder that
// is not yet a repository) from overlapping, across threads of this process and
// across running instances of the program.
//
// Two layers, always taken in the same order: an in-process mutex per lock key,
// then a lock folder per key in <tmp>/quillmark-repository-locks, named by the
// FNV-1a 64 hash of the lower-cased key text and holding an `owner` file with
// the holder's pid. A folder left behind by a dead holder is cleared by the
// next process that wants it. Keys come from git's view of a folder (work-tree
// top and common git folder), so every path of one repository and every linked
// worktree of it meet at a common key.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace qm::git_repository {

using LockDeadline = std::chrono::steady_clock::time_point;
inline constexpr std::chrono::milliseconds kLockWait{5000};
inline constexpr std::chrono::milliseconds kLockPoll{25};

// `git rev-parse <flag>` ("--show-toplevel" or "--git-common-dir") run in the
// nearest existing ancestor of `path`: nothing when git says no (not a work
// tree), else the canonical absolute answer. "INVALID_PATH" when no ancestor
// exists or the path holds a NUL byte; "GIT_NOT_FOUND: <message>" when git
// cannot be started.
Result<std::optional<std::filesystem::path>> git_rev_parse_path(const std::filesystem::path& path,
                                                                std::string_view flag);
// Sorted, de-duplicated keys of the repository holding `path` (work-tree top
// and common git folder), or the standalone key outside any repository.
Result<std::vector<std::filesystem::path>> repository_lock_keys(const std::filesystem::path& path);
// The canonical nearest existing ancestor joined with the rest of the path as
// given. "INVALID_PATH" for an empty path, one with a NUL byte, or one with no
// existing ancestor.
Result<std::filesystem::path> standalone_lock_key(const std::filesystem::path& path);

// The process-wide mutex of a key; it lives while some caller holds it.
std::shared_ptr<std::mutex> repository_mutex(const std::filesystem::path& key);

// <tmp>/quillmark-repository-locks
std::filesystem::path repository_locks_root();
// 16 lower-case hex digits of FNV-1a 64 over the key text ("\" → "/",
// Unicode lower-case).
std::string lock_key_hash(const std::filesystem::path& key);
// <root>/<hash>.lock
std::filesystem::path lock_folder_for_key(const std::filesystem::path& key);

// Proof of one held lock folder; releases it when it ends.
class RepositoryLockGuard {
 public:
  explicit RepositoryLockGuard(std::filesystem::path folder) : folder_(std::move(folder)) {}
  RepositoryLockGuard(RepositoryLockGuard&& other) noexcept
      : folder_(std::move(other.folder_)), held_(std::exchange(other.held_, false)) {}
  RepositoryLockGuard& operator=(RepositoryLockGuard&&) = delete;
  RepositoryLockGuard(const RepositoryLockGuard&) = delete;
  RepositoryLockGuard& operator=(const RepositoryLockGuard&) = delete;
  ~RepositoryLockGuard() { release(); }

  const std::filesystem::path& folder() const { return folder_; }
  void release();

 private:
  std::filesystem::path folder_;
  bool held_ = true;
};

// Claims the key's lock folder, waiting (25 ms polls) while a live process or a
// young owner-less folder holds it; "REPOSITORY_BUSY" once the deadline passed.
// The first attempt is always made, even past the deadline.
Result<RepositoryLockGuard> acquire_repository_lock(const std::filesystem::path& key,
                                                    LockDeadline deadline);
// Removes `owner` and the folder; never fails.
void release_repository_lock(const std::filesystem::path& folder);

enum class MergeCheck {
  None,               // repository commands: bodies ask the merge probe themselves
  RefuseDuringMerge,  // project-file writes: "MERGE_IN_PROGRESS" while a merge is under way
};

// Every mutex and lock folder of one wrapper call. Ending it gives the lock
// folders back in key order, then the mutexes in key order.
class HeldLocks {
 public:
  HeldLocks() = default;
  HeldLocks(HeldLocks&&) noexcept = default;
  HeldLocks& operator=(HeldLocks&&) = delete;
  HeldLocks(const HeldLocks&) = delete;
  HeldLocks& operator=(const HeldLocks&) = delete;
  ~HeldLocks() { release(); }
  void release();

  const std::vector<std::filesystem::path>& keys() const { return keys_; }

 private:
  friend Result<HeldLocks> hold_repository_locks(const std::filesystem::path&, MergeCheck);
  friend Result<HeldLocks> hold_path_lock(const std::filesystem::path&);
  std::vector<std::filesystem::path> keys_;
  std::vector<std::shared_ptr<std::mutex>> mutexes_;
  std::vector<std::unique_lock<std::mutex>> locked_;
  std::vector<RepositoryLockGuard> folders_;
};

// Takes every lock of the repository holding `path` (see with_repository_locks).
Result<HeldLocks> hold_repository_locks(const std::filesystem::path& path,
                                        MergeCheck check = MergeCheck::None);
// Takes the one standalone lock of `path` (see with_path_lock). Runs no git.
Result<HeldLocks> hold_path_lock(const std::filesystem::path& path);

// Runs `body()` (returning Result<T> or Status) with every lock of the
// repository holding `path` held, and returns its result unchanged; a locking
// failure is returned instead and the body does not run. With
// MergeCheck::RefuseDuringMerge the merge probe runs after the locks are held.
template <class Body>
auto with_repository_locks(const std::filesystem::path& path, Body&& body,
                           MergeCheck check = MergeCheck::None) -> std::invoke_result_t<Body&> {
  auto held = hold_repository_locks(path, check);
  if (!held) return std::unexpected(std::move(held.error()));
  return std::invoke(body);
}

// The same for a path that is not (yet) a repository: one standalone key, no
// git, no merge check (clone targets, folders initialised or published).
template <class Body>
auto with_path_lock(const std::filesystem::path& path, Body&& body) -> std::invoke_result_t<Body&> {
  auto held = hold_path_lock(path);
  if (!held) return std::unexpected(std::move(held.error()));
  return std::invoke(body);
}

}  // namespace qm::git_repository
