#pragma once
// The plain repository and remote commands: publish, clone, init, fetch,
// push, pull, commit, connect and disconnect origin, and the two guards that
// keep remote-changing commands away from drafts and merges.
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "git_repository/git_runner.hpp"
#include "git_repository/repository.hpp"

namespace qm::git_commands {

struct GitPublishResult {
  bool success = false;
  std::string stdout_text;
  std::string stderr_text;
  std::string repoRoot;
  std::string branch;
  std::string remoteUrl;
};

struct GitCloneResult {
  bool success = false;
  std::string path;
  std::string stdout_text;
  std::string stderr_text;
};

ordered_json to_json(const GitPublishResult& result);
ordered_json to_json(const GitCloneResult& result);

// "DRAFT_REMOTE_LOCKED" while a draft is checked out or a merge is under way.
Status ensure_remote_unlocked(const std::string& project_path);
// Nothing off a draft; on a draft, its origin fingerprint when the binding holds.
Result<std::optional<std::string>> check_current_draft_origin(const git_repository::RepositoryContext& context);
// "INVALID_FOLDER_NAME" unless the trimmed name is one portable folder name.
Result<std::string> check_clone_folder_name(const std::string& folder_name);

// Command bodies (the caller holds the locks).
Result<GitPublishResult> publish_project(const std::string& project_path, const std::string& url,
                                         const std::string& message);
Result<GitCloneResult> clone_repository(const std::string& url, const std::string& parent_dir,
                                        const std::string& folder_name);
Result<git_repository::GitCommandResult> init_repository(const std::string& project_path);
Result<git_repository::GitCommandResult> fetch_origin(const std::string& project_path);
// fetch_origin in two parts: the checks under the repository locks, which
// answer the root to fetch in; then the fetch, which needs none of them (it
// moves only origin's remote-tracking refs, which git locks itself).
Result<std::filesystem::path> check_fetch_origin(const std::string& project_path);
Result<git_repository::GitCommandResult> fetch_origin_in(const std::filesystem::path& root);
Result<git_repository::GitCommandResult> push_current_branch(const std::string& project_path);
Result<git_repository::GitCommandResult> pull_fast_forward(const std::string& project_path);
Result<git_repository::GitCommandResult> commit_project_changes(const std::string& project_path,
                                                                const std::string& message);
Result<git_repository::GitCommandResult> connect_origin(const std::string& project_path, const std::string& url);
Result<git_repository::GitCommandResult> disconnect_origin(const std::string& project_path);

}  // namespace qm::git_commands
