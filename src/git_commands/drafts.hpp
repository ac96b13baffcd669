#pragma once
// Starting a draft branch and saving it to origin.
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "git_repository/git_runner.hpp"
#include "git_repository/repository.hpp"

namespace qm::git_commands {

struct GitCreateDraftResult {
  bool success = true;
  std::string stdout_text;
  std::string stderr_text;
  std::string branch;
  std::string baseBranch;
};

ordered_json to_json(const GitCreateDraftResult& result);

// The upload that ends a draft save.
struct DraftPush {
  git_repository::RepositoryContext context;
  std::string draft;
  std::vector<std::string> args;  // git's push arguments
};

// Body of git_create_draft (the caller holds the locks).
Result<GitCreateDraftResult> create_draft_branch(const std::string& project_path, const std::string& branch);
// git_save_draft in two parts. The checks and the commit run under the
// repository locks; the push needs none of them (git locks the refs it
// reads and writes), so a stalled remote never keeps a file save waiting.
Result<DraftPush> commit_draft_for_save(const std::string& project_path, const std::string& message);
Result<git_repository::GitCommandResult> push_saved_draft(const DraftPush& push);
// Both parts in one call.
Result<git_repository::GitCommandResult> save_draft_branch(const std::string& project_path,
                                                           const std::string& message);

}  // namespace qm::git_commands
