// The bodies of this module's repository commands: author identity read and
// write, the head snapshot, and the failure log line.
#include <regex>

#include "core/log.hpp"
#include "git_repository/locks.hpp"
#include "git_repository/repository_commands.hpp"
#include "test_support.hpp"

namespace qm::test {
namespace {

namespace gr = git_repository;

// Gives the error text of a failed Result and an empty string for a success, so an expected error
// code can be checked in one EXPECT_EQ and an unexpected success shows up as a mismatch against ""
// instead of a call to error() on a value.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string() : result.error();
}

// Gives each identity case a fresh repository made with init_repo(repo_, false), and resets git's
// global configuration afterwards because several cases write --global values.
class Identity : public ::testing::Test {
 protected:
  void SetUp() override { init_repo(repo_, false); }
  // The global file is the one GIT_CONFIG_GLOBAL names, so --global writes made here would
  // otherwise reach every later case. Deleting it and writing it again leaves only
  // init.defaultBranch = main.
  void TearDown() override {
    ::unlink(std::getenv("GIT_CONFIG_GLOBAL"));
    write_file(std::getenv("GIT_CONFIG_GLOBAL"), "[init]\n\tdefaultBranch = main\n");
  }
  TempDir dir_;
  fs::path repo_ = dir_ / "repo";
};

// Each step adds one configuration value and reads again. configuredLocally turns true only once
// both name and email are set with --local, while the returned name and email are git's effective
// values, which may come from the global file.
TEST_F(Identity, ReadPrefersTheRepositorysOwnValues) {
  auto none = gr::git_get_author_identity(repo_.string());
  ASSERT_TRUE(none.has_value()) << none.error();
  // With nothing configured the read still succeeds, with empty strings and the flag false; the
  // JSON keys come out in the order name, email, configuredLocally.
  EXPECT_EQ(gr::to_json(*none).dump(), R"({"name":"","email":"","configuredLocally":false})");

  // --global writes land in the GIT_CONFIG_GLOBAL file, which TearDown resets.
  git(repo_, {"config", "--global", "user.name", "Global Name"});
  git(repo_, {"config", "--global", "user.email", "global@example.test"});
  auto global_only = gr::git_get_author_identity(repo_.string());
  ASSERT_TRUE(global_only.has_value()) << global_only.error();
  EXPECT_EQ(global_only->name, "Global Name");
  EXPECT_EQ(global_only->email, "global@example.test");
  EXPECT_FALSE(global_only->configuredLocally);

  git(repo_, {"config", "--local", "user.name", "Local Name"});
  // Only user.name is local here, so the email still comes from the global file and the flag stays
  // false.
  auto name_only = gr::git_get_author_identity(repo_.string());
  EXPECT_EQ(name_only->name, "Local Name");
  EXPECT_EQ(name_only->email, "global@example.test");
  EXPECT_FALSE(name_only->configuredLocally);

  git(repo_, {"config", "--local", "user.email", "local@example.test"});
  auto both = gr::git_get_author_identity(repo_.string());
  EXPECT_EQ(both->name, "Local Name");
  EXPECT_EQ(both->email, "local@example.test");
  EXPECT_TRUE(both->configuredLocally);

  // A local name of spaces is absent, and git's effective value is that same
  // blank text, so the name comes back empty.
  git(repo_, {"config", "--local", "user.name", "   "});
  auto blank = gr::git_get_author_identity(repo_.string());
  EXPECT_EQ(blank->name, "");
  EXPECT_FALSE(blank->configuredLocally);
}

TEST_F(Identity, WriteTrimsAndStoresLiterally) {
  auto written = gr::git_set_author_identity(repo_.string(), "  Ann  ", "\t-ann@example.test ");
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(gr::to_json(*written).dump(),
            R"({"name":"Ann","email":"-ann@example.test","configuredLocally":true})");
  EXPECT_EQ(git(repo_, {"config", "--local", "user.name"}), "Ann");
  // A value that looks like an option is stored as the value.
  EXPECT_EQ(git(repo_, {"config", "--local", "user.email"}), "-ann@example.test");
  // A name of "--unset" is stored as the name and is not taken as an option of git config.
  auto option_like = gr::git_set_author_identity(repo_.string(), "--unset", "x@example.test");
  ASSERT_TRUE(option_like.has_value()) << option_like.error();
  EXPECT_EQ(git(repo_, {"config", "--local", "user.name"}), "--unset");
}

// A NUL inside a value cannot be passed to git as an argument, so the write fails to start git. It
// must not store the text cut off at the NUL.
TEST_F(Identity, ValuesHoldingNulAreNeverStoredCutShort) {
  ASSERT_TRUE(gr::git_set_author_identity(repo_.string(), "Old", "old@example.test").has_value());
  using namespace std::string_literals;
  // The s suffix keeps the NUL and "Evil" inside the std::string; a plain char literal would end
  // at the NUL.
  auto refused = gr::git_set_author_identity(repo_.string(), "Ann\0Evil"s, "ann@example.test");
  // The failed start is reported under the same GIT_NOT_FOUND code as a missing git, followed by
  // the OS error text. Both earlier values remain as they were.
  EXPECT_EQ(error_of(refused), "GIT_NOT_FOUND: Invalid argument (os error 22)");
  EXPECT_EQ(git(repo_, {"config", "--local", "user.name"}), "Old");
  EXPECT_EQ(git(repo_, {"config", "--local", "user.email"}), "old@example.test");
  // The name is written first, so it is kept; the email is never cut short.
  refused = gr::git_set_author_identity(repo_.string(), "Ann", "ann@example.test\0evil"s);
  EXPECT_EQ(error_of(refused), "GIT_NOT_FOUND: Invalid argument (os error 22)");
  EXPECT_EQ(git(repo_, {"config", "--local", "user.email"}), "old@example.test");
}

// The blank check runs before any lock is taken and before git is looked for. The lock folder is
// already held and git cannot be found, yet all three cases give INVALID_GIT_AUTHOR. The cases are
// a name of only spaces, an email of only blanks and a newline, and both empty.
TEST_F(Identity, BlankIdentityIsRefusedWithoutLocksOrGit) {
  // Another process holds the repository's lock folder: no lock is taken.
  const fs::path folder = gr::lock_folder_for_key(repo_);
  fs::create_directories(folder);
  write_file(folder / "owner", "1");
  // While this object lives, git is searched only in an empty folder, so any call that reached git
  // would fail with GIT_NOT_FOUND instead.
  PathOverride no_git((dir_ / "empty-bin").string());
  for (auto [name, email] : {std::pair{"   ", "a@example.test"}, std::pair{"Ann", " \n "},
                             std::pair{"", ""}}) {
    auto refused = gr::git_set_author_identity(repo_.string(), name, email);
    EXPECT_EQ(error_of(refused), "INVALID_GIT_AUTHOR");
  }
  // Removes the held lock folder so it does not outlast this case.
  fs::remove_all(folder);
}

// A folder that exists but is outside a repository gives NOT_A_REPO for both read and write. A
// folder that does not exist is not checked beforehand, so starting git there fails with the OS
// "No such file" error under GIT_NOT_FOUND.
TEST_F(Identity, OutsideARepositoryAndMissingFolders) {
  fs::create_directories(dir_ / "plain");
  EXPECT_EQ(error_of(gr::git_get_author_identity((dir_ / "plain").string())), "NOT_A_REPO");
  EXPECT_EQ(error_of(gr::git_set_author_identity((dir_ / "plain").string(), "A", "a@b")),
            "NOT_A_REPO");
  // git is started in the missing folder itself.
  EXPECT_EQ(error_of(gr::git_get_author_identity((dir_ / "missing").string())),
            "GIT_NOT_FOUND: No such file or directory (os error 2)");
}

class HeadSnapshot : public ::testing::Test {
 protected:
  void SetUp() override { init_repo(repo_); }
  TempDir dir_;
  fs::path repo_ = dir_ / "repo";
};

// The checks run in order. A missing path and a plain file both give INVALID_PATH, a folder
// outside a repository gives NOT_A_REPO, and a repository with no commit passes git's own error
// text through, which names HEAD.
TEST_F(HeadSnapshot, ErrorsBeforeReadingTheTree) {
  EXPECT_EQ(error_of(gr::git_head_project_snapshot((dir_ / "missing").string())), "INVALID_PATH");
  // A plain file is no project folder (and never a git that cannot start).
  write_file(dir_ / "file.txt", "x");
  EXPECT_EQ(error_of(gr::git_head_project_snapshot((dir_ / "file.txt").string())), "INVALID_PATH");
  fs::create_directories(dir_ / "plain");
  EXPECT_EQ(error_of(gr::git_head_project_snapshot((dir_ / "plain").string())), "NOT_A_REPO");
  // No commit yet: git's error output for HEAD.
  auto unborn = gr::git_head_project_snapshot(repo_.string());
  ASSERT_FALSE(unborn.has_value());
  EXPECT_NE(unborn.error().find("HEAD"), std::string::npos) << unborn.error();
}

// The snapshot reads the HEAD tree under the project folder only. It leaves out "my game2", whose
// name merely extends "my game", as well as outside.json and anything uncommitted.
TEST_F(HeadSnapshot, ProjectInASubfolder) {
  const fs::path game = repo_ / "games" / "my game";
  write_file(game / "project.json", "{\"a\":1}\r\n");
  write_file(game / "flows" / "flow_1.json", "{}\n");
  write_file(game / "assets" / "image.png", "\x89PNG");
  write_file(game / "UPPER.JSON", "{}");
  write_file(game / "broken.json", "\xff\xfe");
  write_file(game / ".quillmark" / "private-notes.json", "{\"secret\":true}");
  write_file(game / ".quillmark" / "other.json", "{}");
  write_file(repo_ / "games" / "my game2" / "project.json", "{}");
  write_file(repo_ / "outside.json", "{}");
  // The private notes are committed, so their absence from the snapshot shows they are filtered by
  // path and not by git status.
  commit_all(repo_);  // the private notes are committed too
  ASSERT_EQ(git(repo_, {"ls-files", "games/my game/.quillmark/private-notes.json"}),
            "games/my game/.quillmark/private-notes.json");
  // Written after the commit, so it is in the working tree but not in HEAD and must not appear.
  write_file(game / "uncommitted.json", "{}");

  auto snapshot = gr::git_head_project_snapshot(game.string());
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_EQ(snapshot->refName, "HEAD");
  EXPECT_EQ(snapshot->commit, git(repo_, {"rev-parse", "HEAD"}));
  std::vector<std::string> blob_paths;
  for (const auto& [path, id] : snapshot->blobIds) {
    blob_paths.push_back(path);
    // Each key is the path relative to the project folder, and its id equals git's id for
    // "games/my game/" plus that key in HEAD.
    EXPECT_EQ(id, git(repo_, {"rev-parse", "HEAD:games/my game/" + path}));
  }
  // blobIds lists every committed file below the project except the private notes, in byte order
  // ('.' before 'U' before 'a'). That covers the binary image, UPPER.JSON and broken.json too.
  EXPECT_EQ(blob_paths, (std::vector<std::string>{".quillmark/other.json", "UPPER.JSON", "assets/image.png",
                                                  "broken.json", "flows/flow_1.json", "project.json"}));
  std::vector<std::string> file_paths;
  for (const auto& [path, text] : snapshot->files) file_paths.push_back(path);
  // files holds text only for three entries; UPPER.JSON (the ".json" match is case-sensitive) and
  // broken.json have only blob ids. The text is kept byte for byte, including the "\r\n".
  EXPECT_EQ(file_paths, (std::vector<std::string>{".quillmark/other.json", "flows/flow_1.json", "project.json"}));
  EXPECT_EQ(snapshot->files.at("project.json"), "{\"a\":1}\r\n");

  // In the JSON, refName comes first and commit second, and files is an object keyed by relative
  // path.
  const std::string json = gr::to_json(*snapshot).dump();
  EXPECT_TRUE(json.starts_with("{\"refName\":\"HEAD\",\"commit\":\"")) << json;
  EXPECT_NE(json.find("\"files\":{\".quillmark/other.json\""), std::string::npos) << json;
}

// With the project at the repository's top, keys are relative to the root. Despite its name,
// .keep-untracked is committed by commit_all, so it has a blob id; it is not ".json", so it has no
// text.
TEST_F(HeadSnapshot, ProjectAtTheTopAndEmptyProject) {
  write_file(repo_ / "project.json", "{}");
  write_file(repo_ / "empty" / ".keep-untracked", "");
  git(repo_, {"add", "project.json"});
  commit_all(repo_);
  fs::create_directories(repo_ / "empty");
  auto top = gr::git_head_project_snapshot(repo_.string());
  ASSERT_TRUE(top.has_value()) << top.error();
  ASSERT_EQ(top->files.count("project.json"), 1u);
  EXPECT_EQ(top->blobIds.count("empty/.keep-untracked"), 1u);
}

// A ".json" that is a link (git stores its target's path as the blob) is a
// non-record file: its path never reaches the page as a record's text.
TEST_F(HeadSnapshot, JsonLinksAreNotRecords) {
  // Git stores a link as a blob holding the target path. The link therefore has a blob id, but it
  // must not be read as record text the way real.json is.
  write_file(repo_ / "game" / "project.json", "{}");
  write_file(repo_ / "game" / "flows" / "real.json", "{\"id\":1}");
  fs::create_symlink("../../secret.json", repo_ / "game" / "flows" / "linked.json");
  commit_all(repo_);
  auto snapshot = gr::git_head_project_snapshot((repo_ / "game").string());
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_EQ(snapshot->files.count("flows/real.json"), 1u);
  EXPECT_EQ(snapshot->files.count("flows/linked.json"), 0u);
  EXPECT_EQ(snapshot->blobIds.count("flows/linked.json"), 1u);
}

// An existing project folder with nothing committed below it gives empty maps, not an error, and
// still yields a JSON object that starts with refName.
TEST_F(HeadSnapshot, NothingCommittedBelowTheProject) {
  write_file(repo_ / "elsewhere.json", "{}");
  commit_all(repo_);
  fs::create_directories(repo_ / "game");
  auto empty = gr::git_head_project_snapshot((repo_ / "game").string());
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->files.empty());
  EXPECT_TRUE(empty->blobIds.empty());
  EXPECT_EQ(gr::to_json(*empty).dump().substr(0, 11), "{\"refName\":");
}

