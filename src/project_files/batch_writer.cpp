#include "project_files/batch_writer.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/text.hpp"
#include "project_files/atomic_file.hpp"
#include "project_files/path_guards.hpp"

namespace fs = std::filesystem;

namespace qm::project_files {
namespace {

struct ResolvedWrite {
  fs::path target;
  const std::string* contents;
};

struct Target {
  fs::path path;
  ProjectPathBackup backup;
};

// Writes every file, then deletes every deletion; the first failure ends it.
Status write_and_delete_project_files(const TempDir* temp, const std::vector<ResolvedWrite>& writes,
                                      const std::vector<fs::path>& deletions) {
  for (const ResolvedWrite& write : writes) {
    fs::path parent = write.target.parent_path();
    if (!parent.empty()) {
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (ec) {
        return fail(fmt::format("CREATE_PROJECT_DIR_FAILED: {}: {}", parent.string(),
                                os_error_text(ec)));
      }
    }
    Status written = temp->replace_file(write.target, *write.contents);
    if (!written) {
      return fail(fmt::format("WRITE_PROJECT_FILE_FAILED: {}: {}", write.target.string(),
                              written.error()));
    }
  }
  for (const fs::path& path : deletions) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return fail(fmt::format("DELETE_PROJECT_FILE_FAILED: {}: {}", path.string(),
                              last_os_error()));
    }
  }
  return ok();
}

void restore(const TempDir* temp, const Target& target) {
  if (std::holds_alternative<BackupMissing>(target.backup)) {
    ::unlink(target.path.c_str());
  } else if (const auto* file = std::get_if<BackupFile>(&target.backup)) {
    std::error_code ec;
    fs::create_directories(target.path.parent_path(), ec);
    if (temp != nullptr) {
      (void)temp->replace_file(target.path, file->bytes);
    } else {
      (void)write_file_in_place(target.path, file->bytes);
    }
  }
}

}  // namespace

Result<ProjectPathBackup> snapshot_project_path(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return ProjectPathBackup{BackupMissing{}};
    return fail(fmt::format("READ_PROJECT_FILE_FAILED: {}: {}", target.string(),
                            os_error_text(err)));
  }
  if (S_ISREG(st.st_mode)) {
    auto bytes = file_io::read_file(target);
    if (!bytes) {
      return fail(fmt::format("READ_PROJECT_FILE_FAILED: {}: {}", target.string(),
                              bytes.error()));
    }
    return ProjectPathBackup{BackupFile{std::move(*bytes)}};
  }
  if (S_ISDIR(st.st_mode)) return ProjectPathBackup{BackupDirectory{}};
  return ProjectPathBackup{BackupMissing{}};
}

Status apply_project_file_changes(const fs::path& root, const std::vector<ProjectFile>& files,
                                  const std::vector<std::string>& deleted_paths) {
  // 1. Form and duplicates, path by path (files first, then deletions).
  std::unordered_set<std::string> lowered;
  auto check = [&](const std::string& relative) -> Status {
    if (auto valid = validate_project_relative_path(relative); !valid) return valid;
    if (!lowered.insert(text::to_lower_js(relative)).second) {
      return fail("DUPLICATE_PROJECT_FILE_PATH");
    }
    return ok();
  };
  for (const ProjectFile& file : files) {
    if (auto checked = check(file.relative_path); !checked) return checked;
    // A file path must end in a name: "flows/" names a folder, which the
    // write below would create as the file's parent and the rollback, which
    // removes only the parents it noted, would then leave behind.
    std::string_view last = file.relative_path;
    last.remove_prefix(last.rfind('/') + 1);
    if (last.empty() || last == ".") {
      return fail(fmt::format("INVALID_PROJECT_FILE_PATH: {}", file.relative_path));
    }
  }
  for (const std::string& path : deleted_paths) {
    if (auto checked = check(path); !checked) return checked;
  }

  // 2. The root.
  {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
      return fail(fmt::format("CREATE_PROJECT_DIR_FAILED: {}: {}", root.string(),
                              os_error_text(ec)));
    }
  }

  // 3. Resolve (the root is canonicalised once for the whole batch).
  auto canonical_root = canonical_project_root(root);
  if (!canonical_root && !(files.empty() && deleted_paths.empty())) {
    return std::unexpected(canonical_root.error());
  }
  std::vector<ResolvedWrite> writes;
  writes.reserve(files.size());
  for (const ProjectFile& file : files) {
    auto resolved = resolve_project_path_in(root, *canonical_root, file.relative_path);
    if (!resolved) return std::unexpected(resolved.error());
    writes.push_back({std::move(*resolved), &file.contents});
  }
  std::vector<fs::path> deletions;
  deletions.reserve(deleted_paths.size());
  for (const std::string& path : deleted_paths) {
    auto resolved = resolve_project_path_in(root, *canonical_root, path);
    if (!resolved) return std::unexpected(resolved.error());
    deletions.push_back(std::move(*resolved));
  }

  // 4. Back up every target. A file that already holds exactly the bytes to
  // write is left alone: a save hands over every file of the project, and
  // syncing hundreds of unchanged files to disk is what made saving one
  // edited card slow. Its backup is not needed either.
  std::vector<Target> targets;
  targets.reserve(writes.size() + deletions.size());
  std::vector<ResolvedWrite> changed;
  changed.reserve(writes.size());
  for (const ResolvedWrite& write : writes) {
    auto backup = snapshot_project_path(write.target);
    if (!backup) return std::unexpected(backup.error());
    const auto* file = std::get_if<BackupFile>(&*backup);
    if (file != nullptr && file->bytes == *write.contents) continue;
    changed.push_back(write);
    targets.push_back({write.target, std::move(*backup)});
  }
  writes = std::move(changed);
  for (const fs::path& path : deletions) {
    auto backup = snapshot_project_path(path);
    if (!backup) return std::unexpected(backup.error());
    targets.push_back({path, std::move(*backup)});
  }

  // 5. Folders between root and each file that do not exist yet.
  std::vector<fs::path> noted;
  {
    std::unordered_set<std::string> seen;
    for (const ProjectFile& file : files) {
      std::vector<std::string> parts = relative_components(file.relative_path);
      fs::path folder = root;
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folder /= parts[i];
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 && seen.insert(folder.native()).second) {
          noted.push_back(folder);
        }
      }
    }
  }

  // 6. The temporary folder, confined like a target, before anything is written.
  std::optional<TempDir> temp;
  if (!writes.empty()) {
    auto opened = TempDir::open(root);
    if (!opened) return std::unexpected(opened.error());
    temp.emplace(std::move(*opened));
  }

  // 7. Write and delete.
  Status done = write_and_delete_project_files(temp ? &*temp : nullptr, writes, deletions);
  if (done) return ok();

  // 8. Roll back: every target in reverse order, then the new folders,
  // deepest first. Failures here are never reported.
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    restore(temp ? &*temp : nullptr, *it);
  }
  std::stable_sort(noted.begin(), noted.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const fs::path& folder : noted) ::rmdir(folder.c_str());
  return done;
}

}  // namespace qm::project_files
