#pragma once
// The repository command bodies that belong to this module (the project's head
// snapshot, reading and writing the author identity), the command functions
// that run them inside the repository locks, and the failure log line that the
// logged repository commands write after their locks are given back.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "git_repository/git_runner.hpp"
#include "git_repository/snapshot.hpp"

namespace qm::git_repository {

struct GitAuthorIdentity {
  std::string name;
  std::string email;
  bool configuredLocally = false;
};

// {name, email, configuredLocally}
ordered_json to_json(const GitAuthorIdentity& identity);

// Locked bodies (the caller holds the repository locks of the path).
Result<GitTreeSnapshot> head_project_snapshot(const std::filesystem::path& projectPath);
Result<GitAuthorIdentity> read_author_identity(const std::filesystem::path& projectPath);
// Expects a name and e-mail already trimmed and not empty.
Result<GitAuthorIdentity> write_author_identity(const std::filesystem::path& projectPath,
                                                const std::string& name,
                                                const std::string& email);

// Command functions: lock, run the body, give the locks back.
Result<GitTreeSnapshot> git_head_project_snapshot(const std::string& projectPath);
Result<GitAuthorIdentity> git_get_author_identity(const std::string& projectPath);
// Trims both texts first; "INVALID_GIT_AUTHOR" (no lock, no git) when one is
// empty after trimming.
Result<GitAuthorIdentity> git_set_author_identity(const std::string& projectPath,
                                                  const std::string& name,
                                                  const std::string& email);

// "Quillmark Git <operation> failed: <why>" at error level under
// app_lib::git_commands when the outcome is an error or a result with success
// false (why: its stderr, else its stdout). The outcome is handed back as it came.
void log_git_failure(std::string_view operation, const std::string& error);
void log_git_failure(std::string_view operation, const GitCommandResult& result);
template <class T>
const Result<T>& log_git_failure(std::string_view operation, const Result<T>& outcome) {
  if (!outcome) {
    log_git_failure(operation, outcome.error());
  } else if constexpr (std::is_same_v<T, GitCommandResult>) {
    log_git_failure(operation, *outcome);
  }
  return outcome;
}

}  // namespace qm::git_repository