// A private notes path matches only at the project's top, ignoring letter case and accepting a
// backslash as separator; a deeper folder or an extra suffix does not match.
TEST(PrivateNotes, PathTable) {
  EXPECT_TRUE(gr::is_private_notes_path(".quillmark/private-notes.json"));
  EXPECT_TRUE(gr::is_private_notes_path(".QuillMark\\Private-Notes.JSON"));
  EXPECT_FALSE(gr::is_private_notes_path("sub/.quillmark/private-notes.json"));
  EXPECT_FALSE(gr::is_private_notes_path(".quillmark/private-notes.json.bak"));
}

// read_git_blob returns the raw blob bytes, here a NUL, 0xff and "\r\n", unchanged. An id that
// names no object gives a non-empty error text.
TEST(GitBlob, ReadsBytesOrGitsError) {
  TempDir dir;
  init_repo(dir / "repo");
  write_file(dir / "repo" / "bin.dat", std::string("\0\xff\r\n", 4));
  commit_all(dir / "repo");
  const std::string id = git(dir / "repo", {"rev-parse", "HEAD:bin.dat"});
  auto bytes = gr::read_git_blob(dir / "repo", id);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(*bytes, std::string("\0\xff\r\n", 4));
  auto missing = gr::read_git_blob(dir / "repo", "0123456789012345678901234567890123456789");
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().empty());
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

