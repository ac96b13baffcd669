#pragma once
// What binds a draft branch to its base branch and to the origin it was
// created against (two keys of the repository's local configuration), and the
// origin configuration that publishing changes and puts back.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "git_repository/repository.hpp"

namespace qm::git_commands {

std::string draft_base_key(const std::string& draft);    // branch.<draft>.quillmarkBase
std::string draft_origin_key(const std::string& draft);  // branch.<draft>.quillmarkOrigin

Status record_draft_base(const std::filesystem::path& folder, const std::string& draft,
                         const std::string& base);
// The recorded base; without one, origin's default branch, which is then recorded.
Result<std::string> draft_base_branch(const git_repository::RepositoryContext& context,
                                      const std::string& draft);
Status record_draft_origin(const std::filesystem::path& folder, const std::string& draft,
                           const std::string& fingerprint);
// The current origin fingerprint when it equals the recorded one.
Result<std::string> verify_draft_origin(const git_repository::RepositoryContext& context,
                                        const std::string& draft);

struct SavedOriginConfig {
  bool originExisted = false;
  std::vector<std::string> urls;
  std::vector<std::string> pushUrls;
};

// Replaces every local value of the key by `values`, in order.
Status restore_git_config_values(const std::filesystem::path& folder, const std::string& key,
                                 const std::vector<std::string>& values);
Result<SavedOriginConfig> save_origin_config(const std::filesystem::path& folder);
// Leaves origin with exactly one fetch URL and one push URL: `url`.
Status add_origin_remote(const std::filesystem::path& folder, const std::string& url,
                         bool origin_existed);
Status rollback_origin(const std::filesystem::path& folder, const SavedOriginConfig& saved);

}  // namespace qm::git_commands
