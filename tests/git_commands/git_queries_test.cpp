// The shared git queries and the network runner, against real repositories.
#include "git_commands/draft_binding.hpp"
#include "git_commands/git_queries.hpp"
#include "git_commands/remote_url.hpp"
#include "support.hpp"

namespace qm::test {
namespace {

namespace gc = git_commands;
namespace gr = git_repository;

// resolve_repository_context returns an expected that holds an optional. The two value() calls
// throw if either layer is empty, which ends the test at this call.
gr::RepositoryContext context_of(const fs::path& folder) {
  return gr::resolve_repository_context(folder).value().value();
}

TEST(GitQueries, CurrentDraftBranch) {
  TempDir dir;
  init_repo(dir / "r");
  write_file(dir / "r" / "a.txt", "a");
  commit_all(dir / "r");
  // A draft branch needs the quillmark/ prefix including the slash: main and quillmarkx are not
  // drafts, and a detached HEAD has no branch at all.
  EXPECT_EQ(gc::current_draft_branch(dir / "r").error(), "NOT_A_DRAFT");
  git(dir / "r", {"switch", "-q", "-c", "quillmarkx"});
  EXPECT_EQ(gc::current_draft_branch(dir / "r").error(), "NOT_A_DRAFT");
  git(dir / "r", {"switch", "-q", "-c", "quillmark/story-1"});
  EXPECT_EQ(gc::current_draft_branch(dir / "r").value(), "quillmark/story-1");
  git(dir / "r", {"switch", "-q", "--detach"});
  EXPECT_EQ(gc::current_draft_branch(dir / "r").error(), "NOT_A_DRAFT");
  // A bare prefix and a name containing .. are refused, while an ordinary name under the prefix
  // passes.
  EXPECT_EQ(gc::check_branch_name(dir / "r", "quillmark/").error(), "INVALID_BRANCH");
  EXPECT_EQ(gc::check_branch_name(dir / "r", "a..b").error(), "INVALID_BRANCH");
  EXPECT_TRUE(gc::check_branch_name(dir / "r", "quillmark/ok").has_value());
}

TEST(GitQueries, ConfigValues) {
  TempDir dir;
  init_repo(dir / "r");
  // A key with no values reads as an empty list, not as an error.
  EXPECT_EQ(gc::read_git_config_all(dir / "r", "x.y").value(), std::vector<std::string>{});
  git(dir / "r", {"config", "--add", "x.y", "one"});
  git(dir / "r", {"config", "--add", "x.y", ""});
  git(dir / "r", {"config", "--add", "x.y", "three "});
  // Values come back in the order they were added and exactly as stored, including the empty value
  // and the trailing space.
  EXPECT_EQ(gc::read_git_config_all(dir / "r", "x.y").value(), (std::vector<std::string>{"one", "", "three "}));
  git(dir / "r", {"config", "x.blank", "   "});
  git(dir / "r", {"config", "x.trail", "v "});
  // The scoped reader treats a whitespace-only value as unset, yet keeps the trailing space of a
  // value that is not blank.
  EXPECT_EQ(gr::read_git_config_scoped(dir / "r", "--local", "x.blank").value(), std::nullopt);
  EXPECT_EQ(gr::read_git_config_scoped(dir / "r", "--local", "x.trail").value(), "v ");
  // An invalid key makes git complain: an error, not an empty list.
  EXPECT_FALSE(gc::read_git_config_all(dir / "r", "no-section").has_value());
}

TEST(GitQueries, MergeQueriesAndAncestry) {
  TempDir dir;
  const fs::path r = dir / "r";
  init_repo(r);
  write_file(r / "a.txt", "base\n");
  commit_all(r);
  const std::string base = git(r, {"rev-parse", "HEAD"});
  git(r, {"switch", "-q", "-c", "other"});
  write_file(r / "a.txt", "other\n");
  commit_all(r);
  git(r, {"switch", "-q", "main"});
  write_file(r / "a.txt", "main\n");
  commit_all(r);

  EXPECT_EQ(gc::is_ancestor(r, base, "main").value(), true);
  EXPECT_EQ(gc::is_ancestor(r, "other", "main").value(), false);
  // An unknown object id gives an error rather than false, and the error text includes the id.
  auto unknown = gc::is_ancestor(r, "0123456789012345678901234567890123456789", "main");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_NE(unknown.error().find("0123456789"), std::string::npos);

  EXPECT_EQ(gc::merge_head_exists(r).value(), false);
  EXPECT_EQ(gc::list_unmerged_paths(r).value(), std::vector<std::string>{});
  // The two branches changed a.txt differently, so the merge conflicts. This is reported as a
  // result with success false rather than as an error, and MERGE_HEAD is left behind.
  auto merge = gc::start_no_commit_merge(r, "other");
  ASSERT_TRUE(merge.has_value());
  EXPECT_FALSE(merge->success);
  EXPECT_EQ(gc::merge_head_exists(r).value(), true);
  // Run from a subfolder, git's relative answer is resolved against it.
  fs::create_directories(r / "sub");
  EXPECT_EQ(gc::merge_head_exists(r / "sub").value(), true);
  // The conflicted file is listed by its path from the repository root.
  EXPECT_EQ(gc::list_unmerged_paths(r).value(), std::vector<std::string>{"a.txt"});
  git(r, {"merge", "--abort"});
  EXPECT_EQ(gc::merge_head_exists(r).value(), false);
}

TEST(GitQueries, ProjectTreesCompareOnlyTheProjectFolder) {
  TempDir dir;
  const fs::path r = dir / "r";
  init_repo(r);
  write_file(r / "game" / "project.json", "{}");
  write_file(r / "README.md", "1");
  commit_all(r);
  const std::string first = git(r, {"rev-parse", "HEAD"});
  write_file(r / "README.md", "2");
  commit_all(r);
  const std::string second = git(r, {"rev-parse", "HEAD"});
  write_file(r / "game" / "project.json", "{\"a\":1}");
  commit_all(r);
  const auto context = context_of(r / "game");
  // first and second differ only in README.md, which lies outside game/, so their project trees
  // are equal. The last commit changes game/project.json.
  EXPECT_EQ(gc::project_trees_equal(context, first, second).value(), true);
  EXPECT_EQ(gc::project_trees_equal(context, second, "HEAD").value(), false);
  // A revision that cannot be resolved gives an error instead of a comparison.
  EXPECT_FALSE(gc::project_trees_equal(context, "nope", "HEAD").has_value());
}

TEST(GitQueries, RemoteQueries) {
  TempDir dir;
  make_remote_and_clone(dir.path(), dir / "clone", {{"a.txt", "a"}});
  const fs::path clone = dir / "clone";
  const std::string head = git(clone, {"rev-parse", "HEAD"});
  // A branch the remote lacks reads as nullopt rather than as an error.
  EXPECT_EQ(gc::remote_branch_head(clone, "main").value(), std::optional<std::string>(head));
  EXPECT_EQ(gc::remote_branch_head(clone, "absent").value(), std::nullopt);
  // A remote with any branch is refused and an empty bare remote passes. A path with no repository
  // gives an error, not a pass.
  EXPECT_EQ(gc::ensure_remote_empty(clone, (dir / "remote.git").string()).error(), "REMOTE_NOT_EMPTY");
  fs::create_directories(dir / "empty.git");
  git(dir / "empty.git", {"init", "-q", "--bare", "-b", "main"});
  EXPECT_TRUE(gc::ensure_remote_empty(clone, (dir / "empty.git").string()).has_value());
  EXPECT_FALSE(gc::ensure_remote_empty(clone, (dir / "missing.git").string()).has_value());
}

// A git on PATH that prints a fixed output, for answers real git never gives.
class FakeGit {
 public:
  // The script is written before PATH changes. Its folder is placed ahead of the inherited PATH,
  // so a lookup of git finds this script first.
  FakeGit(const fs::path& dir, const std::string& body) : bin_(dir / "fakebin") {
    write_script(bin_ / "git", body);
    path_.emplace(bin_.string() + ":" + std::string(::getenv("PATH")));
  }

