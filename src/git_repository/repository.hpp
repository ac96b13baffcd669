#pragma once
// Questions every repository command asks the same way: which work tree holds
// the project folder, the working state, the project's pathspec, the author
// identity, origin's default branch, and the commit of the project folder alone.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "git_repository/git_runner.hpp"

namespace qm::git_repository {

struct RepositoryContext {
  std::filesystem::path root;             // canonical work-tree top
  std::filesystem::path projectDir;       // canonical project folder
  std::filesystem::path projectRelative;  // projectDir below root; empty at the top
};

// One entry of `git status --porcelain=v1 -z`, in git's order.
struct PorcelainEntry {
  std::string code;  // two status letters, "??" for untracked
  std::string path;  // relative to the work-tree top, "/" separators
  std::optional<std::string> origPath;  // renames and copies only
  bool inProject = false;
  std::optional<bool> origInProject;  // present exactly when origPath is
};

// Nothing when the folder is not inside a git work tree.
Result<std::optional<RepositoryContext>> resolve_repository_context(
    const std::filesystem::path& folder);
// The same, with "NOT_A_REPO" when the folder is not inside a work tree.
Result<RepositoryContext> require_repository_context(const std::filesystem::path& folder);

Result<std::vector<PorcelainEntry>> read_porcelain_status(const RepositoryContext& context);
// Splits the NUL-separated porcelain output (the parsing half of the above).
std::vector<PorcelainEntry> parse_porcelain_status(std::string_view output,
                                                   std::string_view project_prefix);
// True when `path` is the prefix itself or lies below it ("/" boundary);
// always true for an empty prefix.
bool path_in_project(std::string_view path, std::string_view project_prefix);

// ":(top)" at the top, else ":(top,literal)<prefix>".
std::string project_pathspec(const RepositoryContext& context);
// The path's text (unrepresentable characters become U+FFFD), "\" turned into "/".
std::string path_to_slash_text(const std::filesystem::path& path);

// "GIT_AUTHOR_REQUIRED" unless user.name and user.email are set (not blank) in
// the repository's own configuration.
Status require_author_identity(const RepositoryContext& context);
// The branch origin/HEAD points at, without "origin/"; nothing when unknown.
Result<std::optional<std::string>> origin_default_branch(const RepositoryContext& context);
// Asks the remote first (`git remote set-head origin -a`); "NO_DEFAULT_BRANCH".
Result<std::string> refresh_origin_default_branch(const RepositoryContext& context);
// Takes the editors' tool-server files (which hold each writer's own paths)
// out of the index, so that once the project's .gitignore lists them the next
// commit untracks them; the files stay on disk. Only where the project is the
// repository's top: a project-scoped commit of a subfolder would add them
// back. Errors are a git start failure or git's own complaint.
Status untrack_editor_registration(const RepositoryContext& context);
// The writer's private notes file of the project folder as the repository
// tracks it (its path from the work-tree top, in git's spelling), or none.
// They are never meant to be committed; a repository can track them when
// someone forced them in.
Result<std::optional<std::string>> tracked_private_notes(const RepositoryContext& context);

// Takes the private notes file out of the index (after an "add -A"), so no
// commit holds it; a tracked one is untracked, the copy on disk stays.
Status unstage_private_notes(const RepositoryContext& context);

// Stages and commits the project folder only; "OUTSIDE_CHANGES" when a tracked
// change outside it would be swept along. The private notes file is never
// staged, and a tracked one is untracked by this commit.
Result<GitCommandResult> commit_project_scope(const RepositoryContext& context,
                                              const std::string& message);

// Entries that block a commit: not untracked, and outside the project or
// renamed/copied from outside it. Same order as given.
std::vector<PorcelainEntry> collect_blocking_changes(const std::vector<PorcelainEntry>& entries);
// An entry ".git" exists in the folder (links followed).
bool has_git_dir(const std::filesystem::path& folder);
// stderr, else stdout, else "GIT_COMMAND_FAILED".
std::string git_command_error(const GitCommandResult& result);
Status require_git_success(const GitCommandResult& result);
// `git config <scope> --get <key>`: the value when git succeeded and it is not
// blank (trailing line breaks removed, nothing else trimmed); nothing otherwise.
Result<std::optional<std::string>> read_git_config_scoped(const std::filesystem::path& folder,
                                                          std::string_view scope,
                                                          std::string_view key);
// `git config --get <key>`: the effective value from every level.
Result<std::optional<std::string>> read_git_config(const std::filesystem::path& folder,
                                                   std::string_view key);

}  // namespace qm::git_repository
