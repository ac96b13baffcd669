#pragma once
// The second git runner (network operations, whose failures are results) and
// the small git queries the draft commands share. Each query makes at most
// one git run; only start_no_commit_merge changes the repository.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "git_repository/git_runner.hpp"
#include "git_repository/repository.hpp"

namespace qm::git_commands {

inline constexpr std::string_view kDraftPrefix = "quillmark/";

using git_repository::GitCommandResult;
using git_repository::RepositoryContext;

// Like run_git, but every finished run is a result: a remote's refusal that
// happens to mention the developer tools is still git's answer. A network
// run: time-limited and ended with the program (run_git_network_raw).
Result<GitCommandResult> run_git_remote_command(const std::filesystem::path& folder,
                                                const std::vector<std::string>& args);

// True when the name begins with "quillmark/" (bytes, exact case).
bool is_draft_branch_name(std::string_view name);

// The checked-out draft branch, or "NOT_A_DRAFT".
Result<std::string> current_draft_branch(const std::filesystem::path& folder);
// "INVALID_BRANCH" unless `git check-ref-format --branch` accepts the name.
Status check_branch_name(const std::filesystem::path& folder, const std::string& name);
// Every local value of the key in git's order; empty when unset.
Result<std::vector<std::string>> read_git_config_all(const std::filesystem::path& folder,
                                                     const std::string& key);
// git's MERGE_HEAD file exists in the repository of `folder`.
Result<bool> merge_head_exists(const std::filesystem::path& folder);
Result<std::vector<std::string>> list_unmerged_paths(const std::filesystem::path& folder);
// An error (not false) when git complains, e.g. about an unknown commit.
Result<bool> is_ancestor(const std::filesystem::path& folder, const std::string& ancestor,
                         const std::string& descendant);
// The commit of refs/heads/<branch> on origin; nothing when origin lacks it.
Result<std::optional<std::string>> remote_branch_head(const std::filesystem::path& folder,
                                                      const std::string& branch);
// "REMOTE_NOT_EMPTY" when the remote at the URL lists any ref.
Status ensure_remote_empty(const std::filesystem::path& folder, const std::string& url);
// `git merge --no-commit --no-ff <commit>`, unjudged.
Result<GitCommandResult> start_no_commit_merge(const std::filesystem::path& folder,
                                               const std::string& commit);
// Does the project folder hold the same tree in both revisions?
Result<bool> project_trees_equal(const RepositoryContext& context, const std::string& first,
                                 const std::string& second);
// "UNTRACKED_COLLISION" for a switch stopped by untracked files in its way,
// else the run's error text.
std::string classify_switch_failure(const GitCommandResult& result);

}  // namespace qm::git_commands
