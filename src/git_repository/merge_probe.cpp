#include "git_repository/merge_probe.hpp"

namespace qm::git_repository {

Result<bool> merge_in_progress(const std::filesystem::path&) { return false; }
Result<bool> find_merge_state_entry(const std::filesystem::path&) { return false; }

}  // namespace qm::git_repository
