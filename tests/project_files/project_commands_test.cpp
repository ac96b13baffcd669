/*
 * Drives the project commands that write, rename, remove and create files and folders under a
 * project root or at a path the user picked, checking their exact error strings and what they
 * leave on disk. A helper runs ten commands against one folder so the merge-refusal rules are
 * checked for each in one pass. Other tests cover each command's edge cases: missing paths,
 * existing targets, folders where files are expected, NUL bytes in the root, and deleting a
 * project folder that also holds entries the project does not own.
 */
#include "project_files/project_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/app_dirs.hpp"
#include "git_repository/locks.hpp"
#include "project_files/atomic_file.hpp"
#include "support.hpp"

namespace qm::project_files {
namespace {

using pf_test::Folder;
using pf_test::read_file;
using pf_test::tree;
using pf_test::write_file;
namespace fs = std::filesystem;
using namespace std::string_literals;

// The system's text for a missing path, in the form each command uses when it passes on a system
// error.
const std::string kNotFound = "No such file or directory (os error 2)";

// remove_project_directory returns a JSON report rather than a Status; this drops the value so its
// result fits the same list as the other nine.
Status as_status(const Result<ordered_json>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

// Every one of the ten commands, run against one folder.
std::vector<std::pair<std::string, Status>> run_all_ten(const fs::path& root) {
  // Elements of a braced list are evaluated in order, which this relies on: rename moves
  // keep.json, which the caller must create, to moved.json, the following remove deletes that same
  // file, and the last command removes the whole root after every other command has run.
  std::string r = root.string();
  return {
      {"write_project_files", write_project_files(r, {{"a.json", "{}"}})},
      {"write_project_text_file", write_project_text_file(r, "b.json", "{}")},
      {"write_project_asset_file", write_project_asset_file(r, "assets/x.png", {1, 2})},
      {"create_project_folder", create_project_folder(r, "newdir")},
      {"rename_project_path", rename_project_path(r, "keep.json", "moved.json")},
      {"remove_project_path", remove_project_path(r, "moved.json", false)},
      {"write_selected_text_file", write_selected_text_file((root / "sel.txt").string(), "x")},
      {"write_selected_binary_file", write_selected_binary_file((root / "sel.bin").string(), {0})},
      {"create_project_directory", create_project_directory((root / "sub").string())},
      {"remove_project_directory", as_status(remove_project_directory(r))},
  };
}

// A merge marker inside .git of a real repository makes each command fail with MERGE_IN_PROGRESS,
// and the unchanged tree shows not even a folder or temporary file appeared.
TEST(ProjectCommands, AllTenAreRefusedDuringAMergeAndTouchNothing) {
  Folder dir;
  fs::path root = dir / "project";
  pf_test::init_repo(root);
  write_file(root / "keep.json", "keep");
  write_file(root / ".git" / "QUILLMark_MERGE_STATE", "{}");
  auto before = tree(root);
  for (const auto& [name, result] : run_all_ten(root)) {
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "MERGE_IN_PROGRESS") << name;
  }
  EXPECT_EQ(tree(root), before);
}

// The merge check is the project-file writes' own: it runs under the locks
// and leaves no lock folder behind; the lock wrappers themselves have none.
TEST(ProjectCommands, MergeRefusalRunsUnderTheLocksWhichTheRepositoryWrapperLacks) {
  Folder dir;
  const fs::path repo = dir / "repo";
  pf_test::init_repo(repo);
  // git's own merge marker file is enough for the same refusal as the program's merge state file
  // above.
  write_file(repo / ".git" / "MERGE_HEAD", "0000000000000000000000000000000000000000\n");
  auto refused = write_project_text_file(repo.string(), "a.json", "{}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "MERGE_IN_PROGRESS");
  EXPECT_FALSE(fs::exists(repo / "a.json"));
  std::error_code ec;
  // After the refusal the shared lock folder holds no entry ending in .lock, so the locks taken
  // for the check were released; passing the error_code keeps a missing lock folder from throwing.
  for (const auto& entry : fs::directory_iterator(git_repository::repository_locks_root(), ec)) {
    EXPECT_NE(entry.path().extension(), ".lock") << entry.path();
  }
  bool ran = false;
  // The lock wrapper runs its body even with a merge marker present, which shows the merge check
  // belongs to the project-file commands and not to the wrapper.
  auto plain = git_repository::with_repository_locks(repo, [&]() -> Status {
    ran = true;
    return ok();
  });
  EXPECT_TRUE(plain.has_value());
  EXPECT_TRUE(ran);
}

TEST(ProjectCommands, OutsideARepositoryNothingIsRefusedForAMerge) {
  Folder dir;
  fs::path root = dir / "project";
  write_file(root / "keep.json", "keep");
  fs::create_directories(root / ".git");
  write_file(root / ".git" / "QUILLMark_MERGE_STATE", "{}");  // not a repository
  // The .git folder here holds no repository, so its merge marker is ignored and every command
  // succeeds, including the final directory removal, which sees all the files the others made.
  for (const auto& [name, result] : run_all_ten(root)) {
    EXPECT_TRUE(result) << name << ": " << result.error();
  }
  // The project's folders went; the other files keep the folder.
  EXPECT_FALSE(fs::exists(root / "assets"));
  EXPECT_TRUE(fs::exists(root / "a.json"));
}

// Missing parent folders are made, and an empty byte list replaces the file with an empty one; no
// .quillmark folder is left afterwards, so the temporary folder the write uses there is cleaned
// up.
TEST(WriteProjectAssetFile, CreatesFoldersAndReplacesWhole) {
  Folder dir;
  ASSERT_TRUE(write_project_asset_file(dir.str(), "assets/new/deeper/x.png", {0, 255, 10}));
  EXPECT_EQ(read_file(dir / "assets/new/deeper/x.png"), std::string("\0\xff\n", 3));
  ASSERT_TRUE(write_project_asset_file(dir.str(), "assets/new/deeper/x.png", {}));
  EXPECT_EQ(read_file(dir / "assets/new/deeper/x.png"), "");
  EXPECT_FALSE(fs::exists(dir / ".quillmark"));

  // A write that cannot reach its temporary folder leaves the old file whole.
  write_file(dir / "assets/a.png", "old");
  // Making .quillmark a link turns the temporary folder path into a link, which the path guard
  // refuses, naming .quillmark in the error, before the old file is touched.
  fs::create_directory_symlink(dir / "assets", dir / ".quillmark");
  auto refused = write_project_asset_file(dir.str(), "assets/a.png", {1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "INVALID_PROJECT_FILE_PATH: .quillmark");
  EXPECT_EQ(read_file(dir / "assets/a.png"), "old");
  fs::remove(dir / ".quillmark");

  // Writing onto an existing folder fails with the system's error and still leaves no .quillmark
  // folder behind.
  auto onto_folder = write_project_asset_file(dir.str(), "assets/new", {1});
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error(), "Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(dir / ".quillmark"));
  EXPECT_EQ(write_project_asset_file(dir.str(), "../x.png", {1}).error(),
            "INVALID_PROJECT_FILE_PATH: ../x.png");
}

// A missing path counts as removed with or without recursive; a folder needs recursive; a
// read-only file is still removed, since removal depends on the folder's permissions, not the
// file's.
TEST(RemoveProjectPath, MissingIsSuccessAndFoldersNeedRecursive) {
  Folder dir;
  EXPECT_TRUE(remove_project_path(dir.str(), "missing.json", false));
  EXPECT_TRUE(remove_project_path(dir.str(), "missing", true));
  write_file(dir / "tree" / "a" / "b.json", "x");
  auto not_recursive = remove_project_path(dir.str(), "tree", false);
  ASSERT_FALSE(not_recursive);
  EXPECT_EQ(not_recursive.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(remove_project_path(dir.str(), "tree", true));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  write_file(dir / "f.json", "x");
  fs::permissions(dir / "f.json", fs::perms(0444));
  EXPECT_TRUE(remove_project_path(dir.str(), "f.json", false));
  EXPECT_FALSE(fs::exists(dir / "f.json"));
}

TEST(RenameProjectPath, NeverReplacesATarget) {
  Folder dir;
  write_file(dir / "a.json", "a");
  write_file(dir / "b.json", "b");
  fs::create_directories(dir / "folder");
  // Any existing target, file or folder, gives PROJECT_PATH_EXISTS and leaves both sides
  // untouched.
  EXPECT_EQ(rename_project_path(dir.str(), "a.json", "b.json").error(), "PROJECT_PATH_EXISTS");
  EXPECT_EQ(rename_project_path(dir.str(), "a.json", "folder").error(), "PROJECT_PATH_EXISTS");
  EXPECT_EQ(read_file(dir / "a.json"), "a");
  EXPECT_EQ(read_file(dir / "b.json"), "b");

  // The target's parent folders are made before the move is tried, so a rename of a missing source
  // still leaves them in place.
  auto missing = rename_project_path(dir.str(), "nope.json", "made/dirs/x.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kNotFound);
  EXPECT_TRUE(fs::is_directory(dir / "made" / "dirs"));  // parents stay

  ASSERT_TRUE(rename_project_path(dir.str(), "a.json", "moved/a.json"));
  EXPECT_EQ(read_file(dir / "moved/a.json"), "a");
  ASSERT_TRUE(rename_project_path(dir.str(), "folder", "folder2"));
  EXPECT_TRUE(fs::is_directory(dir / "folder2"));
  // The target goes through the same path guard as the source, so .git is refused there too.
  EXPECT_EQ(rename_project_path(dir.str(), "a.json", ".git/x").error(),
            "INVALID_PROJECT_FILE_PATH: .git/x");
}

// Creating a folder that exists succeeds; a file standing where a parent should be gives the
// system's not-a-directory error.
TEST(CreateProjectFolder, CreatesParentsAndAcceptsExisting) {
  Folder dir;
  ASSERT_TRUE(create_project_folder(dir.str(), "a/b/c"));
  ASSERT_TRUE(create_project_folder(dir.str(), "a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  write_file(dir / "file", "x");
  EXPECT_EQ(create_project_folder(dir.str(), "file/sub").error(), "Not a directory (os error 20)");
}

// These take a full path the user chose rather than a root plus relative path, and write the bytes
// as given with no line-ending change.
TEST(WriteSelectedFile, WritesExactBytesWhereTheUserChose) {
  Folder dir;
  ASSERT_TRUE(write_selected_binary_file((dir / "out.bin").string(), {0, 255}));
  EXPECT_EQ(read_file(dir / "out.bin"), std::string("\0\xff", 2));
  ASSERT_TRUE(write_selected_text_file((dir / "out.txt").string(), "héllo\r\n"));
  EXPECT_EQ(read_file(dir / "out.txt"), "héllo\r\n");
  // A missing parent folder is not created; the system's not-found error is passed back.
  EXPECT_EQ(write_selected_text_file((dir / "missing" / "x.txt").string(), "x").error(), kNotFound);
  // Below a plain file: the system's own answer, not a git that cannot start.
  write_file(dir / "plain", "x");
  EXPECT_EQ(write_selected_text_file((dir / "plain" / "x.txt").string(), "x").error(), "Not a directory (os error 20)");
  // The empty path, the filesystem root, a bare name with no folder, and a path holding a NUL are
  // all refused as INVALID_PATH before any write.
  for (const std::string& path : {""s, "/"s, "bare-name.txt"s, (dir / "a\0b").string() + "\0c"s}) {
    auto result = write_selected_text_file(path, "x");
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), "INVALID_PATH") << path;
  }
}

// Creating makes parents and accepts an existing folder; removal takes a project folder and then
// its now-empty parent, reports not found once it is gone, and fails on a plain file without
// deleting it.
TEST(ProjectDirectories, CreateAndRemove) {
  Folder dir;
  ASSERT_TRUE(create_project_directory((dir / "p" / "q").string()));
  ASSERT_TRUE(create_project_directory((dir / "p" / "q").string()));
  write_file(dir / "p" / "q" / "project.json", "{}");
  ASSERT_TRUE(remove_project_directory((dir / "p" / "q").string()));
  EXPECT_FALSE(fs::exists(dir / "p" / "q"));
  ASSERT_TRUE(remove_project_directory((dir / "p").string()));
  EXPECT_FALSE(fs::exists(dir / "p"));
  EXPECT_EQ(remove_project_directory((dir / "p").string()).error(), kNotFound);
  write_file(dir / "file", "x");
  EXPECT_FALSE(remove_project_directory((dir / "file").string()));
  EXPECT_TRUE(fs::exists(dir / "file"));
}

// A project made in a folder that already held the writer's other files:
// deleting it removes the project's own files and folders only, and the
// folder stays while anything else is in it.
TEST(RemoveProjectDirectory, OnlyTheProjectGoes) {
  Folder dir;
  const fs::path story = dir / "story";
  pf_test::init_repo(story);
  for (const char* own : {"project.json", "flows/a.json", "assets/pic.png", "assets/assets.json",
                          ".quillmark/private-notes.json", "variables.json", ".cursor/mcp.json", ".vscode/mcp.json"})
    write_file(story / own, "{}");
  write_file(story / ".gitignore", ".quillmark/\n");
  write_file(story / "thesis.docx", "years of work");
  write_file(story / "photos" / "p.jpg", "JPEG");
  write_file(story / ".vscode" / "settings.json", "{\"mine\":1}");
  write_file(dir / "elsewhere" / "sketch.json", "outside");
  fs::create_directory_symlink(dir / "elsewhere", story / "sketches");
  fs::create_directory_symlink(dir / "elsewhere", story / "shortcut");

  // The foreign entries come back sorted; .vscode counts as foreign because it holds a file
  // besides the project's own, and of the two links to the same folder only shortcut is foreign,
  // so sketches is treated as a name the project owns.
  const std::vector<std::string> foreign = {".vscode", "photos", "shortcut", "thesis.docx"};
  EXPECT_EQ(list_foreign_project_entries(story.string()).value(), foreign);
  auto removed = remove_project_directory(story.string());
  ASSERT_TRUE(removed) << removed.error();
  // The report says the folder stayed and names what was kept; .git and .gitignore also stay, as
  // the listing below shows, though the report does not list them.
  EXPECT_EQ(removed->dump(), R"({"folderRemoved":false,"kept":[".vscode","photos","shortcut","thesis.docx"]})");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(story)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".git", ".gitignore", ".vscode", "photos", "shortcut", "thesis.docx"}));
  EXPECT_EQ(tree(story / ".vscode"), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(read_file(story / "thesis.docx"), "years of work");
  // The sketches link was removed without anything in the folder it points to being touched.
  EXPECT_EQ(read_file(dir / "elsewhere" / "sketch.json"), "outside");

  // Once nothing else is left, the repository and the folder go too.
  for (const char* name : {".vscode", "photos", "shortcut", "thesis.docx"}) fs::remove_all(story / name);
  write_file(story / "project.json", "{}");
  // With the foreign entries gone, the same call removes the rest, including .git and .gitignore,
  // and then the folder itself.
  removed = remove_project_directory(story.string());
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->dump(), R"({"folderRemoved":true,"kept":[]})");
  EXPECT_FALSE(fs::exists(story));
  EXPECT_EQ(read_file(dir / "elsewhere" / "sketch.json"), "outside");

  // A folder this program just cloned goes whole.
  write_file(dir / "clone" / "README.md", "r");
  // With true as the second argument nothing is sorted into own and foreign: README.md, which is
  // not a project file, goes with the folder.
  ASSERT_TRUE(remove_project_directory((dir / "clone").string(), true));
  EXPECT_FALSE(fs::exists(dir / "clone"));
  EXPECT_EQ(list_foreign_project_entries((dir / "clone").string()).error(), kNotFound);
}

TEST(RemoveProjectDirectory, NeverTheRootOrTheHomeFolder) {
  Folder dir;
  fs::path home = fs::canonical(app_dirs::home_dir());
  write_file(home / "precious.txt", "keep");
  fs::create_directory_symlink("/", dir / "to-root");
  fs::create_directory_symlink(home, dir / "to-home");
  // Every form that names a relative path, the filesystem root or the home folder, whether through
  // doubled slashes, dot-dot, a trailing slash or a link, is refused, as are an empty path and one
  // holding a NUL.
  const std::vector<std::string> refused = {
      "relative/dir",
      "",
      "/",
      "//",
      "/tmp/..",
      "/\0x"s,
      home.string(),
      home.string() + "/",
      (home / "x" / "..").string(),
      (dir / "to-root").string(),
      (dir / "to-home").string() + "/",
  };
  for (const std::string& path : refused) {
    auto result = remove_project_directory(path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), "INVALID_PATH") << path;
  }
  // The checks run before any removal: the file in home survives and even the link to the root
  // stays.
  EXPECT_EQ(read_file(home / "precious.txt"), "keep");
  EXPECT_TRUE(fs::exists(dir / "to-root"));
}

TEST(RootCommands, NulInTheRootIsRefusedBeforeAnyFileSystemUse) {
  Folder dir;
  // A NUL would cut the root short at the system call, so each root command refuses it first with
  // INVALID_PATH, and the empty tree shows nothing was made at the shortened path.
  std::string root = dir.str() + "\0/evil"s;
  const std::vector<Status> results = {
      write_project_files(root, {{"a.json", "{}"}}),
      write_project_asset_file(root, "a.png", {1}),
      create_project_folder(root, "a"),
      remove_project_path(root, "a", true),
      rename_project_path(root, "a", "b"),
      create_project_directory(root),
  };
  for (const Status& result : results) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "INVALID_PATH");
  }
  EXPECT_TRUE(tree(dir.path()).empty());
}

}  // namespace
}  // namespace qm::project_files
