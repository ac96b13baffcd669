#pragma once
// Is a merge under way anywhere in the repository that holds a path? Looks for
// MERGE_HEAD and the story merge's two state files in the common git folder
// and in the git folder of every linked worktree.
#include <filesystem>

#include "core/result.hpp"

namespace qm::git_repository {

inline constexpr const char* kMergeStateFile = "QUILLMark_MERGE_STATE";
inline constexpr const char* kMergeOutputJournalFile = "QUILLMark_MERGE_OUTPUT_JOURNAL";

// False for a path outside any repository. Errors are never read as "no merge".
Result<bool> merge_in_progress(const std::filesystem::path& path);
// One git folder: does any of the three names exist (links not followed)?
Result<bool> find_merge_state_entry(const std::filesystem::path& git_dir);

}  // namespace qm::git_repository
