#pragma once
// Which project-relative paths are the project's own data files, and where
// each variable set is stored. The page names variable-set files by the same
// rule (tests/fixtures/variable-set-names.json is shared by both sides).
#include <string>
#include <string_view>
#include <vector>

namespace qm::git_commands {

bool is_project_data_file(std::string_view path);

// The set's name as a folder name; "Folder" when nothing usable is left.
std::string variable_set_folder_name(std::string_view name);
// The folder name lower-cased (as JavaScript does) without white space.
std::string variable_set_file_base(std::string_view folder_name);

struct VariableSetName {
  std::string id;
  std::string name;
};

// "variables/<folder>/<file>.variables.json" of every set, in list order.
// Clashing names take "_" and the id's last six UTF-16 units; sets still on
// one path take more of their ids, and "_2", "_3"… as the last resort.
std::vector<std::string> variable_set_file_paths(const std::vector<VariableSetName>& sets);

}  // namespace qm::git_commands
