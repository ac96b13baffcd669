/*
 * Pairs a mutex per key inside this process with a lock folder per key across processes.
 * hold_lock_keys first takes every key's mutex, then claims every key's folder against one shared
 * deadline; HeldLocks::release undoes both.
 */
#include "git_repository/locks.hpp"

#include <map>

namespace qm::git_repository {
namespace fs = std::filesystem;

std::shared_ptr<std::mutex> repository_mutex(const fs::path& key) {
  static std::mutex registry_mutex;
  static std::map<fs::path, std::weak_ptr<std::mutex>> registry;
  std::lock_guard guard(registry_mutex);
  // Expired entries are dropped on each call, so the map holds only keys some caller still holds.
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  if (auto it = registry.find(key); it != registry.end()) {
    if (auto strong = it->second.lock()) return strong;
  }
  auto made = std::make_shared<std::mutex>();
  registry[key] = made;
  return made;
}

void HeldLocks::release() {
  // Folders go before mutexes, so a thread of this process woken by a mutex finds the folder
  // already removed.
  for (auto& folder : folders_) folder.release();
  for (auto& lock : locked_)
    if (lock.owns_lock()) lock.unlock();
  folders_.clear();
  locked_.clear();
  mutexes_.clear();
  keys_.clear();
}

Result<HeldLocks> hold_lock_keys(std::vector<fs::path> keys) {
  HeldLocks held;
  held.keys_ = std::move(keys);
  for (const auto& key : held.keys_) held.mutexes_.push_back(repository_mutex(key));
  for (auto& mutex : held.mutexes_) held.locked_.emplace_back(*mutex);
  // The deadline starts only now: waiting for this process's own threads
  // does not use up the time allowed for other processes.
  const LockDeadline deadline = std::chrono::steady_clock::now() + kLockWait;
  for (const auto& key : held.keys_) {
    auto guard = acquire_repository_lock(key, deadline);
    if (!guard) {
      // On failure, folders already claimed and every mutex are given back before the error
      // returns.
      held.release();
      return fail(guard.error());
    }
    held.folders_.push_back(std::move(*guard));
  }
  return held;
}

Result<HeldLocks> hold_repository_locks(const fs::path& path) {
  auto keys = repository_lock_keys(path);
  if (!keys) return fail(keys.error());
  return hold_lock_keys(std::move(*keys));
}

Result<HeldLocks> hold_path_lock(const fs::path& path) {
  auto key = standalone_lock_key(path);
  if (!key) return fail(key.error());
  return hold_lock_keys({std::move(*key)});
}

}  // namespace qm::git_repository
