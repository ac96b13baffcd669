#pragma once
// The sample project shipped in the resource folder, copied once into the
// application data folder; the copy is what the page opens.
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace qm::project_files {

// Copies `source` into `target` (created with its parents). Links, FIFOs,
// sockets and devices are skipped; files of the same name are replaced. When
// `last` is given, the top-level entry of that name is copied after
// everything else (and atomically), so a copy cut short never has it.
// Errors are the bare system error text.
Status copy_directory_tree(const std::filesystem::path& source,
                           const std::filesystem::path& target,
                           const std::string& last = {});

// Returns the demo folder under `data_dir`, copying it from `resource_dir`
// when its project.json is missing. "DEMO_PROJECT_MISSING: <source>" when the
// installed sample has no project.json.
Result<std::string> ensure_demo_project_in(const std::filesystem::path& data_dir,
                                           const std::filesystem::path& resource_dir);

// The command: the application's data and resource folders.
Result<std::string> ensure_demo_project();

}  // namespace qm::project_files
