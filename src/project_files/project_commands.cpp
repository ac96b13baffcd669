#include "project_files/project_commands.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "core/app_dirs.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "git_repository/locks.hpp"
#include "git_repository/merge_probe.hpp"
#include "project_files/atomic_file.hpp"
#include "project_files/path_guards.hpp"

namespace fs = std::filesystem;

namespace qm::project_files {
namespace {

// Runs `body` under the locks of `lock_path`, refused during a merge: the
// merge probe runs once the locks are held, so no merge can start between
// the probe and the write. A path holding NUL is refused before anything
// (the system would cut it short).
template <class Body>
Status locked(const fs::path& lock_path, Body&& body) {
  if (has_nul(lock_path.native())) return fail("INVALID_PATH");
  return git_repository::with_repository_locks(lock_path, [&]() -> Status {
    auto merging = git_repository::merge_in_progress(lock_path);
    if (!merging) return fail(merging.error());
    if (*merging) return fail("MERGE_IN_PROGRESS");
    return body();
  });
}

Status create_parent_folders(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) return ok();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(os_error_text(ec));
  return ok();
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The parent folder of a user-chosen file, or nothing when it has none.
std::optional<fs::path> selected_file_parent(const std::string& path) {
  fs::path p(path);
  if (path.empty() || !p.has_filename()) return std::nullopt;
  fs::path parent = p.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

Status write_selected(const std::string& path, std::string_view bytes) {
  if (has_nul(path)) return fail("INVALID_PATH");
  auto parent = selected_file_parent(path);
  if (!parent) return fail("INVALID_PATH");
  return locked(*parent, [&]() -> Status { return write_file_in_place(path, bytes); });
}

fs::path canonical_or_normal(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) canonical = path.lexically_normal();
  // weakly_canonical keeps a trailing separator ("/home/u/" → "/home/u/").
  if (canonical.has_relative_path() && !canonical.has_filename()) {
    canonical = canonical.parent_path();
  }
  return canonical;
}

}  // namespace

Status write_project_files(const std::string& root, const std::vector<ProjectFile>& files) {
  Status result = locked(root, [&]() -> Status {
    return apply_project_file_changes(root, files, {});
  });
  // Logged after the locks are given back.
  if (!result) log::error(kLogTarget, "Quillmark project write failed: {}", result.error());
  return result;
}

Status write_project_text_file(const std::string& root, const std::string& relative_path,
                               const std::string& contents) {
  return write_project_files(root, {ProjectFile{relative_path, contents}});
}

Status write_project_asset_file(const std::string& root, const std::string& relative_path,
                                const std::vector<std::uint8_t>& contents) {
  return locked(root, [&]() -> Status {
    auto resolved = resolve_project_path(root, relative_path);
    if (!resolved) return std::unexpected(resolved.error());
    if (auto made = create_parent_folders(*resolved); !made) return made;
    // Replaced whole: a failed or interrupted write leaves the old file.
    auto temp = TempDir::open(root);
    if (!temp) return std::unexpected(temp.error());
    return temp->replace_file(*resolved, as_text(contents));
  });
}

Status create_project_folder(const std::string& root, const std::string& relative_path) {
  return locked(root, [&]() -> Status {
    auto resolved = resolve_project_path(root, relative_path);
    if (!resolved) return std::unexpected(resolved.error());
    std::error_code ec;
    fs::create_directories(*resolved, ec);
    if (ec) return fail(os_error_text(ec));
    return ok();
  });
}

Status remove_project_path(const std::string& root, const std::string& relative_path,
                           bool recursive) {
  return locked(root, [&]() -> Status {
    auto resolved = resolve_project_path(root, relative_path);
    if (!resolved) return std::unexpected(resolved.error());
    if (recursive) {
      std::error_code ec;
      fs::remove_all(*resolved, ec);
      if (ec && ec != std::errc::no_such_file_or_directory) return fail(os_error_text(ec));
      return ok();
    }
    if (::unlink(resolved->c_str()) != 0 && errno != ENOENT) return fail(last_os_error());
    return ok();
  });
}

Status rename_project_path(const std::string& root, const std::string& from_relative_path,
                           const std::string& to_relative_path) {
  return locked(root, [&]() -> Status {
    auto from = resolve_project_path(root, from_relative_path);
    if (!from) return std::unexpected(from.error());
    auto to = resolve_project_path(root, to_relative_path);
    if (!to) return std::unexpected(to.error());
    if (auto made = create_parent_folders(*to); !made) return made;
    struct stat st {};
    if (::stat(to->c_str(), &st) == 0) return fail("PROJECT_PATH_EXISTS");
    // Never replaces, even when something appears at the target meanwhile.
    if (::renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) return fail("PROJECT_PATH_EXISTS");
      return fail(last_os_error());
    }
    return ok();
  });
}

Status write_selected_text_file(const std::string& path, const std::string& contents) {
  return write_selected(path, contents);
}

Status write_selected_binary_file(const std::string& path,
                                  const std::vector<std::uint8_t>& contents) {
  return write_selected(path, as_text(contents));
}

Status create_project_directory(const std::string& path) {
  return locked(path, [&]() -> Status {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail(os_error_text(ec));
    return ok();
  });
}

Status remove_project_directory(const std::string& path) {
  if (has_nul(path)) return fail("INVALID_PATH");
  fs::path folder(path);
  // Never the file-system root or the home folder, however they are spelled.
  if (!folder.is_absolute()) return fail("INVALID_PATH");
  fs::path canonical = canonical_or_normal(folder);
  if (canonical == fs::path("/") || canonical == canonical_or_normal(app_dirs::home_dir())) {
    return fail("INVALID_PATH");
  }
  return locked(folder, [&]() -> Status {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return fail(last_os_error());
    if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) return fail(os_error_text(ec));
    return ok();
  });
}

}  // namespace qm::project_files
