#pragma once
// Applying the writer's story merge (check the decisions, record the merge,
// let git start it, write the resolved files, commit, push the draft) and
// giving it up again.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/project_file.hpp"
#include "core/result.hpp"
#include "git_commands/merge_session.hpp"
#include "git_repository/git_runner.hpp"

namespace qm::git_commands {

struct ResolvedFile {
  std::string relativePath;
  std::string contents;
};

enum class BlobSide { Main, Draft };

struct BlobResolution {
  std::string relativePath;
  BlobSide side = BlobSide::Main;
};

struct CheckedResolutions {
  std::vector<ProjectFile> files;
  std::set<std::string> resolutionPaths;
};

Result<CheckedResolutions> check_merge_resolutions(const git_repository::RepositoryContext& context,
                                                   const GitMergeSession& session,
                                                   const std::vector<ResolvedFile>& files,
                                                   const std::vector<std::string>& deleted_paths,
                                                   const std::vector<BlobResolution>& blob_resolutions);
Result<std::vector<CreatedMergeOutput>> collect_created_merge_outputs(
    const git_repository::RepositoryContext& context, const GitMergeSession& session,
    const std::vector<ResolvedFile>& files, const std::vector<BlobResolution>& blob_resolutions);
// The object id at stage 2 or 3 of an unmerged project path, if any.
Result<std::optional<std::string>> read_unmerged_stage_blob(const git_repository::RepositoryContext& context,
                                                            const std::string& relative_path, int stage);

// Bodies of git_apply_merge and git_abort_merge (the caller holds the locks).
Result<git_repository::GitCommandResult> apply_draft_merge(const std::string& project_path,
                                                           const std::string& expected_main,
                                                           const std::string& expected_draft,
                                                           const std::vector<ResolvedFile>& files,
                                                           const std::vector<std::string>& deleted_paths,
                                                           const std::vector<BlobResolution>& blob_resolutions);
Result<git_repository::GitCommandResult> abort_draft_merge(const std::string& project_path);

}  // namespace qm::git_commands
