#pragma once
// Writes a batch of project files and deletes a batch of paths under one
// project root, all or nothing: every target is backed up first; on a failure
// the backups are put back in reverse order and the folders the batch created
// are removed, deepest first. Each file is replaced atomically, so even a
// crash mid-batch leaves every file whole (old or new bytes).
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/project_file.hpp"
#include "core/result.hpp"

namespace qm::project_files {

using qm::ProjectFile;  // relative_path ("/" separators), contents (bytes as given)

struct BackupMissing {};
struct BackupFile {
  std::string bytes;
};
struct BackupDirectory {};
using ProjectPathBackup = std::variant<BackupMissing, BackupFile, BackupDirectory>;

// "READ_PROJECT_FILE_FAILED: <target>: <system error>" when it cannot be read.
Result<ProjectPathBackup> snapshot_project_path(const std::filesystem::path& target);

// Files are written in input order, then the deletions are removed. Errors:
// the path-guard texts, "DUPLICATE_PROJECT_FILE_PATH",
// "CREATE_PROJECT_DIR_FAILED: <folder>: <error>", "READ_PROJECT_FILE_FAILED: …",
// "WRITE_PROJECT_FILE_FAILED: <target>: <error>",
// "DELETE_PROJECT_FILE_FAILED: <target>: <error>".
Status apply_project_file_changes(const std::filesystem::path& root,
                                  const std::vector<ProjectFile>& files,
                                  const std::vector<std::string>& deleted_paths);

}  // namespace qm::project_files
