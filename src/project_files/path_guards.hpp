#pragma once
// Confinement of project-relative paths to a project root. Every path the page
// hands to a project-folder command passes through resolve_project_path before
// anything on disk is touched.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// "<prefix>/<relative>" with "\" in the prefix turned into "/"; the relative
// path alone for an empty prefix.
std::string join_project_relative(const std::filesystem::path& prefix, std::string_view relative);

// Plain-name components of a validated relative path ("." segments and a
// trailing "/" dropped).
std::vector<std::string> relative_components(std::string_view relative);

}  // namespace qm::project_files
