/*
 * Tests apply_project_file_changes, which writes a batch of files and deletes a batch of paths
 * under one root as a single unit, and snapshot_project_path, which records what one path holds.
 * Each test builds a fixture folder with the pf_test helpers, runs one batch, and compares tree
 * listings, file bytes, inodes or permission bits with what it expects. The cases cover path
 * checks made before anything is created, skipping files whose bytes are unchanged, replacement by
 * rename, rollback of writes and made folders on failure, and clearing of leftover temporary
 * files. has_temp_files is the shared check that no temporary file remains after a batch.
 */
#include "project_files/batch_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "project_files/atomic_file.hpp"
#include "support.hpp"

namespace qm::project_files {
namespace {

using pf_test::Folder;
using pf_test::read_file;
using pf_test::tree;
using pf_test::write_file;
namespace fs = std::filesystem;

// Returns true when any entry listed by tree contains kTempPrefix anywhere in its relative path,
// so a leftover temporary file in any subfolder counts, not only one at the root.
bool has_temp_files(const fs::path& root) {
  for (const std::string& entry : tree(root)) {
    if (entry.find(kTempPrefix) != std::string::npos) return true;
  }
  return false;
}

TEST(ApplyProjectFileChanges, EmptyBatchCreatesTheRoot) {
  Folder dir;
  // Empty file and deletion lists still succeed, and the missing root is created with its parent,
  // two levels deep here.
  ASSERT_TRUE(apply_project_file_changes(dir / "a" / "b", {}, {}));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
  EXPECT_TRUE(tree(dir / "a" / "b").empty());
}

TEST(ApplyProjectFileChanges, WritesFilesAndDeletesPaths) {
  Folder dir;
  write_file(dir / "old.json", "old");
  write_file(dir / "flows" / "x.json", "x");
  // missing.json does not exist, yet the batch succeeds, so deleting an absent path is not an
  // error; flows/x.json, which the batch does not name, stays.
  auto result = apply_project_file_changes(
      dir.path(), {{"project.json", "{\n}\n"}, {"flows/a.json", "A"}, {"new/deeper/b.json", "B"}},
      {"old.json", "missing.json"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_file(dir / "project.json"), "{\n}\n");
  EXPECT_EQ(read_file(dir / "new/deeper/b.json"), "B");
  EXPECT_FALSE(fs::exists(dir / "old.json"));
  // tree sorts its entries and marks folders with a trailing slash, so the folders made for
  // new/deeper/b.json are listed before the file.
  EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"flows/", "flows/a.json", "flows/x.json",
                                                         "new/", "new/deeper/",
                                                         "new/deeper/b.json", "project.json"}));
}

// A save hands over every file; the ones already holding those bytes keep
// their inode (they were not replaced), the others are replaced.
TEST(ApplyProjectFileChanges, UnchangedFilesAreNotRewritten) {
  Folder dir;
  write_file(dir / "same.json", "same");
  write_file(dir / "edited.json", "before");
  write_file(dir / "longer.json", "abc");
  // A failed stat fails the expectation but not the test; the value-initialised struct then
  // returns an inode of zero.
  auto inode = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat((dir / name).c_str(), &st), 0);
    return st.st_ino;
  };
  const auto same = inode("same.json");
  const auto edited = inode("edited.json");
  const auto longer = inode("longer.json");
  auto result = apply_project_file_changes(
      dir.path(), {{"same.json", "same"}, {"edited.json", "after"}, {"longer.json", "abcd"}}, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(inode("same.json"), same);
  EXPECT_NE(inode("edited.json"), edited);
  EXPECT_NE(inode("longer.json"), longer);
  EXPECT_EQ(read_file(dir / "edited.json"), "after");
  EXPECT_EQ(read_file(dir / "longer.json"), "abcd");
  EXPECT_FALSE(has_temp_files(dir.path()));
}

TEST(ApplyProjectFileChanges, DuplicatesAreRefusedBeforeAnythingIsCreated) {
  Folder dir;
  struct Case {
    std::vector<ProjectFile> files;
    std::vector<std::string> deletions;
  };
  // Paths are compared after case folding, across files and deletions alike: A against a, a file
  // against a deletion that differs only in case, and Ä against ä, which needs folding beyond
  // ASCII.
  const std::vector<Case> cases = {
      {{{"flows/A.json", "1"}, {"flows/a.json", "2"}}, {}},
      {{{"flows/a.json", "1"}}, {"FLOWS/a.json"}},
      {{{"flows/Ä.json", "1"}, {"flows/ä.json", "2"}}, {}},  // full Unicode lower-casing
  };
  for (const Case& c : cases) {
    auto result = apply_project_file_changes(dir / "root", c.files, c.deletions);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "DUPLICATE_PROJECT_FILE_PATH");
    // The root never appears, because every path is checked before the first folder or file is
    // made.
    EXPECT_FALSE(fs::exists(dir / "root"));
  }
  // The first fault met in order is the one reported.
  auto first = apply_project_file_changes(dir / "root", {{"a", "1"}, {"A", "2"}, {"../b", "3"}}, {});
  EXPECT_EQ(first.error(), "DUPLICATE_PROJECT_FILE_PATH");
  // The same faults reordered: ../b is now met first, so the invalid path is reported instead of
  // the duplicate.
  auto bad_first =
      apply_project_file_changes(dir / "root", {{"../b", "3"}, {"a", "1"}, {"A", "2"}}, {});
  EXPECT_EQ(bad_first.error(), "INVALID_PROJECT_FILE_PATH: ../b");
}

