#pragma once
// The three sides of a draft update (merge base, main, draft) as project
// snapshots, and the files the writer must pick a side for.
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "git_commands/merge_state.hpp"
#include "git_repository/snapshot.hpp"

namespace qm::git_commands {

struct GitBlobConflict {
  std::string relativePath;
  std::optional<std::string> baseBlob;
  std::optional<std::string> mainBlob;
  std::optional<std::string> draftBlob;
};

struct GitMergeSession {
  git_repository::GitTreeSnapshot base;
  git_repository::GitTreeSnapshot main;
  git_repository::GitTreeSnapshot draft;
  std::string baseBranch;
  std::string draftBranch;
  std::vector<GitBlobConflict> blobConflicts;
  // Not part of the reply: the owned merge this session resumes, if any.
  std::optional<OwnedMergeState> owned;
};

ordered_json to_json(const GitBlobConflict& conflict);
ordered_json to_json(const GitMergeSession& session);

bool is_blob_conflict(const std::string& path, const git_repository::GitTreeSnapshot& base,
                      const git_repository::GitTreeSnapshot& main, const git_repository::GitTreeSnapshot& draft);
const GitBlobConflict* find_blob_conflict(const std::vector<GitBlobConflict>& conflicts, const std::string& path);

Result<GitMergeSession> build_merge_session(const git_repository::RepositoryContext& context);
// Body of git_prepare_merge.
Result<GitMergeSession> prepare_draft_merge(const std::string& project_path);

}  // namespace qm::git_commands
