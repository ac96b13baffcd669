/*
 * Checks the guards that keep a project path inside its root: a check of the relative text alone,
 * then a join with the root that looks at the file system for links, and finally the single-file
 * save that runs both and logs each refusal. Error strings are compared exactly, so a change to
 * their wording or prefix breaks these tests. Temporary folders from the shared support header
 * give each test its own root and, where needed, a separate outside folder.
 */
#include "project_files/path_guards.hpp"

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "project_files/project_commands.hpp"
#include "support.hpp"

namespace qm::project_files {
namespace {

using pf_test::Folder;
namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(ValidateProjectRelativePath, RefusesEveryFormThatCouldLeaveTheRoot) {
  // The table mixes backslashes, drive letters, colons, doubled slashes, any case of .git
  // including trailing dots or spaces, dot and dot-dot segments, absolute and double-slash forms,
  // and embedded NUL bytes; the s suffix keeps each NUL and the bytes after it inside the
  // std::string instead of ending the literal there.
  const std::vector<std::string> refused = {
      "",          "flows\\a.json", "C:/x",      "a:b",       "flows//a.json", ".git",
      ".GIT",      ".git/config",   "sub/.GIT/x", ".git./x",   ".git  /x",     ".git . ",
      "flows/.Git/x", "../x",       "a/../b",    "a/..",      "./a",           ".",
      "/a",        "/etc/x",        "a\0b"s,     ".git\0x"s,  "//server/x"};
  for (const std::string& path : refused) {
    auto result = validate_project_relative_path(path);
    ASSERT_FALSE(result) << path;
    // The error carries the refused path unchanged after the prefix, so the empty path gives the
    // prefix followed by nothing.
    EXPECT_EQ(result.error(), "INVALID_PROJECT_FILE_PATH: " + path);
  }
}

TEST(ValidateProjectRelativePath, AcceptsPlainNames) {
  // .git is refused only as a whole segment: a leading space, a suffix such as 2, or .github pass.
  // A dot segment inside the path, a lone trailing slash and a segment of three dots are also
  // allowed, although ./a and . on their own are refused above.
  for (const char* path : {".gitignore", "docs/.gitkeep", ".github/x", " .git", ".git2", "a/./b",
                           "flows/", "assets/voice/line 1.wav", "...", "a/. /b"}) {
    EXPECT_TRUE(validate_project_relative_path(path)) << path;
  }
}

TEST(ResolveProjectPath, JoinsRootAndPathWithoutCanonicalising) {
  Folder dir;
  // The resolved path is root joined with the relative text as written, and resolving creates no
  // folder, so a later write must make missing parents itself.
  auto resolved = resolve_project_path(dir.path(), "newdir/sub/file.json");
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(*resolved, dir.path() / "newdir/sub/file.json");
  EXPECT_FALSE(fs::exists(dir / "newdir"));  // nothing created
  auto dotted = resolve_project_path(dir.path(), "a/./b");
  ASSERT_TRUE(dotted);
  // Comparing the strings shows the ./ segment survives in the result rather than being normalised
  // away.
  EXPECT_EQ(dotted->string(), dir.str() + "/a/./b");
}

// A link anywhere below the root is refused, whether it points inside or outside the root, to a
// folder or a file, and also when the link is the last segment; the error names the relative path,
// not the link target.
TEST(ResolveProjectPath, RefusesLinksInsideOrOutsideTheRoot) {
  Folder dir, outside;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "inside");
  fs::create_directory_symlink(outside.path(), dir / "out");
  fs::create_symlink(dir / "real" / "f", dir / "filelink");
  for (const char* path : {"inside/x.json", "out/x.json", "filelink", "inside"}) {
    auto resolved = resolve_project_path(dir.path(), path);
    ASSERT_FALSE(resolved) << path;
    EXPECT_EQ(resolved.error(), std::string("INVALID_PROJECT_FILE_PATH: ") + path);
  }
}

TEST(ResolveProjectPath, RootReachedThroughALinkIsAccepted) {
  Folder dir;
  fs::create_directories(dir / "project" / "flows");
  fs::create_directory_symlink(dir / "project", dir / "via");
  // Only segments below the root are checked for links; a root that is itself reached through a
  // link is used as given, and the result keeps the link name in its text.
  auto resolved = resolve_project_path(dir / "via", "flows/a.json");
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(*resolved, dir / "via" / "flows/a.json");
}

TEST(ResolveProjectPath, RootErrors) {
  Folder dir;
  auto missing = resolve_project_path(dir / "nope", "a.json");
  ASSERT_FALSE(missing);
  // A missing root reports the system message with its error number in the same form the file
  // commands use elsewhere.
  EXPECT_EQ(missing.error(), "INVALID_PROJECT_ROOT: " + (dir / "nope").string() +
                                 ": No such file or directory (os error 2)");
  // A bad relative path is reported before the root is looked at.
  auto both = resolve_project_path(dir / "nope", "../a");
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(), "INVALID_PROJECT_FILE_PATH: ../a");
  // A root holding a NUL byte cannot reach the system at all; only the prefix is pinned, since the
  // rest of this message is not checked here.
  auto nul = resolve_project_path(dir.str() + "\0x"s, "a.json");
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().starts_with("INVALID_PROJECT_ROOT: ")) << nul.error();
}

