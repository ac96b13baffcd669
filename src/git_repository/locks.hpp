#pragma once
// Repository locks: keeps two operations on one repository (or one folder that
// is not yet a repository) from overlapping, across threads of this process and
// across running instances of the program.
//
// Two layers, always taken in the same order: an in-process mutex per lock key
// (the registry here), then the key's lock folder (lock_folders.hpp). The keys
// come from lock_keys.hpp.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "git_repository/lock_folders.hpp"
#include "git_repository/lock_keys.hpp"

namespace qm::git_repository {

// The process-wide mutex of a key; it lives while some caller holds it.
std::shared_ptr<std::mutex> repository_mutex(const std::filesystem::path& key);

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
  friend Result<HeldLocks> hold_lock_keys(std::vector<std::filesystem::path> keys);
  std::vector<std::filesystem::path> keys_;
  std::vector<std::shared_ptr<std::mutex>> mutexes_;
  std::vector<std::unique_lock<std::mutex>> locked_;
  std::vector<RepositoryLockGuard> folders_;
};

// Takes the mutex, then the lock folder, of every key, in key order; on a
// failure gives back what it took.
Result<HeldLocks> hold_lock_keys(std::vector<std::filesystem::path> keys);
// Takes every lock of the repository holding `path` (see with_repository_locks).
Result<HeldLocks> hold_repository_locks(const std::filesystem::path& path);
// Takes the one standalone lock of `path` (see with_path_lock). Runs no git.
Result<HeldLocks> hold_path_lock(const std::filesystem::path& path);

// Runs `body()` (returning Result<T> or Status) with every lock of the
// repository holding `path` held, and returns its result unchanged; a locking
// failure is returned instead and the body does not run.
template <class Body>
auto with_repository_locks(const std::filesystem::path& path, Body&& body) -> std::invoke_result_t<Body&> {
  auto held = hold_repository_locks(path);
  if (!held) return std::unexpected(std::move(held.error()));
  return std::invoke(body);
}

// The same for a path that is not (yet) a repository: one standalone key, no
// git (clone targets, folders initialised or published).
template <class Body>
auto with_path_lock(const std::filesystem::path& path, Body&& body) -> std::invoke_result_t<Body&> {
  auto held = hold_path_lock(path);
  if (!held) return std::unexpected(std::move(held.error()));
  return std::invoke(body);
}

}  // namespace qm::git_repository
