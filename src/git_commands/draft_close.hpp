#pragma once
// Ending a draft once its work reached the base branch on origin: the check
// (history, identical project tree, and the session a semantic proof names)
// and the close, which deletes the draft locally and, if asked, on origin.
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "git_commands/merge_session.hpp"
#include "git_repository/git_runner.hpp"
#include "git_repository/repository.hpp"

namespace qm::git_commands {

struct GitDraftCloseCheck {
  bool normalMerge = false;            // the draft tip is an ancestor of origin/<base>
  bool exactProjectTreeMatch = false;  // no difference in the project folder
  GitMergeSession session;
};

ordered_json to_json(const GitDraftCloseCheck& check);

// The session the page compared when it found the draft contained.
struct DraftSemanticProof {
  std::string baseCommit;
  std::string mainCommit;
  std::string draftCommit;
  std::string baseBranch;
  std::string draftBranch;
};

// The check for the draft HEAD names; fetches origin first.
Result<GitDraftCloseCheck> evaluate_draft_inclusion(const git_repository::RepositoryContext& context);

// Whether any worktree of the repository has the draft checked out.
Result<bool> draft_checked_out_elsewhere(const std::filesystem::path& root, const std::string& draft);
// Puts a deleted branch ref back at `commit`, only if the ref does not exist now.
Status restore_branch_ref(const std::filesystem::path& root, const std::string& ref, const std::string& commit);

// Bodies of git_check_draft_close and git_close_draft (the caller holds the locks).
Result<GitDraftCloseCheck> check_draft_inclusion(const std::string& project_path);
Result<git_repository::GitCommandResult> close_draft_branch(const std::string& project_path, bool allow_discard,
                                                            bool delete_remote,
                                                            const std::optional<DraftSemanticProof>& proof);

}  // namespace qm::git_commands
