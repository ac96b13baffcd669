/*
 * Checks and resolves relative paths that name files inside a project folder.
 * validate_project_relative_path rejects text with separators or segments that could leave the
 * folder or reach a repository folder. relative_components splits an accepted path into plain
 * names, which resolve_project_path_in walks from the root with lstat, refusing any existing link
 * on the way. resolve_project_path does validation, root canonicalisation and resolution for one
 * path; code handling many paths canonicalises once and calls resolve_project_path_in directly.
 */
#include "project_files/path_guards.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/error.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace qm::project_files {
namespace {

std::string invalid_path(std::string_view relative) {
  return fmt::format("INVALID_PROJECT_FILE_PATH: {}", relative);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Folding is ASCII only, so ".GIT" matches but letters outside ASCII are compared byte for
    // byte.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// ".git" once trailing dots and spaces are gone (what Windows does to names).
bool is_repository_segment(std::string_view segment) {
  // For example ".git. " and ".GIT.." both reduce to a match and are rejected.
  while (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) {
    segment.remove_suffix(1);
  }
  return ascii_iequals(segment, ".git");
}

// Splits on every '/' and keeps empty pieces: "a//b/" gives a, "", b, "". An empty text gives one
// empty piece, because start equal to the size still runs once.
std::vector<std::string_view> split_segments(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

Status validate_project_relative_path(std::string_view relative) {
  if (relative.empty()) return fail(invalid_path(relative));
  // Backslash, colon and doubled slashes are refused outright, so any empty segment left later can
  // only come from a trailing slash.
  if (relative.find('\\') != std::string_view::npos ||
      relative.find(':') != std::string_view::npos ||
      relative.find("//") != std::string_view::npos ||
      // The system would cut the path at NUL: ".git\0x" would name ".git".
      has_nul(relative)) {
    return fail(invalid_path(relative));
  }
  if (relative.front() == '/') return fail(invalid_path(relative));
  auto segments = split_segments(relative);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::string_view s = segments[i];
    if (s.empty()) continue;  // trailing "/"
    if (is_repository_segment(s)) return fail(invalid_path(relative));
    if (s == "..") return fail(invalid_path(relative));
    // A leading "." is refused but an inner one passes: "a/./b" is valid and resolves like "a/b".
    if (s == "." && i == 0) return fail(invalid_path(relative));
  }
  return ok();
}

std::vector<std::string> relative_components(std::string_view relative) {
  std::vector<std::string> out;
  for (std::string_view s : split_segments(relative)) {
    // Empty and "." pieces are dropped, so "a/./b/" yields a and b.
    if (s.empty() || s == ".") continue;
    out.emplace_back(s);
  }
  return out;
}

Result<fs::path> canonical_project_root(const fs::path& root) {
  std::error_code ec;
  fs::path canonical_root;
  // A NUL would cut the path short at the system call, so it is reported as an invalid argument
  // instead of being resolved.
  if (has_nul(root.native())) {
    ec = std::make_error_code(std::errc::invalid_argument);
  } else {
    canonical_root = fs::canonical(root, ec);
  }
  if (ec) {
    return fail(fmt::format("INVALID_PROJECT_ROOT: {}: {}", root.string(), os_error_text(ec)));
  }
  return canonical_root;
}

Result<fs::path> resolve_project_path_in(const fs::path& root, const fs::path& canonical_root,
                                         std::string_view relative) {
  if (auto valid = validate_project_relative_path(relative); !valid) {
    return std::unexpected(valid.error());
  }
  // The returned path is built on the root as given, not on its canonical form.
  fs::path result = root / fs::path(std::string(relative));
  // Every component is a plain name (no "." or ".."), so a walk that meets
  // no link stays below the canonical root: the canonical form of each
  // component is that of its parent plus its own name.
  (void)canonical_root;
  fs::path current = root;
  for (const std::string& component : relative_components(relative)) {
    current /= component;
    struct stat st {};
    // lstat, so a link component is examined as itself and not as its target.
    if (::lstat(current.c_str(), &st) != 0) {
      int err = errno;
      // Missing: everything below is missing as well and passes.
      if (err == ENOENT || err == ENOTDIR) break;
      return fail(fmt::format("INVALID_PROJECT_FILE_PATH: {}: {}", current.string(),
                              os_error_text(err)));
    }
    // Any existing link component fails, even one whose target lies inside the root.
    if (S_ISLNK(st.st_mode)) return fail(invalid_path(relative));
  }
  return result;
}

Result<fs::path> resolve_project_path(const fs::path& root, std::string_view relative) {
  if (auto valid = validate_project_relative_path(relative); !valid) {
    return std::unexpected(valid.error());
  }
  auto canonical_root = canonical_project_root(root);
  if (!canonical_root) return std::unexpected(canonical_root.error());
  return resolve_project_path_in(root, *canonical_root, relative);
}

// Backslashes in the prefix become '/', and an empty prefix returns `relative` unchanged; for
// example, prefix flows\a with b.json gives flows/a/b.json.
std::string join_project_relative(const fs::path& prefix, std::string_view relative) {
  std::string text = text::from_utf8_lossy(prefix.string());
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.empty()) return std::string(relative);
  return fmt::format("{}/{}", text, relative);
}

}  // namespace qm::project_files
