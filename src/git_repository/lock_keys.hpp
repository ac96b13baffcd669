#pragma once
// Lock keys: which locks an operation on a path takes. Keys come from git's
// view of a folder (work-tree top and common git folder), so every path of
// one repository and every linked worktree of it meet at a common key; a
// path outside any repository has one standalone key of its own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qm::git_repository {

// `git rev-parse <flag>` ("--show-toplevel" or "--git-common-dir") run in the
// nearest existing ancestor of `path`: nothing when git says no (not a work
// tree), else the canonical absolute answer. "INVALID_PATH" when no ancestor
// exists or the path holds a NUL byte; "GIT_NOT_FOUND: <message>" when git
// cannot be started.
Result<std::optional<std::filesystem::path>> git_rev_parse_path(const std::filesystem::path& path,
                                                                std::string_view flag);
// Sorted, de-duplicated keys of the repository holding `path` (work-tree top
// and common git folder), or the standalone key outside any repository.
Result<std::vector<std::filesystem::path>> repository_lock_keys(const std::filesystem::path& path);
// The canonical nearest existing ancestor joined with the rest of the path as
// given. "INVALID_PATH" for an empty path, one with a NUL byte, or one with no
// existing ancestor.
Result<std::filesystem::path> standalone_lock_key(const std::filesystem::path& path);

// 16 lower-case hex digits of FNV-1a 64 over the key text ("\" → "/",
// Unicode lower-case): the name of the key's lock folder.
std::string lock_key_hash(const std::filesystem::path& key);

}  // namespace qm::git_repository
