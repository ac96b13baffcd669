// Checking and closing a draft through dispatch: a draft clone ("a") with the
// project in "game/", and a scratch clone ("b") where the host's review merge
// is made and pushed to the bare remote.
#include "git_commands/draft_close.hpp"
#include "git_repository/repository_trust.hpp"
#include "support.hpp"

namespace qm::test {
namespace {

namespace gc = git_commands;

// The draft adds the line "Bye" to node n1. The rewritten form below holds the same data with a
// different key order and spacing, so its bytes differ from kFlowDraft.
const std::string kFlowBase = R"({"nodes":[{"id":"n1","data":{"lines":["Hi"]}}]})";
const std::string kFlowDraft = R"({"nodes":[{"id":"n1","data":{"lines":["Hi","Bye"]}}]})";
// The draft's change as main holds it after the story merge rewrote the file.
const std::string kFlowDraftRewritten =
    "{\n  \"nodes\": [\n    {\n      \"data\": { \"lines\": [ \"Hi\", \"Bye\" ] },\n      \"id\": \"n1\"\n    }\n  ]\n}\n";

class DraftClose : public ::testing::Test {
 protected:
  // Each test starts with a saved draft quillmark/cave checked out in a, and with b fetched, so
  // that origin/quillmark/cave exists in b for host_merge.
  void SetUp() override {
    make_remote_and_clone(dir_.path(), a(),
                          {{"game/project.json", "{}"},
                           {"game/.gitignore", ".quillmark/\n"},
                           {"game/flows/f.json", kFlowBase},
                           {"README.md", "r"}});
    // b is a second, plain clone of the same remote. Its local identity lets host commits succeed
    // without any global git config.
    git(dir_.path(), {"clone", "-q", remote().string(), b().string()});
    git(b(), {"config", "--local", "user.name", "Host"});
    git(b(), {"config", "--local", "user.email", "host@example.test"});
    auto created = call("git_create_draft", {{"projectPath", project()}, {"branch", draft()}});
    ASSERT_TRUE(created.ok) << created.error;
    write_file(a() / "game/flows/f.json", kFlowDraft);
    auto saved = call("git_save_draft", {{"projectPath", project()}, {"message", "Bye"}});
    ASSERT_TRUE(saved.ok) << saved.error;
    ASSERT_EQ(json::parse(saved.value_json)["success"], true) << saved.value_json;
    // Without this fetch, b would not yet know the draft branch that was saved after b was cloned.
    git(b(), {"fetch", "-q", "origin"});
  }
  fs::path remote() const { return dir_ / "remote.git"; }
  fs::path a() const { return dir_ / "a"; }
  fs::path b() const { return dir_ / "b"; }
  std::string project() const { return (a() / "game").string(); }
  std::string draft() const { return "quillmark/cave"; }

  // The host merges the review in the scratch clone: a merge commit, a squash,
  // or the draft's change written in other words.
  void host_merge(const std::string& how) {
    // --no-ff forces a merge commit even where a fast-forward would do. The draft tip thereby
    // becomes an ancestor of main, which is the normalMerge case.
    if (how == "merge") {
      git(b(), {"-c", "user.name=H", "-c", "user.email=h@example.test", "merge", "-q", "--no-ff", "-m", "Review",
                "origin/" + draft()});
    } else if (how == "squash") {
      // --squash stages the draft's changes without recording a second parent. The resulting
      // commit's project tree matches the draft, but the draft tip is not in main's history.
      git(b(), {"merge", "-q", "--squash", "origin/" + draft()});
      commit_all(b(), "Review (squashed)");
    } else {
      // Here neither ancestry nor the project tree matches the draft; only the data is the same.
      write_file(b() / "game/flows/f.json", kFlowDraftRewritten);
      commit_all(b(), "Review (rewritten)");
    }
    git(b(), {"push", "-q", "origin", "main"});
  }
  // Moves origin's main with a commit made in b. The tests use this to make an earlier proof
  // stale, or to give a something to fetch.
  void push_main(const std::string& path, const std::string& contents) {
    write_file(b() / path, contents);
    commit_all(b(), "Main work");
    git(b(), {"push", "-q", "origin", "main"});
  }

