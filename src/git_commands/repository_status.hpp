#pragma once
// Where the project folder stands in its repository: the body of git_status.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "git_repository/repository.hpp"

namespace qm::git_commands {

struct GitStatusEntry {
  std::string path;
  std::string status;  // untracked, renamed, deleted, added, modified, changed
};

struct GitStatus {
  bool isRepo = false;
  std::optional<std::string> repoRoot;
  std::optional<std::string> projectRelativePath;
  std::optional<std::string> branch;
  std::optional<std::string> upstream;
  std::optional<std::string> remoteUrl;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  std::vector<GitStatusEntry> entries;         // inside the project, project-relative
  std::vector<GitStatusEntry> outsideChanges;  // elsewhere, repository-relative
  std::optional<std::string> baseBranch;
  bool mergeInProgress = false;
  // The repository tracks the writer's private notes file (someone forced it
  // in); the next commit of the app untracks it.
  bool privateNotesTracked = false;
};

ordered_json to_json(const GitStatusEntry& entry);
ordered_json to_json(const GitStatus& status);

std::string porcelain_status_word(std::string_view code);
std::string project_relative_entry_path(const git_repository::RepositoryContext& context,
                                        const std::string& path);
// Reads a "rev-list --left-right --count" output; 0 and 0 when it is not two numbers.
std::pair<std::uint32_t, std::uint32_t> parse_ahead_behind(std::string_view output);

// Body of git_status (the caller holds the repository locks).
Result<GitStatus> read_git_status(const std::string& project_path);

}  // namespace qm::git_commands
