#include "project_files/project_commands.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// The top-level entries a project consists of (today's layout and the older
// names a load still reads). Their folders are the project's whole.
bool is_project_entry(std::string_view name) {
  static constexpr std::string_view kOwn[] = {
      "project.json", "flows",       "assets",     "documents",         "story",
      "templates",    "entities",    "sketches",   "variables",         "variables.json",
      "assets.json",  "asset-folders.json",       "document-folders.json", ".quillmark"};
  for (auto own : kOwn)
    if (name == own) return true;
  return false;
}

// Folders of editors the project registers its tool server with: only that
// one file in them is the project's.
constexpr std::string_view kEditorRegistrationFolders[] = {".vscode", ".cursor"};
constexpr const char* kEditorRegistrationFile = "mcp.json";

// Kept while anything else stays: the repository may hold the writer's other
// files too, and a .gitignore may have been theirs before the project came.
bool is_shared_entry(std::string_view name) { return name == ".git" || name == ".gitignore"; }

bool is_editor_folder(std::string_view name) {
  for (auto folder : kEditorRegistrationFolders)
    if (name == folder) return true;
  return false;
}

Status check_removable_folder(const fs::path& folder) {
  // Never the file-system root or the home folder, however they are spelled.
  if (!folder.is_absolute()) return fail("INVALID_PATH");
  fs::path canonical = canonical_or_normal(folder);
  if (canonical == fs::path("/") || canonical == canonical_or_normal(app_dirs::home_dir())) {
    return fail("INVALID_PATH");
  }
  return ok();
}

Status require_real_folder(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return fail(last_os_error());
  if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
  return ok();
}

// Is the editor folder holding anything besides the registration file?
Result<bool> editor_folder_has_others(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return true;  // a file or a link: not ours
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() != kEditorRegistrationFile) return true;
  if (ec) return fail(os_error_text(ec));
  return false;
}

Result<std::vector<std::string>> foreign_entries(const fs::path& folder) {
  std::vector<std::string> foreign;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_project_entry(name) || is_shared_entry(name)) continue;
    if (is_editor_folder(name)) {
      auto others = editor_folder_has_others(it->path());
      if (!others) return fail(others.error());
      if (!*others) continue;
    }
    foreign.push_back(name);
  }
  if (ec) return fail(os_error_text(ec));
  std::sort(foreign.begin(), foreign.end());
  return foreign;
}

Status remove_entry(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);  // a link goes itself, never what it points at
  if (ec) return fail(os_error_text(ec));
  return ok();
}

}  // namespace

Result<std::vector<std::string>> list_foreign_project_entries(const std::string& path) {
  if (has_nul(path)) return fail("INVALID_PATH");
  const fs::path folder(path);
  if (auto checked = check_removable_folder(folder); !checked) return fail(checked.error());
  if (auto real = require_real_folder(folder); !real) return fail(real.error());
  return foreign_entries(folder);
}

Result<ordered_json> remove_project_directory(const std::string& path, bool whole_folder) {
  if (has_nul(path)) return fail("INVALID_PATH");
  const fs::path folder(path);
  if (auto checked = check_removable_folder(folder); !checked) return fail(checked.error());
  std::vector<std::string> kept;
  Status removed = locked(folder, [&]() -> Status {
    if (auto real = require_real_folder(folder); !real) return real;
    if (whole_folder) return remove_entry(folder);
    auto foreign = foreign_entries(folder);
    if (!foreign) return fail(foreign.error());
    kept = std::move(*foreign);
    std::error_code ec;
    std::vector<fs::path> own;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (is_project_entry(name) || (kept.empty() && is_shared_entry(name))) own.push_back(it->path());
      else if (is_editor_folder(name) && std::find(kept.begin(), kept.end(), name) == kept.end())
        own.push_back(it->path());
    }
    if (ec) return fail(os_error_text(ec));
    for (const auto& entry : own)
      if (auto gone = remove_entry(entry); !gone) return gone;
    for (auto name : kEditorRegistrationFolders) {
      // A registration file inside an editor folder that stays.
      if (std::find(kept.begin(), kept.end(), name) == kept.end()) continue;
      const fs::path file = folder / name / kEditorRegistrationFile;
      if (fs::is_regular_file(fs::symlink_status(file, ec))) fs::remove(file, ec);
    }
    if (!kept.empty()) return ok();
    if (::rmdir(folder.c_str()) != 0) return fail(last_os_error());
    return ok();
  });
  if (!removed) return fail(removed.error());
  ordered_json out;
  out["folderRemoved"] = kept.empty();
  out["kept"] = kept;
  return out;
}

}  // namespace qm::project_files