  app::Reply check() { return call("git_check_draft_close", {{"projectPath", project()}}); }
  // When proof is left null, the semanticProof key is left out entirely; this is how the tests
  // call the close without a proof.
  app::Reply close(bool allow_discard, bool delete_remote, json proof = nullptr) {
    json args = {{"projectPath", project()}, {"allowDiscard", allow_discard}, {"deleteRemote", delete_remote}};
    if (!proof.is_null()) args["semanticProof"] = std::move(proof);
    return call("git_close_draft", args);
  }
  // Copies the five identifiers of the session that check reported, so the proof names exactly
  // that session.
  static json proof_of(const json& check) {
    const json& s = check["session"];
    return {{"baseCommit", s["base"]["commit"]},
            {"mainCommit", s["main"]["commit"]},
            {"draftCommit", s["draft"]["commit"]},
            {"baseBranch", s["baseBranch"]},
            {"draftBranch", s["draftBranch"]}};
  }

  std::string head_name() const { return git(a(), {"symbolic-ref", "--short", "HEAD"}); }
  // show-ref --verify --quiet exits 0 only when the full ref exists, so the status code alone
  // gives the answer.
  bool local_draft() const { return git_status_code(a(), {"show-ref", "--verify", "--quiet", "refs/heads/" + draft()}) == 0; }
  bool remote_draft() const {
    return git_status_code(remote(), {"show-ref", "--verify", "--quiet", "refs/heads/" + draft()}) == 0;
  }
  std::string config() const { return read_file(a() / ".git/config"); }
  // git keeps per-branch settings in a [branch "name"] section of .git/config. If that section is
  // still present, the draft's configuration was not removed.
  bool config_section() const { return config().find("[branch \"" + draft() + "\"]") != std::string::npos; }

  // Branch, its commit, configuration and working tree, to compare around a refusal.
  std::string state() const {
    // The parts are joined with '|', so a change to any one of them, such as the branch tip alone
    // moving, changes the whole string.
    return head_name() + "|" + git(a(), {"rev-parse", "refs/heads/" + draft()}) + "|" + config() + "|" +
           git(a(), {"status", "--porcelain"}) + "|" + read_file(a() / "game/flows/f.json");
  }

  // Checks the fully closed state: the local branch and its config section are gone, and a is back
  // on main at origin's main with a clean tree. Pass remote_gone=false for closes that leave
  // origin's draft in place.
  void expect_closed(const app::Reply& reply, bool remote_gone = true) {
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value_json, R"({"success":true,"stdout":"DRAFT_CLOSED","stderr":""})");
    EXPECT_FALSE(local_draft());
    EXPECT_EQ(remote_draft(), !remote_gone);
    EXPECT_FALSE(config_section()) << config();
    EXPECT_EQ(head_name(), "main");
    EXPECT_EQ(git(a(), {"rev-parse", "HEAD"}), git(remote(), {"rev-parse", "main"}));
    EXPECT_EQ(git(a(), {"status", "--porcelain"}), "");
  }

