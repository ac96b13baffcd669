#include "git_repository/locks.hpp"

namespace qm::git_repository {

// Interim: locking is being written; the wrappers run the body unlocked.
void RepositoryLockGuard::release() { held_ = false; }
void HeldLocks::release() {}
Result<HeldLocks> hold_repository_locks(const std::filesystem::path&, MergeCheck) {
  return HeldLocks{};
}
Result<HeldLocks> hold_path_lock(const std::filesystem::path&) { return HeldLocks{}; }

}  // namespace qm::git_repository
