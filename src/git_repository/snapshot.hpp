#pragma once
// The project folder as one commit holds it: the object id of every project
// file and the text of every JSON file.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "git_repository/repository.hpp"

namespace qm::git_repository {

struct GitTreeSnapshot {
  std::string refName;
  std::string commit;
  std::map<std::string, std::string> files;    // project-relative path → JSON text
  std::map<std::string, std::string> blobIds;  // project-relative path → object id
};

// {refName, commit, files, blobIds}, both maps in byte order of their keys.
ordered_json to_json(const GitTreeSnapshot& snapshot);

// ".quillmark/private-notes.json" in any letter case, backslashes read as "/".
bool is_private_notes_path(std::string_view path);

// Lists the project folder of `commit` (one ls-tree) and reads every ".json"
// blob (one cat-file each). Errors: "GIT_NOT_FOUND: …", ls-tree's trimmed
// error output, "INVALID_GIT_TREE", "UNSUPPORTED_PROJECT_PATH".
Result<GitTreeSnapshot> read_project_tree_snapshot(const RepositoryContext& context,
                                                   const std::string& refName,
                                                   const std::string& commit);

// The bytes of one blob, or git's trimmed error output.
Result<std::string> read_git_blob(const std::filesystem::path& root, const std::string& blobId);

}  // namespace qm::git_repository
