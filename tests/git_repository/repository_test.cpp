// Repository queries: context, porcelain status, pathspecs, author identity,
// origin's default branch and the commit of the project folder alone.
#include "git_repository/repository.hpp"
#include "test_support.hpp"

namespace qm::test {
namespace {

namespace gr = git_repository;

// resolve_repository_context reports a failure as an error and a folder outside any repository as
// an empty optional. This helper records a test failure for either case and then returns a default
// context, so the case can go on.
gr::RepositoryContext context_of(const fs::path& folder) {
  auto context = gr::resolve_repository_context(folder);
  EXPECT_TRUE(context.has_value()) << (context ? "" : context.error());
  EXPECT_TRUE(context && context->has_value());
  return context && *context ? **context : gr::RepositoryContext{};
}

// The input is NUL-separated: a two-character code, a space, then the path. For an R or C code the
// next field is origPath. Of these seven records the 1-byte "?" is skipped, which leaves six
// entries.
TEST(PorcelainStatus, ParsesRecordsRenamesAndProjectMembership) {
  using std::string_literals::operator""s;
  const std::string output =
      " M proj/a.json\0"s
      "?? proj-other/x.json\0"s
      "R  proj/new.json\0other/old.json\0"s
      "C  elsewhere/copy.txt\0proj/source.txt\0"s
      "?\0"s  // shorter than 4 bytes: skipped
      "A  proj\0"s
      "R  proj/last.json\0"s;  // ends right after a rename: empty origPath
  // The second argument is the project prefix; inProject and origInProject are both judged against
  // it.
  auto entries = gr::parse_porcelain_status(output, "proj");
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].code, " M");
  EXPECT_EQ(entries[0].path, "proj/a.json");
  EXPECT_TRUE(entries[0].inProject);
  EXPECT_FALSE(entries[0].origPath.has_value());
  EXPECT_FALSE(entries[0].origInProject.has_value());

  EXPECT_EQ(entries[1].path, "proj-other/x.json");
  EXPECT_FALSE(entries[1].inProject);  // a sibling whose name extends the project's

  EXPECT_EQ(entries[2].path, "proj/new.json");
  EXPECT_EQ(entries[2].origPath, "other/old.json");
  EXPECT_TRUE(entries[2].inProject);
  // origInProject is set only when there is an origPath; this rename comes from outside the
  // project.
  EXPECT_EQ(entries[2].origInProject, false);

  EXPECT_EQ(entries[3].path, "elsewhere/copy.txt");
  EXPECT_FALSE(entries[3].inProject);
  EXPECT_EQ(entries[3].origInProject, true);

  EXPECT_EQ(entries[4].path, "proj");
  EXPECT_TRUE(entries[4].inProject);

  // A rename at the very end has no following field, so origPath is empty and, being empty, lies
  // outside the project.
  EXPECT_EQ(entries[5].origPath, "");
  EXPECT_EQ(entries[5].origInProject, false);

  // Untracked entries never block; renames from outside do.
  auto blocking = gr::collect_blocking_changes(entries);
  ASSERT_EQ(blocking.size(), 3u);
  EXPECT_EQ(blocking[0].path, "proj/new.json");
  EXPECT_EQ(blocking[1].path, "elsewhere/copy.txt");
  EXPECT_EQ(blocking[2].path, "proj/last.json");
}