TEST(JoinProjectRelative, PrefixesWithSlashes) {
  // Backslashes in the prefix become slashes and an empty prefix leaves the path alone, but a
  // trailing slash on the prefix is not collapsed, so the result can hold a doubled slash of the
  // kind validate_project_relative_path refuses.
  EXPECT_EQ(join_project_relative("", "flows/a.json"), "flows/a.json");
  EXPECT_EQ(join_project_relative("games\\story", "flows/a.json"), "games/story/flows/a.json");
  EXPECT_EQ(join_project_relative("games/", "a"), "games//a");
}

// The hostile-path table of the single-file save: every path refused, nothing
// written anywhere, and the failure logged.
TEST(WriteProjectTextFile, HostilePathsAreRefusedAndLogged) {
  // The root is a git repository with one link pointing inside and one pointing outside, and its
  // tree is recorded first so that any stray write shows as a difference at the end.
  Folder dir, outside;
  fs::path root = dir / "project";
  fs::create_directories(root / "real");
  fs::create_directory_symlink(root / "real", root / "inside");
  fs::create_directory_symlink(outside.path(), root / "out");
  pf_test::init_repo(root);
  auto before_root = pf_test::tree(root);
  fs::path log_file = dir / "log" / "app.log";
  // Logging goes to a file and not to stdout, so the error lines written by the saves below can be
  // read back and counted.
  ASSERT_TRUE(log::install({.level = log::Level::Info, .to_stdout = false, .file = log_file}));

  struct Case {
    std::string path;
    std::string error;
  };
  // Each expected error is the relative path after the prefix; the NUL cases build both sides with
  // the s suffix so the comparison includes the bytes after the NUL.
  const std::vector<Case> cases = {
      {"", "INVALID_PROJECT_FILE_PATH: "},
      {"../x", "INVALID_PROJECT_FILE_PATH: ../x"},
      {"a/../b", "INVALID_PROJECT_FILE_PATH: a/../b"},
      {"/etc/x", "INVALID_PROJECT_FILE_PATH: /etc/x"},
      {"C:/x", "INVALID_PROJECT_FILE_PATH: C:/x"},
      {"a\\b", "INVALID_PROJECT_FILE_PATH: a\\b"},
      {".git/config", "INVALID_PROJECT_FILE_PATH: .git/config"},
      {"sub/.GIT/x", "INVALID_PROJECT_FILE_PATH: sub/.GIT/x"},
      {".git./x", "INVALID_PROJECT_FILE_PATH: .git./x"},
      {"flows//a.json", "INVALID_PROJECT_FILE_PATH: flows//a.json"},
      {"a\0b"s, "INVALID_PROJECT_FILE_PATH: a\0b"s},
      {".git\0x"s, "INVALID_PROJECT_FILE_PATH: .git\0x"s},
      {"inside/x.json", "INVALID_PROJECT_FILE_PATH: inside/x.json"},
      {"out/x.json", "INVALID_PROJECT_FILE_PATH: out/x.json"},
  };
  for (const Case& c : cases) {
    auto result = write_project_text_file(root.string(), c.path, "{}\n");
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), c.error);
  }
  // A NUL in the root is refused with the bare INVALID_PATH before any relative-path check, and
  // nothing is made at /tmp/p, the part of the root before the NUL, as checked below.
  auto nul_root = write_project_text_file("/tmp/p\0x"s, "a.json", "{}\n");
  ASSERT_FALSE(nul_root);
  EXPECT_EQ(nul_root.error(), "INVALID_PATH");
  log::uninstall();

  EXPECT_EQ(pf_test::tree(root), before_root);
  EXPECT_TRUE(pf_test::tree(outside.path()).empty());
  EXPECT_FALSE(fs::exists("/tmp/p"));
  std::string log_text = pf_test::read_file(log_file);
  const std::string line = "[app_lib::project_files][ERROR] Quillmark project write failed: ";
  std::size_t lines = 0;
  // Each search restarts one past the previous hit, so every occurrence is counted: 14 refused
  // cases plus the NUL root give 15 lines.
  for (auto at = log_text.find(line); at != std::string::npos; at = log_text.find(line, at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, cases.size() + 1) << log_text;
  // Matching with the trailing newline shows the error text ends the line, with nothing appended
  // after it.
  EXPECT_NE(log_text.find(line + "INVALID_PROJECT_FILE_PATH: ../x\n"), std::string::npos);
  EXPECT_NE(log_text.find(line + "INVALID_PATH\n"), std::string::npos);
}

}  // namespace
}  // namespace qm::project_files