 private:
  fs::path bin_;
  std::optional<PathOverride> path_;
};

TEST(GitQueries, RemoteHeadReadsOnlyTheFirstWord) {
  TempDir dir;
  {
    // Each block makes its own FakeGit with the same script path, so the second block's script
    // replaces the first.
    FakeGit fake(dir.path(), "printf 'ABCdef0123\\trefs/heads/whatever\\n'\n");
    // Only the text before the tab is taken; this mixed-case hex word of ten characters is
    // accepted.
    EXPECT_EQ(gc::remote_branch_head(dir.path(), "x").value(), std::optional<std::string>("ABCdef0123"));
  }
  {
    FakeGit fake(dir.path(), "printf 'not-hex\\trefs/heads/x\\n'\n");
    // A first word that contains non-hex characters is rejected.
    EXPECT_EQ(gc::remote_branch_head(dir.path(), "x").error(), "INVALID_REMOTE_REF");
  }
}

TEST(GitQueries, RemoteRunnerKeepsDeveloperToolsMessagesAsResults) {
  TempDir dir;
  FakeGit fake(dir.path(), "echo 'xcode-select: note: no developer tools were found' >&2\nexit 1\n");
  // The network runner turns the missing-tools message into a failed result that carries stderr
  // without its trailing newline. The plain runner reports the same output as a GIT_NOT_FOUND
  // error instead.
  auto remote = gc::run_git_remote_command(dir.path(), {"fetch", "origin"});
  ASSERT_TRUE(remote.has_value()) << remote.error();
  EXPECT_FALSE(remote->success);
  EXPECT_EQ(remote->stderr_text, "xcode-select: note: no developer tools were found");
  auto plain = gr::run_git(dir.path(), {"fetch", "origin"});
  ASSERT_FALSE(plain.has_value());
  EXPECT_TRUE(plain.error().starts_with("GIT_NOT_FOUND: "));
}

TEST(GitQueries, SwitchFailureClassification) {
  using R = gr::GitCommandResult;
  // The untracked-collision text is matched whatever its case, and whether it appears on stderr or
  // on stdout.
  EXPECT_EQ(gc::classify_switch_failure(R{false, "", "error: The following UNTRACKED working tree files would be overwritten by checkout"}),
            "UNTRACKED_COLLISION");
  EXPECT_EQ(gc::classify_switch_failure(R{false, "untracked working tree files would be overwritten", ""}),
            "UNTRACKED_COLLISION");
  // Any other output is passed through unchanged; with no output at all, the generic code is
  // returned.
  EXPECT_EQ(gc::classify_switch_failure(R{false, "out", ""}), "out");
  EXPECT_EQ(gc::classify_switch_failure(R{false, "", ""}), "GIT_COMMAND_FAILED");
}

TEST(DraftBinding, BaseBranchFallbackAndChecks) {
  TempDir dir;
  make_remote_and_clone(dir.path(), dir / "clone", {{"a.txt", "a"}});
  const fs::path clone = dir / "clone";
  const auto context = context_of(clone);
  const std::string draft = "quillmark/d";
  // Fallback to origin's default branch, recorded for later reads.
  EXPECT_EQ(gc::draft_base_branch(context, draft).value(), "main");
  EXPECT_EQ(git(clone, {"config", "--local", "--get", gc::draft_base_key(draft)}), "main");
  // A base equal to the draft itself, or naming another quillmark/ branch, is rejected when read.
  git(clone, {"config", "--local", gc::draft_base_key(draft), draft});
  EXPECT_EQ(gc::draft_base_branch(context, draft).error(), "INVALID_BASE_BRANCH");
  git(clone, {"config", "--local", gc::draft_base_key(draft), "quillmark/other"});
  EXPECT_EQ(gc::draft_base_branch(context, draft).error(), "INVALID_BASE_BRANCH");
  // Recording validates both names: the draft name and the base.
  EXPECT_EQ(gc::record_draft_base(clone, "bad..name", "main").error(), "INVALID_BRANCH");
  EXPECT_EQ(gc::record_draft_base(clone, draft, draft).error(), "INVALID_BASE_BRANCH");
  // Without a key and without origin/HEAD: nothing is written.
  git(clone, {"remote", "set-head", "origin", "-d"});
  // set-head -d removed origin/HEAD, so with neither a key nor a default branch the read fails.
  // git config --get then exits 1, which shows that no key was written.
  EXPECT_EQ(gc::draft_base_branch(context, "quillmark/e").error(), "NO_DEFAULT_BRANCH");
  EXPECT_EQ(git_status_code(clone, {"config", "--local", "--get", gc::draft_base_key("quillmark/e")}), 1);
}

TEST(DraftBinding, OriginVerification) {
  TempDir dir;
  make_remote_and_clone(dir.path(), dir / "clone", {{"a.txt", "a"}});
  const fs::path clone = dir / "clone";
  const auto context = context_of(clone);
  const std::string draft = "quillmark/d";
  // Before any origin is recorded, verification fails as unbound.
  EXPECT_EQ(gc::verify_draft_origin(context, draft).error(), "DRAFT_ORIGIN_UNBOUND");
  const std::string fingerprint = gc::origin_fingerprint(context).value();
  std::string upper = fingerprint;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The fingerprint comparison is case-sensitive: an uppercased copy counts as a changed origin.
  ASSERT_TRUE(gc::record_draft_origin(clone, draft, upper).has_value());
  EXPECT_EQ(gc::verify_draft_origin(context, draft).error(), "DRAFT_ORIGIN_CHANGED");
  ASSERT_TRUE(gc::record_draft_origin(clone, draft, fingerprint).has_value());
  EXPECT_EQ(gc::verify_draft_origin(context, draft).value(), fingerprint);
}

TEST(DraftBinding, OriginConfigurationRoundTrip) {
  TempDir dir;
  const fs::path r = dir / "r";
  init_repo(r);
  // With no origin present, the saved state records that fact. Adding an origin and rolling back
  // removes the remote again, and git remote get-url then exits 2.
  auto none = gc::save_origin_config(r).value();
  EXPECT_FALSE(none.originExisted);
  ASSERT_TRUE(gc::add_origin_remote(r, "https://new.example/x.git", false).has_value());
  ASSERT_TRUE(gc::rollback_origin(r, none).has_value());
  EXPECT_EQ(git_status_code(r, {"remote", "get-url", "origin"}), 2);

  git(r, {"remote", "add", "origin", "https://a.example/x.git"});
  git(r, {"config", "--add", "remote.origin.url", "https://b.example/x.git"});
  git(r, {"config", "--add", "remote.origin.pushurl", "https://p.example/x.git"});
  auto saved = gc::save_origin_config(r).value();
  // Replacing an existing origin leaves the single new address as both url and pushurl.
  ASSERT_TRUE(gc::add_origin_remote(r, "https://new.example/x.git", saved.originExisted).has_value());
  EXPECT_EQ(gc::read_git_config_all(r, "remote.origin.url").value(),
            std::vector<std::string>{"https://new.example/x.git"});
  EXPECT_EQ(gc::read_git_config_all(r, "remote.origin.pushurl").value(),
            std::vector<std::string>{"https://new.example/x.git"});
  // Rollback restores the saved url and pushurl lists in their original order, and the default
  // fetch refspec remains.
  ASSERT_TRUE(gc::rollback_origin(r, saved).has_value());
  EXPECT_EQ(gc::read_git_config_all(r, "remote.origin.url").value(),
            (std::vector<std::string>{"https://a.example/x.git", "https://b.example/x.git"}));
  EXPECT_EQ(gc::read_git_config_all(r, "remote.origin.pushurl").value(),
            std::vector<std::string>{"https://p.example/x.git"});
  EXPECT_EQ(git(r, {"config", "--get", "remote.origin.fetch"}), "+refs/heads/*:refs/remotes/origin/*");
}

}  // namespace
}  // namespace qm::test