  TempDir dir_;
};

TEST_F(DraftClose, MergeCommitIsANormalMerge) {
  host_merge("merge");
  auto checked = check();
  ASSERT_TRUE(checked.ok) << checked.error;
  const json result = json::parse(checked.value_json);
  EXPECT_EQ(result["normalMerge"], true);
  EXPECT_EQ(result["exactProjectTreeMatch"], true);
  EXPECT_EQ(result["session"]["draftBranch"], draft());
  EXPECT_EQ(result["session"]["main"]["refName"], "origin/main");
  // Keys in the record's order.
  EXPECT_TRUE(checked.value_json.starts_with(R"({"normalMerge":true,"exactProjectTreeMatch":true,"session":{"base":)"));
  // With history proving it, a proof naming some other session is ignored.
  json wrong = proof_of(result);
  // A proof with a main commit that matches nothing.
  wrong["mainCommit"] = "0000";
  expect_closed(close(false, true, wrong));
}

TEST_F(DraftClose, SquashIsAnIdenticalTree) {
  host_merge("squash");
  const json result = value_of(check());
  EXPECT_EQ(result["normalMerge"], false);
  EXPECT_EQ(result["exactProjectTreeMatch"], true);
  // Origin's draft already deleted by the host: nothing to push.
  git(b(), {"push", "-q", "origin", ":refs/heads/" + draft()});
  // The empty-source push above has already deleted origin's draft, yet a close with deleteRemote
  // set still succeeds.
  expect_closed(close(false, true));
}

TEST_F(DraftClose, RewrittenChangeClosesWithTheSessionsProof) {
  host_merge("rewritten");
  const json result = value_of(check());
  EXPECT_EQ(result["normalMerge"], false);
  EXPECT_EQ(result["exactProjectTreeMatch"], false);
  // The session reports main's file text keyed by its path inside the project folder, without the
  // game/ prefix.
  EXPECT_EQ(result["session"]["main"]["files"]["flows/f.json"], kFlowDraftRewritten);
  expect_closed(close(false, true, proof_of(result)));
}

TEST_F(DraftClose, AuthorisationRefusalsChangeNothing) {
  host_merge("rewritten");
  const json first = value_of(check());
  const std::string before = state();
  // Passing allowDiscard together with a proof is refused. With neither a proof nor allowDiscard,
  // a rewritten change cannot be shown to be included.
  EXPECT_EQ(error_of(close(true, true, proof_of(first))), "INVALID_DRAFT_CLOSE_AUTHORIZATION");
  EXPECT_EQ(error_of(close(false, true)), "DRAFT_NOT_INCLUDED");
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(remote_draft());

  // Main moves again: the earlier proof names a session that is gone.
  push_main("game/project.json", R"({"name":"x"})");
  // After the extra push to main, the same proof no longer matches the current session and is
  // refused as stale.
  EXPECT_EQ(error_of(close(false, true, proof_of(first))), "STALE_DRAFT_CLOSE_PROOF");
  EXPECT_EQ(state(), before);

  // A fresh proof of a draft whose later change main lacks.
  write_file(a() / "game/flows/f.json", R"({"nodes":[{"id":"n1","data":{"lines":["Hi","Bye","Later"]}}]})");
  ASSERT_TRUE(call("git_save_draft", {{"projectPath", project()}, {"message", "Later"}}).ok);
  const json fresh = value_of(check());
  const std::string saved = state();
  // The proof is current, but main still lacks the line "Later", so it does not cover the draft.
  EXPECT_EQ(error_of(close(false, true, proof_of(fresh))), "SEMANTIC_PROOF_INCOMPLETE");
  EXPECT_EQ(state(), saved);
  EXPECT_TRUE(remote_draft());

  // Discarding is the writer's explicit choice.
  expect_closed(close(true, true));
}

TEST_F(DraftClose, CheckRefusals) {
  // Untracked files, inside the project or outside it, do not count.
  write_file(a() / "game/notes.txt", "n");
  write_file(a() / "loose.txt", "l");
  ASSERT_TRUE(check().ok);

  // A merge in progress comes before the working tree.
  write_file(a() / "README.md", "changed outside");
  // README.md was edited outside the project first. The next check therefore sees both a merge in
  // progress and an outside change, and must report the merge.
  push_main("other.txt", "o");
  git(a(), {"fetch", "-q", "origin"});
  // --no-commit --no-ff stops after merging origin/main into the draft, leaving MERGE_HEAD in
  // place.
  git(a(), {"-c", "user.name=T", "-c", "user.email=t@example.test", "merge", "--no-commit", "--no-ff", "origin/main"});
  ASSERT_TRUE(fs::exists(a() / ".git/MERGE_HEAD"));
  EXPECT_EQ(error_of(check()), "MERGE_IN_PROGRESS");
  git(a(), {"merge", "--abort"});
  // The merge abort keeps the README edit, which is now what gets reported.
  EXPECT_EQ(error_of(check()), "OUTSIDE_CHANGES");
  git(a(), {"checkout", "--", "README.md"});

  // A rename from outside into the project.
  git(a(), {"mv", "README.md", "game/README.md"});
  // git mv stages the rename, so the index changes outside the project even though the destination
  // lies inside it.
  EXPECT_EQ(error_of(check()), "OUTSIDE_CHANGES");
  git(a(), {"mv", "game/README.md", "README.md"});

  // A staged change inside the project.
  write_file(a() / "game/project.json", R"({"a":1})");
  git(a(), {"add", "game/project.json"});
  EXPECT_EQ(error_of(check()), "PROJECT_CHANGES");
  // reset --hard drops the staged change and restores the file, leaving a clean tree for the next
  // case.
  git(a(), {"reset", "-q", "--hard"});

  // A base branch origin does not have: git's own text.
  git(a(), {"config", "--local", "branch." + draft() + ".quillmarkBase", "gone"});
  const std::string missing = error_of(check());
  EXPECT_NE(missing.find("origin/gone"), std::string::npos) << missing;
  git(a(), {"config", "--local", "branch." + draft() + ".quillmarkBase", "main"});

  // Off the draft, the fetch still runs first.
  git(a(), {"switch", "-q", "main"});
  // Back on main, check still fetches before refusing: afterwards, origin/main in a matches the
  // remote's main from this push.
  push_main("later.txt", "l");
  EXPECT_EQ(error_of(check()), "NOT_A_DRAFT");
  EXPECT_EQ(git(a(), {"rev-parse", "origin/main"}), git(remote(), {"rev-parse", "main"}));
  EXPECT_EQ(error_of(close(true, false)), "NOT_A_DRAFT");

  TempDir outside;
  // A folder that holds no repository at all is refused before any draft check.
  EXPECT_EQ(error_of(call("git_check_draft_close", {{"projectPath", outside.str()}})), "NOT_A_REPO");
}

TEST_F(DraftClose, OriginsDraftAheadIsRefusedBeforeAnyChange) {
  host_merge("merge");
  // b builds branch d from origin's draft, adds a commit and pushes it onto the draft, so origin's
  // draft moves ahead of the copy a knows.
  git(b(), {"switch", "-q", "-c", "d", "origin/" + draft()});
  write_file(b() / "game/more.txt", "more");
  commit_all(b(), "More");
  git(b(), {"push", "-q", "origin", "d:refs/heads/" + draft()});
  const std::string before = state();
  // With deleteRemote set, the close stops before touching a: a stays on the draft and the state
  // string is unchanged.
  EXPECT_EQ(error_of(close(false, true)), "REMOTE_DRAFT_CHANGED");
  EXPECT_EQ(state(), before);
  EXPECT_EQ(head_name(), draft());
  // Without the remote deletion the close goes on and leaves origin alone.
  expect_closed(close(false, false), false);
}

// Races made by hooks of the draft clone (file modes cannot fail anything
// when the tests run as root).
class DraftCloseRaces : public DraftClose {
 protected:
  // The script tests for the hook-ran marker and creates it before running body, so the body acts
  // only on the first checkout.
  void hook(const std::string& name, const std::string& body) {
    // Runs once; git's own variables would point the hook's git runs elsewhere.
    write_script(a() / ".git/hooks" / name,
                 "[ -e \"" + (dir_ / "hook-ran").string() + "\" ] && exit 0\n" + "touch \"" +
                     (dir_ / "hook-ran").string() + "\"\n" + "unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE\n" + body);
    // The writer's own test repository: its hook may run.
    ASSERT_TRUE(git_repository::trust_repository(a()).has_value());
  }
};

TEST_F(DraftCloseRaces, DraftMovedAfterTheCheck) {
  host_merge("merge");
  // After the close switches a to main, the hook commits a child of the draft with HEAD's tree and
  // moves the draft ref onto it. The branch then no longer matches what the close saw.
  hook("post-checkout", "cd \"" + a().string() + "\" && c=$(git commit-tree -p refs/heads/" + draft() +
                            " -m moved HEAD^{tree}) && git update-ref refs/heads/" + draft() + " $c\n");
  const std::string checked = git(a(), {"rev-parse", "HEAD"});
  // The close refuses as stale and puts a back on the draft, whose HEAD is now the hook's commit.
  // The config section and origin's draft are left untouched.
  EXPECT_EQ(error_of(close(false, true)), "STALE_DRAFT_CLOSE");
  EXPECT_EQ(head_name(), draft());
  EXPECT_NE(git(a(), {"rev-parse", "HEAD"}), checked);
  EXPECT_TRUE(config_section());
  EXPECT_TRUE(remote_draft());
}

TEST_F(DraftCloseRaces, DraftCheckedOutInAnotherWorktree) {
  const std::string tip = git(a(), {"rev-parse", "HEAD"});
  // --force lets a second worktree check out a branch that is already checked out in a. No host
  // merge is made here; allowDiscard lets the close go on past the inclusion check.
  git(a(), {"worktree", "add", "-q", "--force", (dir_ / "second").string(), draft()});
  // The refusal comes after a has been switched to main but before the branch is deleted, so the
  // draft's tip, its config section and origin's copy all stay as they were.
  EXPECT_EQ(error_of(close(true, true)), "DRAFT_IN_OTHER_WORKTREE");
  EXPECT_EQ(git(a(), {"rev-parse", "refs/heads/" + draft()}), tip);
  EXPECT_EQ(head_name(), "main");
  EXPECT_TRUE(config_section());
  EXPECT_TRUE(remote_draft());
  // Returns an expected<bool>; true here means another worktree holds the draft.
  auto elsewhere = gc::draft_checked_out_elsewhere(a(), draft());
  ASSERT_TRUE(elsewhere);
  EXPECT_TRUE(*elsewhere);
}

TEST_F(DraftCloseRaces, ConfigurationLockedAfterTheSwitch) {
  host_merge("merge");
  // A config.lock file makes git's own config writes fail, so removing the draft's section fails
  // after the branch itself is gone.
  hook("post-checkout", "touch \"" + (a() / ".git/config.lock").string() + "\"\n");
  auto reply = close(false, true);
  // Removed right after the call, so the clone's config can be written again by the checks and
  // later git commands.
  fs::remove(a() / ".git/config.lock");
  ASSERT_TRUE(reply.ok) << reply.error;
  // The reply is ok but has success false: the local close stands, the config step failed, and
  // origin's draft remains.
  EXPECT_EQ(reply.value_json, R"({"success":false,"stdout":"DRAFT_CLOSED_LOCALLY","stderr":"DRAFT_CONFIG_CLEANUP_FAILED"})");
  EXPECT_FALSE(local_draft());
  EXPECT_TRUE(config_section());
  EXPECT_TRUE(remote_draft());
}

TEST_F(DraftCloseRaces, OriginsDraftMovedDuringTheClose) {
  host_merge("merge");
  // During the close, the hook pushes a commit from b on top of origin's draft, so origin's draft
  // no longer holds the commit a knows.
  hook("post-checkout", "cd \"" + b().string() + "\" && git fetch -q origin && c=$(git commit-tree -p origin/" +
                            draft() + " -m late origin/" + draft() + "^{tree}) && git push -q origin $c:refs/heads/" +
                            draft() + "\n");
  auto reply = close(false, true);
  ASSERT_TRUE(reply.ok) << reply.error;
  const json result = json::parse(reply.value_json);
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["stdout"], "DRAFT_CLOSED_LOCALLY");
  // Deleting origin's draft fails with git's stale info message. The local close stays in place,
  // and origin keeps the late commit.
  EXPECT_NE(result["stderr"].get<std::string>().find("stale info"), std::string::npos) << result["stderr"];
  EXPECT_FALSE(local_draft());
  EXPECT_FALSE(config_section());
  ASSERT_TRUE(remote_draft());
  EXPECT_EQ(git(remote(), {"log", "-1", "--format=%s", draft()}), "late");
}

