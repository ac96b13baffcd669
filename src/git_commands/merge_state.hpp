#pragma once
// The story merge's two state files in the git folder (the marker and the
// output journal): their records, strict readers, atomic writers, removal, and
// the decision whether a merge in progress is this program's own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "git_repository/repository.hpp"

namespace qm::git_commands {

struct CreatedMergeOutput {
  std::string relativePath;
  std::string sha256;
  bool operator==(const CreatedMergeOutput&) const = default;
};

struct MergeStateMarker {
  std::string expectedMain;
  std::string expectedDraft;
  std::string baseBranch;
  std::string draftBranch;
  std::string projectRelative;
  std::string expectedOrigin;
  std::string journalId;
  std::string journalSha256;
};

struct MergeOutputJournal {
  std::string id;
  std::string expectedMain;
  std::string expectedDraft;
  std::string projectRelative;
  std::vector<CreatedMergeOutput> createdOutputs;
};

struct OwnedMergeState {
  MergeStateMarker marker;
  MergeOutputJournal journal;
};

ordered_json to_json(const CreatedMergeOutput& output);
ordered_json to_json(const MergeStateMarker& marker);
ordered_json to_json(const MergeOutputJournal& journal);

// One JSON value with only JSON white space around it; nothing when it does
// not parse or an object names a key twice (which the JSON library alone
// would read as its last copy).
std::optional<json> parse_strict_json(std::string_view bytes);

// Readers: an object with exactly the record's keys (each once), or an array of
// its values in order. Nothing for anything else.
std::optional<MergeStateMarker> read_merge_state_marker(std::string_view bytes);
std::optional<MergeOutputJournal> read_merge_output_journal(std::string_view bytes);

Result<std::filesystem::path> merge_state_marker_path(const std::filesystem::path& root);
Result<std::filesystem::path> merge_output_journal_path(const std::filesystem::path& root);
Status write_merge_state_marker(const std::filesystem::path& root, const MergeStateMarker& marker);
// The bytes written (what journalSha256 covers).
Result<std::string> write_merge_output_journal(const std::filesystem::path& root,
                                               const MergeOutputJournal& journal);
// Marker first, then journal; a missing file is no error.
Status remove_merge_state_files(const std::filesystem::path& root);

// A component equal to ".git" ignoring letter case and trailing dots and blanks.
bool has_git_path_component(std::string_view path);
bool created_outputs_are_new(const std::vector<CreatedMergeOutput>& outputs,
                             const git_repository::RepositoryContext& context);
Status verify_merge_outputs(const std::filesystem::path& project_folder,
                            const std::vector<CreatedMergeOutput>& outputs);
bool outputs_outside_journal(const std::vector<CreatedMergeOutput>& outputs,
                             const std::vector<CreatedMergeOutput>& journal);

// Writes the saved private notes back into the project (untracked), when a
// copy exists.
Status restore_private_notes_copy(const git_repository::RepositoryContext& context);

// After a merge start whose git run died before MERGE_HEAD (the marker names
// HEAD still): puts the paths that git may have written back to HEAD.
Status undo_interrupted_merge_start(const git_repository::RepositoryContext& context);

// State files without MERGE_HEAD: an interrupted start undone, the saved
// notes put back, the files removed.
Status clean_stale_merge_state(const git_repository::RepositoryContext& context);

// Nothing without MERGE_HEAD (stale state cleaned); the owned state; or
// "FOREIGN_MERGE_IN_PROGRESS".
Result<std::optional<OwnedMergeState>> load_owned_merge_state(const git_repository::RepositoryContext& context);

// Writes a file of the git folder through a temporary sibling and a rename.
Status replace_git_folder_file(const std::filesystem::path& target, const std::string& bytes);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The writer's private notes, kept in the git folder while git's merge may
// overwrite or remove the ignored file; removed with the state files.
Result<std::filesystem::path> merge_private_notes_copy_path(const std::filesystem::path& root);

// "MERGE_IN_PROGRESS" in place of any error but "EXTERNAL_MERGE_CONFLICT"
// while MERGE_HEAD exists.
std::string map_error_during_merge(const std::filesystem::path& root, const std::string& error);

}  // namespace qm::git_commands