// The path matches when the prefix is empty, when it equals the prefix, or when it starts with the
// prefix followed by "/". The match is case-sensitive and anchored at the start, and "*" or "[x]"
// in a prefix are plain characters.
TEST(PorcelainStatus, PathInProjectTable) {
  struct Case {
    const char* path;
    const char* prefix;
    bool in;
  } cases[] = {
      {"anything/at/all", "", true}, {"p", "p", true},         {"p/x", "p", true},
      {"px/y", "p", false},          {"P/x", "p", false},      {"a/p/x", "p", false},
      {"a b/[x]*/f", "a b/[x]*", true}, {"a b/[x]/f", "a b/[x]*", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gr::path_in_project(c.path, c.prefix), c.in) << c.path << " in " << c.prefix;
}

// Every field of the context is canonical: reaching the project through a linked folder still
// gives the real root and project paths.
TEST(RepositoryContext, TopSubfolderAndOutside) {
  TempDir dir;
  init_repo(dir / "repo");
  fs::create_directories(dir / "repo" / "games" / "my game");
  fs::create_directories(dir / "plain");

  auto top = context_of(dir / "repo");
  EXPECT_EQ(top.root, dir / "repo");
  EXPECT_TRUE(top.projectRelative.empty());
  // At the top the pathspec is ":(top)", which covers the whole repository.
  EXPECT_EQ(gr::project_pathspec(top), ":(top)");

  // Reached through a link: the context is canonical.
  fs::create_directory_symlink(dir / "repo" / "games", dir / "link");
  auto sub = context_of(dir / "link" / "my game");
  EXPECT_EQ(sub.root, dir / "repo");
  EXPECT_EQ(sub.projectDir, dir / "repo" / "games" / "my game");
  EXPECT_EQ(sub.projectRelative, fs::path("games/my game"));
  // A subfolder gets ":(top,literal)" so git reads spaces, "*" and brackets in the name as plain
  // characters.
  EXPECT_EQ(gr::project_pathspec(sub), ":(top,literal)games/my game");

  auto outside = gr::resolve_repository_context(dir / "plain");
  ASSERT_TRUE(outside.has_value()) << outside.error();
  EXPECT_FALSE(outside->has_value());

  // Inside the git folder there is no work tree: not a repository for us.
  auto inside_git = gr::resolve_repository_context(dir / "repo" / ".git");
  ASSERT_TRUE(inside_git.has_value()) << inside_git.error();
  EXPECT_FALSE(inside_git->has_value());
}

// Unlike git_get_author_identity, this demands local values. Global values alone and a local name
// of only spaces both give GIT_AUTHOR_REQUIRED.
TEST(AuthorIdentity, OnlyTheRepositorysOwnConfigurationCounts) {
  TempDir dir;
  init_repo(dir / "repo", false);
  auto context = context_of(dir / "repo");
  git(dir / "repo", {"config", "--global", "user.name", "Global Name"});
  git(dir / "repo", {"config", "--global", "user.email", "global@example.test"});
  auto global_only = gr::require_author_identity(context);
  ASSERT_FALSE(global_only.has_value());
  EXPECT_EQ(global_only.error(), "GIT_AUTHOR_REQUIRED");

  git(dir / "repo", {"config", "--local", "user.name", "   "});
  git(dir / "repo", {"config", "--local", "user.email", "me@example.test"});
  auto blank_name = gr::require_author_identity(context);
  ASSERT_FALSE(blank_name.has_value());
  EXPECT_EQ(blank_name.error(), "GIT_AUTHOR_REQUIRED");

  git(dir / "repo", {"config", "--local", "user.name", "Me"});
  EXPECT_TRUE(gr::require_author_identity(context).has_value());
  // No fixture resets the global file here, so the global values are unset by hand.
  git(dir / "repo", {"config", "--global", "--unset", "user.name"});
  git(dir / "repo", {"config", "--global", "--unset", "user.email"});
}

TEST(CommitProjectScope, CommitsTheLiteralProjectFolderOnly) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  init_repo(repo);
  write_file(repo / "README.md", "base\n");
  commit_all(repo);

  // "p*" would match "px" as a wildcard; the pathspec is literal.
  write_file(repo / "p*" / "project.json", "{}\n");
  write_file(repo / "px" / "untracked.json", "{}\n");
  auto context = context_of(repo / "p*");
  // A message that starts with "--" is used as the subject and is not taken as an option.
  auto committed = gr::commit_project_scope(context, "--save the game");
  ASSERT_TRUE(committed.has_value()) << committed.error();
  EXPECT_TRUE(committed->success) << committed->stderr_text;
  EXPECT_EQ(git(repo, {"log", "-1", "--format=%s"}), "--save the game");
  EXPECT_EQ(git(repo, {"show", "--name-only", "--format=", "HEAD"}), "p*/project.json");
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "?? px/");

  // Nothing left to commit: git's own unsuccessful result, not an error.
  auto empty = gr::commit_project_scope(context, "again");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_FALSE(empty->success);
}

// Any tracked change outside the project makes the commit fail with OUTSIDE_CHANGES before
// anything is committed. A staged rename into the project counts, and so does a modified file
// elsewhere; an untracked file elsewhere does not.
TEST(CommitProjectScope, ChangesOutsideTheProjectBlock) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  init_repo(repo);
  write_file(repo / "other" / "old.json", "{\"a\":1}\n");
  write_file(repo / "game" / "project.json", "{}\n");
  commit_all(repo);
  auto context = context_of(repo / "game");

  // A rename from outside into the project.
  git(repo, {"mv", "other/old.json", "game/moved.json"});
  auto renamed = gr::commit_project_scope(context, "m");
  ASSERT_FALSE(renamed.has_value());
  EXPECT_EQ(renamed.error(), "OUTSIDE_CHANGES");
  // Moving the file back makes the index match HEAD again before the next case.
  git(repo, {"mv", "game/moved.json", "other/old.json"});

  // A modified tracked file outside blocks; an untracked one does not.
  write_file(repo / "other" / "old.json", "{\"a\":2}\n");
  auto modified = gr::commit_project_scope(context, "m");
  ASSERT_FALSE(modified.has_value());
  EXPECT_EQ(modified.error(), "OUTSIDE_CHANGES");
  git(repo, {"checkout", "--", "other/old.json"});
  write_file(repo / "other" / "new.txt", "x\n");
  write_file(repo / "game" / "project.json", "{\"v\":2}\n");
  auto ok = gr::commit_project_scope(context, "m");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_TRUE(ok->success) << ok->stderr_text;
  // After the commit only the untracked outside file remains, so the project change went in alone.
  EXPECT_EQ(git(repo, {"status", "--porcelain", "--untracked-files=all"}), "?? other/new.txt");
}

