// Project data files and variable-set paths; the variable-set cases are the
// fixture the page tests too.
#include <fstream>

#include "git_commands/project_data_files.hpp"
#include "support.hpp"

namespace qm::test {
namespace {

namespace gc = git_commands;

TEST(ProjectDataFiles, WhichPathsAreDataFiles) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"project.json", true},
      {"assets/assets.json", true},
      {"story/story-cards.json", true},
      {"assets/asset-folders.json", true},
      {"documents/document-folders.json", true},
      {"flows/main.json", true},
      {"templates/t.json", true},
      {"entities/e.json", true},
      {"sketches/s.json", true},
      {"flows/x.json", true},
      {"flows/.json", false},
      {"flows/sub/a.json", false},
      {"Flows/a.json", false},
      {"/project.json", false},
      {"Project.json", false},
      {"flows\\a.json", false},
      {"flows/a\tb.json", false},
      {"flows/a\xC2\x85.json", false},
      {"flows/a.JSON", false},
      {"variables.json", false},
      {"variables/variables.json", false},
      {"variables/Quest/quest.variables.json", false},
      {".quillmark/private-notes.json", false},
      {"assets/picture.png", false},
      {"documents/notes.md", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(gc::is_project_data_file(path), expected) << path;
}

json load_fixture() {
  std::ifstream in(std::string(QM_TEST_FIXTURES) + "/variable-set-names.json");
  return json::parse(in);
}

TEST(VariableSetNames, FolderNamesAndFileBases) {
  const json fixture = load_fixture();
  ASSERT_FALSE(fixture["folderNames"].empty());
  for (const auto& row : fixture["folderNames"]) {
    SCOPED_TRACE(row["note"].get<std::string>());
    const std::string folder = gc::variable_set_folder_name(row["name"].get<std::string>());
    EXPECT_EQ(folder, row["folder"].get<std::string>());
    EXPECT_EQ(gc::variable_set_file_base(folder), row["fileBase"].get<std::string>());
  }
}

TEST(VariableSetNames, PathsOfSetLists) {
  const json fixture = load_fixture();
  ASSERT_FALSE(fixture["paths"].empty());
  for (const auto& row : fixture["paths"]) {
    SCOPED_TRACE(row["note"].get<std::string>());
    std::vector<gc::VariableSetName> sets;
    for (const auto& set : row["sets"]) sets.push_back({set["id"], set["name"]});
    EXPECT_EQ(gc::variable_set_file_paths(sets), row["paths"].get<std::vector<std::string>>());
  }
}

}  // namespace
}  // namespace qm::test
