#pragma once
// Lock folders: the cross-process half of the repository locks. One folder
// per key, <root>/<hash>.lock, created by whoever takes the lock and holding
// an `owner` file with its pid. A folder left behind by a dead holder is
// judged stale and cleared by the next process that wants it.
//
// The root belongs to one user: in $XDG_RUNTIME_DIR when the session has
// one, else a folder in the temporary folder whose name carries the user id.
// It is made 0700, and one that is a link, not a folder, or owned by someone
// else is refused: in a folder shared by every user, another user could
// hold every lock, or take away the right to clear a stale one.
#include <chrono>
#include <filesystem>
#include <utility>

#include "core/result.hpp"

namespace qm::git_repository {

using LockDeadline = std::chrono::steady_clock::time_point;
inline constexpr std::chrono::milliseconds kLockWait{5000};
inline constexpr std::chrono::milliseconds kLockPoll{25};

// $XDG_RUNTIME_DIR/quillmark-repository-locks when that variable holds an
// absolute path, else <tmp>/quillmark-repository-locks-<uid>.
std::filesystem::path repository_locks_root();
// Creates the root (and missing parents) when absent; "LOCKS_FOLDER_UNSAFE:
// <root>: <why>" for a root that is a link, not a folder, or another user's.
Status prepare_repository_locks_root(const std::filesystem::path& root);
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

}  // namespace qm::git_repository