// At the top the ":(top)" pathspec also takes in untracked files in subfolders, which leaves the
// status empty.
TEST(CommitProjectScope, ProjectAtTheTopCommitsEverything) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  init_repo(repo);
  write_file(repo / "a.json", "{}\n");
  write_file(repo / "sub" / "b.json", "{}\n");
  auto context = context_of(repo);
  auto committed = gr::commit_project_scope(context, "all");
  ASSERT_TRUE(committed.has_value()) << committed.error();
  EXPECT_TRUE(committed->success);
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "");
}

// origin_default_branch only reads what is already known locally. It gives an empty optional until
// refresh_origin_default_branch has asked the remote, and the refresh gives NO_DEFAULT_BRANCH when
// there is no origin.
TEST(OriginDefaultBranch, UnknownUntilAskedFromTheRemote) {
  TempDir dir;
  git(dir.path(), {"init", "-q", "--bare", "-b", "main", (dir / "remote.git").string()});
  const fs::path repo = dir / "repo";
  init_repo(repo);
  write_file(repo / "a.txt", "a\n");
  commit_all(repo);
  auto context = context_of(repo);

  auto no_remote = gr::refresh_origin_default_branch(context);
  ASSERT_FALSE(no_remote.has_value());
  EXPECT_EQ(no_remote.error(), "NO_DEFAULT_BRANCH");

  git(repo, {"remote", "add", "origin", (dir / "remote.git").string()});
  git(repo, {"push", "-q", "origin", "main"});
  auto before = gr::origin_default_branch(context);
  ASSERT_TRUE(before.has_value()) << before.error();
  EXPECT_FALSE(before->has_value());

  auto refreshed = gr::refresh_origin_default_branch(context);
  ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
  EXPECT_EQ(*refreshed, "main");
  auto after = gr::origin_default_branch(context);
  ASSERT_TRUE(after.has_value() && after->has_value());
  EXPECT_EQ(**after, "main");
}

TEST(RepositoryHelpers, ErrorTextsConfigReadsAndGitDir) {
  using gr::GitCommandResult;
  // The error text is stderr when present, else stdout, else GIT_COMMAND_FAILED.
  EXPECT_EQ(gr::git_command_error(GitCommandResult{false, "out", "err"}), "err");
  EXPECT_EQ(gr::git_command_error(GitCommandResult{false, "out", ""}), "out");
  EXPECT_EQ(gr::git_command_error(GitCommandResult{false, "", ""}), "GIT_COMMAND_FAILED");
  // A success with stderr text still passes; a failure's error is the text git_command_error
  // gives.
  EXPECT_TRUE(gr::require_git_success(GitCommandResult{true, "", "warning"}).has_value());
  EXPECT_EQ(gr::require_git_success(GitCommandResult{false, "", ""}).error(), "GIT_COMMAND_FAILED");

  TempDir dir;
  init_repo(dir / "repo");
  git(dir / "repo", {"config", "--local", "quill.value", "  spaced  "});
  // A scoped read returns the value with its surrounding spaces intact.
  auto spaced = gr::read_git_config_scoped(dir / "repo", "--local", "quill.value");
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(spaced->value_or("?"), "  spaced  ");
  git(dir / "repo", {"config", "--local", "quill.blank", " "});
  // read_git_config treats a value of only blanks as absent, just like a missing key. Starting git
  // in a missing folder is an error.
  EXPECT_FALSE(gr::read_git_config(dir / "repo", "quill.blank")->has_value());
  EXPECT_FALSE(gr::read_git_config(dir / "repo", "quill.missing")->has_value());
  auto missing_dir = gr::read_git_config(dir / "gone", "user.name");
  ASSERT_FALSE(missing_dir.has_value());
  EXPECT_TRUE(missing_dir.error().starts_with("GIT_NOT_FOUND: "));

  // A .git folder or a .git file counts, but a .git link whose target is missing does not.
  EXPECT_TRUE(gr::has_git_dir(dir / "repo"));
  EXPECT_FALSE(gr::has_git_dir(dir.path()));
  write_file(dir / "worktree-like" / ".git", "gitdir: /elsewhere\n");
  EXPECT_TRUE(gr::has_git_dir(dir / "worktree-like"));
  fs::create_directories(dir / "dangling");
  fs::create_symlink(dir / "nowhere", dir / "dangling" / ".git");
  EXPECT_FALSE(gr::has_git_dir(dir / "dangling"));
}

// Backslashes become slashes, and a byte that is not valid UTF-8 becomes the UTF-8 replacement
// character EF BF BD.
TEST(RepositoryHelpers, PathToSlashText) {
  EXPECT_EQ(gr::path_to_slash_text("a\\b/c"), "a/b/c");
  EXPECT_EQ(gr::path_to_slash_text(fs::path(std::string("x\xff"))), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qm::test
