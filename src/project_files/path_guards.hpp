#pragma once
// Confinement of project-relative paths to a project root. Every path the page
// hands to a project-folder command passes through resolve_project_path before
// anything on disk is touched.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_io.hpp"  // has_nul
#include "core/result.hpp"

namespace qm::project_files {

// Form test of a project-relative path, text only. Refuses empty paths,
// backslashes, colons, "//", NUL, any ".git" segment (any letter case, trailing
// dots and spaces ignored), a leading "/" or ".", and any "..".
// Error: "INVALID_PROJECT_FILE_PATH: <path>".
Status validate_project_relative_path(std::string_view relative);

// Validates, then walks the existing part of root/relative without following
// links: a link, or a component whose canonical form leaves the canonical
// root, is refused. Returns root joined with the relative path (not
// canonicalised); it may name something that does not exist yet.
Result<std::filesystem::path> resolve_project_path(const std::filesystem::path& root,
                                                   std::string_view relative);

// The two halves of resolve_project_path, for callers that resolve many paths
// under one root: the canonical root ("INVALID_PROJECT_ROOT: <root>: <error>"),
// then the walk of one relative path against it.
Result<std::filesystem::path> canonical_project_root(const std::filesystem::path& root);
Result<std::filesystem::path> resolve_project_path_in(const std::filesystem::path& root,
                                                      const std::filesystem::path& canonical_root,
                                                      std::string_view relative);

// "<prefix>/<relative>" with "\" in the prefix turned into "/"; the relative
// path alone for an empty prefix.
std::string join_project_relative(const std::filesystem::path& prefix, std::string_view relative);

// Plain-name components of a validated relative path ("." segments and a
// trailing "/" dropped).
std::vector<std::string> relative_components(std::string_view relative);

}  // namespace qm::project_files