TEST_F(DraftCloseRaces, RemoteRefusesDeletions) {
  host_merge("merge");
  // receive.denyDeletes on the bare remote makes it refuse any pushed branch deletion.
  git(remote(), {"config", "receive.denyDeletes", "true"});
  auto reply = close(false, true);
  ASSERT_TRUE(reply.ok) << reply.error;
  const json result = json::parse(reply.value_json);
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["stdout"], "DRAFT_CLOSED_LOCALLY");
  EXPECT_NE(result["stderr"].get<std::string>().find("deletion prohibited"), std::string::npos) << result["stderr"];
  EXPECT_FALSE(local_draft());
  EXPECT_TRUE(remote_draft());
}

TEST_F(DraftClose, RestoreBranchRefOnlyWhereNoneExists) {
  const fs::path root = a();
  const std::string tip = git(root, {"rev-parse", "HEAD"});
  const std::string first = git(root, {"rev-parse", "HEAD~1"});
  // restore_branch_ref creates the ref when it is absent. A second call for a ref that now exists
  // fails and leaves the ref at the first commit.
  EXPECT_TRUE(gc::restore_branch_ref(root, "refs/heads/back", first));
  EXPECT_EQ(git(root, {"rev-parse", "refs/heads/back"}), first);
  auto again = gc::restore_branch_ref(root, "refs/heads/back", tip);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "DRAFT_WORKTREE_REF_RESTORE_FAILED");
  EXPECT_EQ(git(root, {"rev-parse", "refs/heads/back"}), first);
}

}  // namespace
}  // namespace qm::test