// log_git_failure writes one ERROR line per failure and nothing for a success, even one with
// stderr text. A failed command's text is its stderr, else its stdout, else empty. An error Result
// logs its code, and Results of any value type are accepted.
TEST(GitFailureLog, OneErrorLineForFailuresOnly) {
  TempDir dir;
  const fs::path file = dir / "logs" / "app.log";
  ASSERT_TRUE(log::install({log::Level::Info, false, file}).has_value());
  using gr::GitCommandResult;
  const Result<GitCommandResult> succeeded = GitCommandResult{true, "out", "warning"};
  const Result<GitCommandResult> failed_stdout = GitCommandResult{false, "nothing to commit", ""};
  const Result<GitCommandResult> failed_both = GitCommandResult{false, "out", "fatal: no"};
  const Result<GitCommandResult> failed_empty = GitCommandResult{false, "", ""};
  // fail builds an error Result that carries the given code as its text.
  const Result<GitCommandResult> error = fail("REPOSITORY_BUSY");
  const Result<gr::GitTreeSnapshot> session_error = fail("FOREIGN_MERGE_IN_PROGRESS");
  // The outcome comes back as it came.
  EXPECT_EQ(&gr::log_git_failure("fetch", succeeded), &succeeded);
  gr::log_git_failure("save draft", failed_stdout);
  gr::log_git_failure("apply merge", failed_both);
  gr::log_git_failure("fetch", failed_empty);
  gr::log_git_failure("save draft", error);
  gr::log_git_failure("prepare merge", session_error);
  log::uninstall();

  // Each record starts with its "[date][time]" stamp.
  std::vector<std::string> lines;
  const std::string text = read_file(file);
  // Splitting on the stamp (token index -1) yields the text between stamps. The empty piece before
  // the first stamp is dropped, and trailing line ends are stripped from each record.
  const std::regex stamp(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\])");
  for (std::sregex_token_iterator it(text.begin(), text.end(), stamp, -1), end; it != end; ++it) {
    std::string line = *it;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  // The succeeded outcome is absent. failed_empty ends right after "failed: " because both of its
  // outputs are empty.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[app_lib::git_commands][ERROR] Quillmark Git save draft failed: nothing to commit",
                       "[app_lib::git_commands][ERROR] Quillmark Git apply merge failed: fatal: no",
                       "[app_lib::git_commands][ERROR] Quillmark Git fetch failed: ",
                       "[app_lib::git_commands][ERROR] Quillmark Git save draft failed: REPOSITORY_BUSY",
                       "[app_lib::git_commands][ERROR] Quillmark Git prepare merge failed: FOREIGN_MERGE_IN_PROGRESS",
                   }));
}

}  // namespace
}  // namespace qm::test
