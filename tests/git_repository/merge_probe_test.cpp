// The merge-in-progress probe over the common git folder and every linked
// worktree's git folder.
#include "git_repository/merge_probe.hpp"
#include "test_support.hpp"

namespace qm::test {
namespace {

namespace gr = git_repository;

bool probe(const fs::path& path) {
  auto answer = gr::merge_in_progress(path);
  EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error());
  return answer && *answer;
}

class MergeProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    init_repo(repo_);
    write_file(repo_ / "a.txt", "a\n");
    commit_all(repo_);
  }
  TempDir dir_;
  fs::path repo_ = dir_ / "repo";
};

TEST_F(MergeProbe, OutsideAnyRepositoryIsFalse) {
  fs::create_directories(dir_ / "plain");
  EXPECT_FALSE(probe(dir_ / "plain"));
  EXPECT_FALSE(probe(dir_ / "plain" / "not" / "yet"));
}

TEST_F(MergeProbe, EachMarkerInTheCommonGitFolderCounts) {
  EXPECT_FALSE(probe(repo_));
  for (const char* name : {"MERGE_HEAD", gr::kMergeStateFile, gr::kMergeOutputJournalFile}) {
    SCOPED_TRACE(name);
    write_file(repo_ / ".git" / name, "x");
    EXPECT_TRUE(probe(repo_));
    // A path that does not exist yet inside the repository is answered for it.
    EXPECT_TRUE(probe(repo_ / "new" / "folder"));
    fs::remove(repo_ / ".git" / name);
  }
  // A dangling link counts: the entry itself is examined, not its target.
  fs::create_symlink(dir_ / "nowhere", repo_ / ".git" / "MERGE_HEAD");
  EXPECT_TRUE(probe(repo_));
}

TEST_F(MergeProbe, AMarkerInALinkedWorktreeCountsForTheMainWorkTree) {
  git(repo_, {"worktree", "add", "-q", "-b", "draft", (dir_ / "wt").string()});
  EXPECT_FALSE(probe(repo_));
  // A stray file among the worktree folders holds no markers.
  write_file(repo_ / ".git" / "worktrees" / "stray", "x");
  EXPECT_FALSE(probe(repo_));

  const fs::path wt_git = repo_ / ".git" / "worktrees" / "wt";
  ASSERT_TRUE(fs::is_directory(wt_git));
  for (const char* name : {"MERGE_HEAD", gr::kMergeStateFile}) {
    SCOPED_TRACE(name);
    write_file(wt_git / name, "x");
    EXPECT_TRUE(probe(repo_));
    EXPECT_TRUE(probe(dir_ / "wt"));
    fs::remove(wt_git / name);
  }
  EXPECT_FALSE(probe(dir_ / "wt"));
}

TEST_F(MergeProbe, FindMergeStateEntryInOneFolder) {
  fs::create_directories(dir_ / "gitdir");
  EXPECT_FALSE(*gr::find_merge_state_entry(dir_ / "gitdir"));
  fs::create_directories(dir_ / "gitdir" / gr::kMergeOutputJournalFile);  // a folder counts too
  EXPECT_TRUE(*gr::find_merge_state_entry(dir_ / "gitdir"));
  // Below a plain file nothing exists.
  write_file(dir_ / "file", "x");
  auto below_file = gr::find_merge_state_entry(dir_ / "file");
  ASSERT_TRUE(below_file.has_value()) << below_file.error();
  EXPECT_FALSE(*below_file);
}

TEST_F(MergeProbe, InvalidPathsAndMissingGitAreErrors) {
  auto invalid = gr::merge_in_progress(fs::path());
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error(), "INVALID_PATH");
  PathOverride no_git((dir_ / "empty-bin").string());
  auto no_git_answer = gr::merge_in_progress(repo_);
  ASSERT_FALSE(no_git_answer.has_value());
  EXPECT_TRUE(no_git_answer.error().starts_with("GIT_NOT_FOUND: "));
}

}  // namespace
}  // namespace qm::test
