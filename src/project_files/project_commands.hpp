#pragma once
// The project-folder commands. Each runs under the repository locks of the
// folder it touches and is refused with "MERGE_IN_PROGRESS" while a merge is
// under way there. Seven work inside a project root on confined relative
// paths; three take absolute paths (a project folder, or a file the user
// picked in a save dialog). Every command replies null (an empty Status) on
// success.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "project_files/batch_writer.hpp"

namespace qm::project_files {

inline constexpr const char* kLogTarget = "app_lib::project_files";

Status write_project_files(const std::string& root, const std::vector<ProjectFile>& files);
Status write_project_text_file(const std::string& root, const std::string& relative_path,
                               const std::string& contents);
Status write_project_asset_file(const std::string& root, const std::string& relative_path,
                                const std::vector<std::uint8_t>& contents);
Status create_project_folder(const std::string& root, const std::string& relative_path);
Status remove_project_path(const std::string& root, const std::string& relative_path,
                           bool recursive);
Status rename_project_path(const std::string& root, const std::string& from_relative_path,
                           const std::string& to_relative_path);
Status write_selected_text_file(const std::string& path, const std::string& contents);
Status write_selected_binary_file(const std::string& path,
                                  const std::vector<std::uint8_t>& contents);
Status create_project_directory(const std::string& path);
// The names in a project folder's top level that are not the project's own
// (sorted): a project may be made in a folder that already held other files.
Result<std::vector<std::string>> list_foreign_project_entries(const std::string& path);
// Deletes the project's own files and folders; the folder itself goes only
// when nothing else is left in it. With `whole_folder` (a folder this program
// just cloned) everything goes. Answers {"folderRemoved", "kept"}.
Result<ordered_json> remove_project_directory(const std::string& path, bool whole_folder = false);

}  // namespace qm::project_files
