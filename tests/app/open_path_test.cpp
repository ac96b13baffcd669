/*
 * Checks which paths checked_open_path lets through. The fixture builds a throwaway tree with one
 * project, marked by its project.json, holding assets and documents folders. Beside it sit a loose
 * folder, a script outside the project and two symbolic links inside the project that lead out of
 * it. A table of paths is then run through the check. Only existing absolute files under a
 * project's own assets or documents tree, reached with no link, no ./ or ../ and a false second
 * argument, are expected to pass back unchanged; every refusal is expected to share one leading
 * text.
 */
#include "app/open_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class OpenPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent test processes from sharing a tree, and the
    // remove_all clears what a run that died before TearDown left behind.
    root_ = fs::temp_directory_path() / ("qm-open-path-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    project_ = root_ / "Game";
    fs::create_directories(project_ / "assets" / "General");
    fs::create_directories(project_ / "documents" / "Documents");
    // Loose/assets looks like an asset folder but has no project.json above it, so its file is
    // expected to be refused.
    fs::create_directories(root_ / "Loose" / "assets");
    touch(project_ / "project.json");
    touch(project_ / "assets" / "General" / "map.png");
    touch(project_ / "documents" / "Documents" / "Brief.docx");
    touch(project_ / "flows.json");
    touch(root_ / "Loose" / "assets" / "x.png");
    touch(root_ / "outside.sh");
    // Both links sit inside the project's trees but point outside it: a file link with a document
    // extension aimed at the script, and a folder link into Loose.
    fs::create_symlink(root_ / "outside.sh", project_ / "documents" / "Documents" / "link.docx");
    fs::create_directory_symlink(root_ / "Loose" / "assets", project_ / "assets" / "Linked");
  }
  void TearDown() override { fs::remove_all(root_); }
  // The temporary stream writes one byte and closes at the end of the statement, so the file
  // exists with content before the next step.
  static void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  std::string at(const fs::path& p) const { return p.string(); }

  fs::path root_;
  fs::path project_;
};

// The last row puts a NUL and more text after an allowed path; a check that stopped reading at the
// NUL would see map.png, and the row expects a refusal.
TEST_F(OpenPath, OnlyAProjectsOwnAssetAndDocumentFiles) {
  struct Case {
    std::string path;
    // with is passed as checked_open_path's second argument; the table expects it to turn an
    // otherwise allowed document into a refusal.
    bool with;
    bool allowed;
  } cases[] = {
      {at(project_ / "assets/General/map.png"), false, true},
      {at(project_ / "documents/Documents/Brief.docx"), false, true},
      {at(project_ / "documents/Documents/Brief.docx"), true, false},         // a program named by the page
      {at(project_ / "flows.json"), false, false},                            // outside both trees
      {at(project_ / "project.json"), false, false},
      {at(root_ / "Loose/assets/x.png"), false, false},                       // no project.json above
      {at(root_ / "outside.sh"), false, false},
      {at(project_ / "documents/Documents/link.docx"), false, false},         // a link to a file elsewhere
      {at(project_ / "assets/Linked/x.png"), false, false},                   // a linked folder on the way
      {at(project_ / "assets/General/../../flows.json"), false, false},
      {at(project_ / "assets/General/./map.png"), false, false},
      {at(project_ / "assets/General"), false, false},                        // a folder
      {at(project_ / "assets/General/missing.png"), false, false},
      {"assets/General/map.png", false, false},                               // relative
      {std::string(at(project_ / "assets/General/map.png")) + std::string(1, '\0') + "x", false, false},
  };
  for (const auto& c : cases) {
    auto result = qm::app::checked_open_path(c.path, c.with);
    EXPECT_EQ(result.has_value(), c.allowed) << c.path << " with=" << c.with;
    // An accepted path must come back exactly as given, which is why the ./ and ../ rows are
    // expected to be refused rather than normalised.
    if (result) EXPECT_EQ(*result, c.path);
    else EXPECT_TRUE(result.error().starts_with("Not allowed to open path ")) << result.error();
  }
}

}  // namespace