// A file path that names a folder is refused before anything is made; the
// same path as a deletion is only a path.
TEST(ApplyProjectFileChanges, FilePathsMustEndInAName) {
  Folder dir;
  write_file(dir / "root" / "keep.json", "keep");
  const auto before = tree(dir / "root");
  // Each path ends in a slash or a dot segment and so names a folder; the valid ok.json placed
  // first is not written either.
  for (const std::string path : {"flows/", "flows/.", "a/b/", "new/./"}) {
    auto result = apply_project_file_changes(dir / "root", {{"ok.json", "1"}, {path, "x"}}, {});
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), "INVALID_PROJECT_FILE_PATH: " + path);
    EXPECT_EQ(tree(dir / "root"), before) << path;
  }
}

TEST(ApplyProjectFileChanges, DotSegmentsAreNotDuplicatesAndTheLaterWriteWins) {
  Folder dir;
  // The duplicate check does not fold flows/./a.json into flows/a.json, yet both name one file on
  // disk, so the writes run in order and 2 remains.
  ASSERT_TRUE(apply_project_file_changes(dir.path(), {{"flows/a.json", "1"}, {"flows/./a.json", "2"}}, {}));
  EXPECT_EQ(read_file(dir / "flows/a.json"), "2");
}

// The third target is a folder: the batch fails, files 1-2 are restored byte
// for byte (or removed when new), the folders it made are removed deepest
// first, and no temporary file is left.
TEST(ApplyProjectFileChanges, FailedWriteRollsBackEverything) {
  Folder dir;
  // The length 13 is passed so the embedded NUL is kept; with CR LF and a 0xff byte, the restore
  // must be byte exact.
  const std::string old_bytes("old\r\n\0bytes\xff", 13);
  write_file(dir / "one.json", old_bytes);
  // three.json is made a folder holding a file, so replacing it fails with EISDIR after one.json
  // and two.json are written, and the folder's content must survive.
  fs::create_directories(dir / "three.json");
  write_file(dir / "three.json" / "inner", "keep");
  auto before = tree(dir.path());

  auto result = apply_project_file_changes(
      dir.path(), {{"one.json", "new one"}, {"new/deeper/two.json", "new two"}, {"three.json", "x"}},
      {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "WRITE_PROJECT_FILE_FAILED: " + (dir / "three.json").string() +
                                ": Is a directory (os error 21)");
  EXPECT_EQ(read_file(dir / "one.json"), old_bytes);
  EXPECT_EQ(tree(dir.path()), before);  // new/deeper and new gone, no temporary files
  EXPECT_FALSE(has_temp_files(dir.path()));
  // The .quillmark folder, absent before the batch, is not left behind after the failure.
  EXPECT_FALSE(fs::exists(dir / ".quillmark"));
}

TEST(ApplyProjectFileChanges, NewFolderWithForeignContentStays) {
  Folder dir;
  // blocker.json is a non-empty folder, so writing a file to that path fails after
  // new/deeper/a.json has been written.
  fs::create_directories(dir / "blocker.json");
  write_file(dir / "blocker.json" / "x", "");
  // The first write makes new/deeper; another program drops a file into "new"
  // meanwhile, which this test stands in for by pre-creating it in a second
  // batch that fails the same way.
  auto first = apply_project_file_changes(dir.path(), {{"new/deeper/a.json", "a"}, {"blocker.json", "b"}}, {});
  ASSERT_FALSE(first);
  // The rollback removes both folders the batch made, new and new/deeper.
  EXPECT_FALSE(fs::exists(dir / "new"));

  // new now exists before the batch, so only new/deeper is made and then removed; new and the
  // foreign file stay.
  write_file(dir / "new" / "foreign.txt", "theirs");
  auto second = apply_project_file_changes(dir.path(), {{"new/deeper/a.json", "a"}, {"blocker.json", "b"}}, {});
  ASSERT_FALSE(second);
  EXPECT_FALSE(fs::exists(dir / "new" / "deeper"));
  EXPECT_EQ(read_file(dir / "new" / "foreign.txt"), "theirs");
}

TEST(ApplyProjectFileChanges, FailedDeletionRollsBackTheWrites) {
  Folder dir;
  write_file(dir / "a.json", "old a");
  fs::create_directories(dir / "folder.json");
  // missing.json is skipped as before; folder.json cannot be deleted as a file, and that failure
  // comes after both writes, so a.json gets its old bytes back and the new b.json is removed.
  auto result = apply_project_file_changes(dir.path(), {{"a.json", "new a"}, {"b.json", "new b"}},
                                           {"missing.json", "folder.json"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "DELETE_PROJECT_FILE_FAILED: " + (dir / "folder.json").string() +
                                ": Is a directory (os error 21)");
  EXPECT_EQ(read_file(dir / "a.json"), "old a");
  EXPECT_FALSE(fs::exists(dir / "b.json"));
  EXPECT_TRUE(fs::is_directory(dir / "folder.json"));
}

TEST(ApplyProjectFileChanges, ReplacesFilesWholeAndKeepsPermissions) {
  Folder dir;
  write_file(dir / "a.json", "old");
  // The file is replaced by a new inode, so a mode of 0640 afterwards shows that the old mode is
  // carried over to the new file.
  fs::permissions(dir / "a.json", fs::perms(0640));
  struct stat before {};
  ASSERT_EQ(::stat((dir / "a.json").c_str(), &before), 0);
  ASSERT_TRUE(apply_project_file_changes(dir.path(), {{"a.json", "new"}}, {}));
  struct stat after {};
  ASSERT_EQ(::stat((dir / "a.json").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file was renamed into place
  // Masking with 07777 drops the file-type bits of st_mode and keeps only permission, setuid,
  // setgid and sticky bits.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(dir / "a.json"), "new");
}

TEST(ApplyProjectFileChanges, LeftoverTemporaryFilesAreRemovedByTheNextBatch) {
  Folder dir;
  // A prefixed file with truncated JSON stands for one left by an interrupted batch;
  // private-notes.json has no prefix and must stay.
  write_file(dir / ".quillmark" / (std::string(kTempPrefix) + "999-1-abc.tmp"), "{\"trunc");
  write_file(dir / ".quillmark" / "private-notes.json", "{}");
  ASSERT_TRUE(apply_project_file_changes(dir.path(), {{"a.json", "{}"}}, {}));
  EXPECT_EQ(tree(dir / ".quillmark"), std::vector<std::string>{"private-notes.json"});
}

TEST(ApplyProjectFileChanges, TemporaryFolderIsConfinedLikeATarget) {
  Folder dir, outside;
  fs::path root = dir / "project";
  fs::create_directories(root / "inner");
  write_file(root / "a.json", "old");

  // Each setup makes .quillmark something other than a real folder inside the root: a link leading
  // outside, a link to a folder inside, or a plain file. All three are refused the same way,
  // before any write.
  const std::vector<std::function<void()>> setups = {
      [&] { fs::create_directory_symlink(outside.path(), root / ".quillmark"); },
      [&] { fs::create_directory_symlink(root / "inner", root / ".quillmark"); },
      [&] { write_file(root / ".quillmark", "a file"); },
  };
  for (const auto& setup : setups) {
    setup();
    auto result = apply_project_file_changes(root, {{"a.json", "new"}, {"b/c.json", "c"}}, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "INVALID_PROJECT_FILE_PATH: .quillmark");
    EXPECT_EQ(read_file(root / "a.json"), "old");
    EXPECT_FALSE(fs::exists(root / "b"));
    // Nothing is written through either link.
    EXPECT_TRUE(tree(outside.path()).empty());
    EXPECT_TRUE(tree(root / "inner").empty());
    // fs::remove deletes the link or the file itself, not a link's target, so the next setup
    // starts with .quillmark absent.
    fs::remove(root / ".quillmark");
  }
}

TEST(SnapshotProjectPath, KindsOfTargets) {
  Folder dir;
  write_file(dir / "f", "bytes");
  fs::create_directories(dir / "d");
  // The link points to a path that does not exist.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  auto file = snapshot_project_path(dir / "f");
  ASSERT_TRUE(file);
  ASSERT_TRUE(std::holds_alternative<BackupFile>(*file));
  EXPECT_EQ(std::get<BackupFile>(*file).bytes, "bytes");
  EXPECT_TRUE(std::holds_alternative<BackupDirectory>(*snapshot_project_path(dir / "d")));
  EXPECT_TRUE(std::holds_alternative<BackupMissing>(*snapshot_project_path(dir / "missing")));
  // A dangling link is reported as missing, the same as a path that does not exist.
  EXPECT_TRUE(std::holds_alternative<BackupMissing>(*snapshot_project_path(dir / "dangling")));
}

}  // namespace
}  // namespace qm::project_files
