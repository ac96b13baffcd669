#pragma once
// Starting a draft branch and saving it to origin.
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "git_repository/git_runner.hpp"

namespace qm::git_commands {

struct GitCreateDraftResult {
  bool success = true;
  std::string stdout_text;
  std::string stderr_text;
  std::string branch;
  std::string baseBranch;
};

ordered_json to_json(const GitCreateDraftResult& result);

// Bodies of git_create_draft and git_save_draft (the caller holds the locks).
Result<GitCreateDraftResult> create_draft_branch(const std::string& project_path, const std::string& branch);
Result<git_repository::GitCommandResult> save_draft_branch(const std::string& project_path,
                                                           const std::string& message);

}  // namespace qm::git_commands
