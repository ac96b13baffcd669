#pragma once
// Which repositories git may run in with their own programs.
//
// A repository's local configuration and hooks can make git start programs:
// a file monitor on every status, hooks on commit and push, an SSH command on
// fetch, clean/smudge filters and diff converters on checkout and diff, a
// credential helper, and so on. A project folder made by someone else must
// not run those as the writer just because the app ran `git status` in it.
//
// Before any git run, the runner asks `check_repository_trust`: it finds the
// repository git would use for the folder (the same discovery git does, but
// by reading files only), reads its local configuration files (following
// includes by reading them) and lists its executable hooks. Nothing is
// executed, git included, so the check itself can never trigger what it looks
// for. When something there names a program and the writer has not trusted the
// repository, every git call refuses with
// "REPOSITORY_NOT_TRUSTED: <names> in <repository>". The writer's global and
// system configuration are theirs and are not looked at.
//
// Trust is kept per repository (its shared git folder, so linked work trees
// share it) in the program's own data folder, never in the project.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qm::git_repository {

// One thing that would make git start a program: a configuration key
// ("core.fsmonitor", spelled as in the file, value as written) or a hook ("hook pre-push", value the
// hook's path), or a configuration file that could not be read ("config").
struct TrustFinding {
  std::string name;
  std::string value;
};

struct RepositoryTrustReport {
  std::filesystem::path repository;  // work-tree top, or the git folder of a bare repository
  std::filesystem::path key;         // canonical shared git folder: what trust is kept under
  std::vector<TrustFinding> findings;
  bool trusted = false;
};

// The repository git would use when started in `folder` and what in it names
// a program. None when the folder is not inside a repository (or does not
// exist). Reads files only.
std::optional<RepositoryTrustReport> inspect_repository(const std::filesystem::path& folder);

// ok when git may run in `folder`: no repository, nothing in it names a
// program, or the writer trusted it. Otherwise
// "REPOSITORY_NOT_TRUSTED: <finding names, comma separated> in <repository>".
Status check_repository_trust(const std::filesystem::path& folder);

// Keeps the trust of the repository that holds `folder`. Error "NOT_A_REPO"
// when there is none; the system error text when the list cannot be written.
Result<RepositoryTrustReport> trust_repository(const std::filesystem::path& folder);

// The trusted repositories (their keys), in the order they were trusted.
std::vector<std::string> trusted_repositories();

// Withdraws the trust kept under `key` (as `trusted_repositories` lists it).
// Withdrawing one that is not kept is not an error.
Status withdraw_repository_trust(const std::string& key);

// Parses one git configuration file's text into "section[.subsection].name"
// keys (section and name lower-cased) with their values; a key written
// without "=" has no value. Error: the text is not a configuration git reads.
struct ConfigEntry {
  std::string key;      // as git names it: "core.hookspath"
  std::string written;  // as the file spells it: "core.hooksPath"
  std::optional<std::string> value;
};
Result<std::vector<ConfigEntry>> parse_git_config(std::string_view text);

}  // namespace qm::git_repository
