// git_status, git_create_draft and git_save_draft through dispatch, on clones
// of a bare remote.
#include <fstream>

#include "core/log.hpp"
#include "core/sha256.hpp"
#include "git_commands/draft_binding.hpp"
#include "git_commands/merge_state.hpp"
#include "git_commands/repository_status.hpp"
#include "support.hpp"

namespace qm::test {
namespace {

namespace gc = git_commands;

// Outside a repository git_status still succeeds, so only the difference between an existing
// folder and a missing path decides between a status reply and an error.
TEST(GitStatusCommand, OutsideARepository) {
  TempDir dir;
  auto reply = call("git_status", {{"projectPath", dir.str()}});
  ASSERT_TRUE(reply.ok) << reply.error;
  // The raw reply bytes are compared, not parsed JSON, so the key order and the null, false, 0 and
  // [] defaults are all part of what is checked.
  EXPECT_EQ(reply.value_json,
            R"({"isRepo":false,"repoRoot":null,"projectRelativePath":null,"branch":null,"upstream":null,)"
            R"("remoteUrl":null,"ahead":0,"behind":0,"entries":[],"outsideChanges":[],"baseBranch":null,)"
            R"("mergeInProgress":false,"privateNotesTracked":false})");
  // An existing folder that holds no repository gets isRepo false, but a path that does not exist
  // is refused outright with INVALID_PATH.
  EXPECT_EQ(error_of(call("git_status", {{"projectPath", (dir / "missing").string()}})), "INVALID_PATH");
}

// A repository that tracks the private notes file (forced in by someone):
// the app's next commit untracks it and never publishes the writer's notes.
TEST(PrivateNotes, NeverCommittedAndUntrackedByTheNextCommit) {
  // Each case runs the same scenario; an empty project means the clone root, otherwise the folder
  // is put in front of every seeded path.
  struct Case {
    const char* name;
    std::string project;  // below the clone
    const char* command;
  } cases[] = {
      {"commit, project at the top", "", "git_commit_project"},
      {"commit, project in a folder", "stories/game", "git_commit_project"},
      {"save draft, project in a folder", "stories/game", "git_save_draft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path clone = dir / "clone";
    // For "stories/game" the prefix is "stories/game/", so the seeded files and the notes path sit
    // inside the project; for "" the paths stay at the clone root.
    const std::string prefix = c.project.empty() ? "" : c.project + "/";
    make_remote_and_clone(dir.path(), clone, {{prefix + "project.json", "{}"}, {prefix + ".gitignore", ".quillmark/\n"}});
    const fs::path project = c.project.empty() ? clone : clone / c.project;
    const std::string notes = prefix + ".quillmark/private-notes.json";
    write_file(clone / notes, "{\"teammate\":\"old\"}");
    // The seeded .gitignore lists .quillmark/, so add -f is needed to put the notes into the
    // index; the commit and push then put them into origin's history too.
    git(clone, {"add", "-f", notes});
    commit_all(clone, "forced in");
    git(clone, {"push", "-q", "origin", "main"});
    // git_save_draft needs a draft branch, so that case first creates quillmark/n; the commit
    // cases stay on main.
    if (std::string(c.command) == "git_save_draft")
      ASSERT_TRUE(call("git_create_draft", {{"projectPath", project.string()}, {"branch", "quillmark/n"}}).ok);

    // Before the save, status must report the notes as tracked, or the later false would prove
    // nothing.
    EXPECT_TRUE(value_of(call("git_status", {{"projectPath", project.string()}}))["privateNotesTracked"].get<bool>());
    // New content goes into the notes, so the later history search can tell whether this version
    // ever reached a commit.
    write_file(clone / notes, "{\"mine\":\"secret plot twist\"}");
    write_file(project / "project.json", "{\"v\":2}");
    auto reply = call(c.command, {{"projectPath", project.string()}, {"message", "Save"}});
    ASSERT_TRUE(reply.ok) << reply.error;
    ASSERT_TRUE(value_of(reply)["success"].get<bool>()) << reply.value_json;

    // cat-file -e exits nonzero when the path is absent from HEAD's tree, so a nonzero code shows
    // the save dropped the notes from the commit.
    EXPECT_NE(git_status_code(clone, {"cat-file", "-e", "HEAD:" + notes}), 0) << "the notes left the commit";
    EXPECT_EQ(git(clone, {"show", "HEAD:" + prefix + "project.json"}), "{\"v\":2}");
    // The notes stay on disk with the writer's latest content; untracking does not delete the
    // working copy.
    EXPECT_EQ(read_file(clone / notes), "{\"mine\":\"secret plot twist\"}");
    // log -p over HEAD shows the patch of every reachable commit; the old forced-in content may
    // appear, but the new secret must appear in none of them.
    EXPECT_EQ(git(clone, {"log", "-p", "--format=", "HEAD"}).find("secret plot twist"), std::string::npos);
    EXPECT_FALSE(value_of(call("git_status", {{"projectPath", project.string()}}))["privateNotesTracked"].get<bool>());
  }
}

TEST(GitStatusCommand, ProjectBelowTheRootAheadAndBehind) {
  TempDir dir;
  const fs::path clone = dir / "clone";
  make_remote_and_clone(dir.path(), clone,
                        {{"stories/demo/flows/a.json", "{}"}, {"stories/demo2/x.json", "{}"}, {"README.md", "r"}});
  // One commit on origin that the clone lacks, one local commit.
  git(dir / "seed", {"commit", "-q", "--allow-empty", "-m", "remote"});
  git(dir / "seed", {"push", "-q", "origin", "main"});
  // After the fetch origin/main is one commit past the clone, and the local empty commit puts the
  // clone one past origin, giving ahead 1 and behind 1.
  git(clone, {"fetch", "-q", "origin"});
  git(clone, {"commit", "-q", "--allow-empty", "-m", "local"});
  write_file(clone / "stories/demo/flows/a.json", "{\"a\":1}");
  write_file(clone / "stories/demo/new.json", "{}");
  write_file(clone / "stories/demo2/x.json", "{\"x\":1}");
  write_file(clone / "README.md", "changed");
  // a.json was edited before the move, so the index holds the rename and the work tree the edit:
  // porcelain code RM, which maps to "renamed".
  git(clone, {"mv", "stories/demo/flows/a.json", "stories/demo/flows/b.json"});

  // Status is asked for the project folder, so entries come relative to stories/demo while changes
  // elsewhere land in outsideChanges with repository-relative paths.
  const json status = value_of(call("git_status", {{"projectPath", (clone / "stories/demo").string()}}));
  EXPECT_EQ(status["isRepo"], true);
  // repoRoot is reported canonical, so the expected value goes through fs::canonical too, in case
  // the temp path holds symlinks.
  EXPECT_EQ(status["repoRoot"], fs::canonical(clone).string());
  EXPECT_EQ(status["projectRelativePath"], "stories/demo");
  EXPECT_EQ(status["branch"], "main");
  EXPECT_EQ(status["upstream"], "origin/main");
  EXPECT_EQ(status["remoteUrl"], (dir / "remote.git").string());
  EXPECT_EQ(status["ahead"], 1);
  EXPECT_EQ(status["behind"], 1);
  EXPECT_EQ(status["entries"], json::parse(R"([{"path":"flows/b.json","status":"renamed"},
                                                {"path":"new.json","status":"untracked"}])"));
  // stories/demo2 starts with the text "stories/demo" yet counts as outside, so membership in the
  // project goes by whole path components.
  EXPECT_EQ(status["outsideChanges"], json::parse(R"([{"path":"README.md","status":"modified"},
                                                       {"path":"stories/demo2/x.json","status":"modified"}])"));
  EXPECT_EQ(status["baseBranch"], "main");
  EXPECT_EQ(status["mergeInProgress"], false);
}

TEST(GitStatusCommand, DraftBaseAndMergeState) {
  TempDir dir;
  const fs::path clone = dir / "clone";
  make_remote_and_clone(dir.path(), clone, {{"project.json", "{}"}});
  // The draft branch is made by hand, so no base is recorded for it yet.
  git(clone, {"switch", "-q", "-c", "quillmark/d"});
  const std::string path = clone.string();
  // The first status records origin's default branch as the draft's base.
  EXPECT_EQ(value_of(call("git_status", {{"projectPath", path}}))["baseBranch"], "main");
  EXPECT_EQ(git(clone, {"config", "--local", "--get", "branch.quillmark/d.quillmarkBase"}), "main");
  // A base that names the draft itself is refused with INVALID_BASE_BRANCH.
  git(clone, {"config", "--local", "branch.quillmark/d.quillmarkBase", "quillmark/d"});
  EXPECT_EQ(error_of(call("git_status", {{"projectPath", path}})), "INVALID_BASE_BRANCH");
  // The valid base is put back so the merge-state checks below are not refused first.
  git(clone, {"config", "--local", "branch.quillmark/d.quillmarkBase", "main"});

  // Each of git's MERGE_HEAD and the story merge's two state files is a
  // merge in progress: without MERGE_HEAD the state files are what a merge
  // whose git run died leaves behind.
  for (const char* name : {"QUILLMark_MERGE_STATE", "QUILLMark_MERGE_OUTPUT_JOURNAL", "MERGE_HEAD"}) {
    // Checked before each file is written, so a file left by the previous round would show up
    // here.
    EXPECT_EQ(value_of(call("git_status", {{"projectPath", path}}))["mergeInProgress"], false) << name;
    // The file holds HEAD's commit id and a newline, the form MERGE_HEAD takes in git.
    write_file(clone / ".git" / name, git(clone, {"rev-parse", "HEAD"}) + "\n");
    EXPECT_EQ(value_of(call("git_status", {{"projectPath", path}}))["mergeInProgress"], true) << name;
    // Removed at once so each name is shown to count on its own.
    fs::remove(clone / ".git" / name);
  }
}

TEST(GitStatusCommand, StatusWordsAndCounts) {
  const std::vector<std::pair<std::string, std::string>> words = {
      {"??", "untracked"}, {"RM", "renamed"}, {"AD", "deleted"}, {"MD", "deleted"}, {"AM", "added"},
      {" M", "modified"},  {"UU", "changed"}, {"C ", "changed"}, {" T", "changed"}, {"", "changed"}};
  // The table shows a deletion in either column gives "deleted", a staged add with later edits
  // stays "added", and codes such as UU, "C ", " T" and "" fall back to "changed".
  for (const auto& [code, word] : words) EXPECT_EQ(gc::porcelain_status_word(code), word) << code;
  // Ahead and behind come as two numbers split by a tab; with one number only, both fall back to
  // 0.
  EXPECT_EQ(gc::parse_ahead_behind("3\t1"), std::make_pair(3u, 1u));
  EXPECT_EQ(gc::parse_ahead_behind("3"), std::make_pair(0u, 0u));
  // A leading + is accepted and 4294967295, the largest 32-bit unsigned value, still parses; the
  // non-number second field gives 0.
  EXPECT_EQ(gc::parse_ahead_behind("+4294967295 x"), std::make_pair(4294967295u, 0u));
  // 4294967296 does not fit in 32 bits, so that field becomes 0 while the other field still parses
  // to 2.
  EXPECT_EQ(gc::parse_ahead_behind("4294967296 2"), std::make_pair(0u, 2u));
}

// Each test gets a fresh bare remote and clone; the project is the game folder, so README.md is a
// tracked file outside it.
class Drafts : public ::testing::Test {
 protected:
  void SetUp() override {
    make_remote_and_clone(dir_.path(), clone(), {{"game/project.json", "{}"}, {"README.md", "r"}});
  }
  fs::path clone() const { return dir_ / "clone"; }
  fs::path remote() const { return dir_ / "remote.git"; }
  std::string project() const { return (clone() / "game").string(); }
  app::Reply create(const std::string& name) {
    return call("git_create_draft", {{"projectPath", project()}, {"branch", name}});
  }
  app::Reply save(const std::string& message = "Save") {
    return call("git_save_draft", {{"projectPath", project()}, {"message", message}});
  }
  // Reads a local git key straight through process::run; git config --get prints nothing for a
  // missing key, so absence shows as "", and a failed run also gives "".
  std::string config(const std::string& key) {
    process::Options options;
    options.argv = {"git", "config", "--local", "--get", key};
    options.cwd = clone();
    auto ran = process::run(options);
    std::string out = ran ? ran->stdout_data : "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  TempDir dir_;
};

TEST_F(Drafts, NameChecksComeFirst) {
  // Origin now points at a path that does not exist, so any check that reached the remote would
  // fail another way; the name errors below come before the remote is touched.
  git(clone(), {"remote", "set-url", "origin", (dir_ / "nowhere").string()});
  // The prefix must be exactly "quillmark/" in lower case, a bare name lacks it, and "quillmark/"
  // alone has nothing after it.
  EXPECT_EQ(error_of(create("Quillmark/story")), "INVALID_DRAFT_BRANCH");
  EXPECT_EQ(error_of(create("story")), "INVALID_DRAFT_BRANCH");
  EXPECT_EQ(error_of(create("quillmark/")), "INVALID_DRAFT_BRANCH");
  // A well-formed name in a folder that holds no repository is refused as NOT_A_REPO.
  EXPECT_EQ(error_of(call("git_create_draft", {{"projectPath", dir_.str()}, {"branch", "quillmark/x"}})),
            "NOT_A_REPO");
}

TEST_F(Drafts, RefusalsLeaveNoBinding) {
  // A branch only on origin.
  git(dir_ / "seed", {"push", "-q", "origin", "main:refs/heads/quillmark/taken"});
  // A name that exists only on origin, not locally, is still taken.
  EXPECT_EQ(error_of(create("quillmark/taken")), "DRAFT_EXISTS");
  // A refused creation writes neither the base nor the origin binding.
  EXPECT_EQ(config("branch.quillmark/taken.quillmarkBase"), "");
  EXPECT_EQ(config("branch.quillmark/taken.quillmarkOrigin"), "");

  // A tracked change outside the project.
  write_file(clone() / "README.md", "changed");
  // A tracked change outside the game project blocks creation.
  EXPECT_EQ(error_of(create("quillmark/a")), "OUTSIDE_CHANGES");
  // README.md is restored so the next refusal has only its own cause.
  git(clone(), {"checkout", "--", "README.md"});

  // An untracked file in the switch's way.
  write_file(dir_ / "seed" / "game" / "flows" / "f.json", "{\"remote\":1}");
  commit_all(dir_ / "seed");
  git(dir_ / "seed", {"push", "-q", "origin", "main"});
  // origin's newer main now has game/flows/f.json while the clone holds an untracked file at the
  // same path, so switching to a draft started from origin would overwrite it.
  write_file(clone() / "game" / "flows" / "f.json", "{\"mine\":1}");
  EXPECT_EQ(error_of(create("quillmark/b")), "UNTRACKED_COLLISION");
  EXPECT_EQ(config("branch.quillmark/b.quillmarkBase"), "");
  EXPECT_EQ(config("branch.quillmark/b.quillmarkOrigin"), "");
  // The writer's untracked file keeps its content and HEAD stays on main, so the refusal changed
  // nothing.
  EXPECT_EQ(read_file(clone() / "game" / "flows" / "f.json"), "{\"mine\":1}");
  EXPECT_EQ(git(clone(), {"symbolic-ref", "--short", "HEAD"}), "main");
}

TEST_F(Drafts, CreationBindsAndChecksOut) {
  // origin's main moves one commit past the clone's local main.
  git(dir_ / "seed", {"commit", "-q", "--allow-empty", "-m", "newer"});
  git(dir_ / "seed", {"push", "-q", "origin", "main"});
  // Spaces around the name are trimmed before checks and creation.
  auto reply = create("  quillmark/chapter-2 ");
  ASSERT_TRUE(reply.ok) << reply.error;
  const json result = json::parse(reply.value_json);
  // The reply bytes begin with success and then the git stdout field.
  EXPECT_TRUE(reply.value_json.starts_with(R"({"success":true,"stdout":)")) << reply.value_json;
  EXPECT_EQ(result["branch"], "quillmark/chapter-2");
  EXPECT_EQ(result["baseBranch"], "main");
  EXPECT_EQ(git(clone(), {"symbolic-ref", "--short", "HEAD"}), "quillmark/chapter-2");
  // The draft starts at origin's newer tip, not at the clone's older local main.
  EXPECT_EQ(git(clone(), {"rev-parse", "HEAD"}), git(remote(), {"rev-parse", "main"}));
  // rev-parse of @{upstream} fails, so creation sets no upstream; the first save does that.
  EXPECT_NE(git_status_code(clone(), {"rev-parse", "--abbrev-ref", "@{upstream}"}), 0);
  EXPECT_EQ(config("branch.quillmark/chapter-2.quillmarkBase"), "main");
  // The origin binding is 64 characters long, the length of a hex SHA-256 digest.
  EXPECT_EQ(config("branch.quillmark/chapter-2.quillmarkOrigin").size(), 64u);
  // A name that now exists locally is refused too.
  EXPECT_EQ(error_of(create("quillmark/chapter-2")), "DRAFT_EXISTS");
}

TEST_F(Drafts, SavingCommitsTheProjectAndPushes) {
  ASSERT_TRUE(create("quillmark/d").ok);
  // A clean draft that was never pushed: no commit, the push sets the upstream.
  auto first = save();
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(json::parse(first.value_json)["success"], true);
  EXPECT_EQ(git(clone(), {"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/quillmark/d");
  EXPECT_EQ(git(remote(), {"rev-parse", "quillmark/d"}), git(clone(), {"rev-parse", "HEAD"}));

  // Untracked outside files are ignored; project files are committed.
  write_file(clone() / "notes.txt", "mine");
  write_file(clone() / "game" / "flows" / "f.json", "{}");
  // Spaces around the message are trimmed before it becomes the commit subject.
  auto second = save("  Chapter two  ");
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(git(clone(), {"log", "-1", "--format=%s"}), "Chapter two");
  EXPECT_EQ(git(remote(), {"rev-parse", "quillmark/d"}), git(clone(), {"rev-parse", "HEAD"}));
  // Only notes.txt is left over: the project file was committed and the outside untracked file
  // left alone.
  EXPECT_EQ(git(clone(), {"status", "--porcelain"}), "?? notes.txt");

  // A tracked outside change blocks before anything is committed.
  write_file(clone() / "README.md", "changed");
  write_file(clone() / "game" / "project.json", "{\"v\":2}");
  // The tracked README.md change blocks the save even though the project also changed.
  EXPECT_EQ(error_of(save()), "OUTSIDE_CHANGES");
  // The subject is still the previous save's, so nothing was committed before the refusal.
  EXPECT_EQ(git(clone(), {"log", "-1", "--format=%s"}), "Chapter two");
  // README.md is still changed here, yet the reply is EMPTY_MESSAGE: a message that is blank after
  // trimming is refused before the outside-change check.
  EXPECT_EQ(error_of(save("   ")), "EMPTY_MESSAGE");
}

TEST_F(Drafts, RefusedPushKeepsTheCommitAndIsLogged) {
  ASSERT_TRUE(create("quillmark/d").ok);
  // The remote's pre-receive hook now refuses every push.
  refuse_pushes(remote());
  write_file(clone() / "game" / "project.json", "{\"v\":2}");
  const fs::path log_file = dir_ / "logs" / "app.log";
  ASSERT_TRUE(log::install({log::Level::Info, false, log_file}).has_value());
  auto reply = save("Kept");
  log::uninstall();
  // The command itself succeeds; the failed push shows up as success false inside the value, with
  // git's stderr.
  ASSERT_TRUE(reply.ok) << reply.error;
  const json result = json::parse(reply.value_json);
  EXPECT_EQ(result["success"], false);
  EXPECT_NE(result["stderr"].get<std::string>().find("pushes are closed"), std::string::npos);
  // The local commit is kept even though the push was refused.
  EXPECT_EQ(git(clone(), {"log", "-1", "--format=%s"}), "Kept");
  // The failure is written to the log under the git_commands target at error level.
  EXPECT_NE(read_file(log_file).find("[app_lib::git_commands][ERROR] Quillmark Git save draft failed: "),
            std::string::npos);
}

// An apply killed while git wrote the merge: the work tree holds conflict
// markers and the index unmerged entries, the story merge's state files
// exist, MERGE_HEAD does not. Nothing may save or push that tree, status
// says a merge is in progress, and the open-time recovery (the prepare the
// page runs) puts the draft back as it was.
TEST_F(Drafts, MergeKilledInsideGitIsNeverSavedAndRecovers) {
  ASSERT_TRUE(create("quillmark/d").ok);
  // The draft is committed and pushed with {"draft":1} while origin's main gets {"main":1}, so
  // merging the two conflicts on project.json.
  write_file(clone() / "game" / "project.json", "{\"draft\":1}");
  ASSERT_TRUE(save("Draft").ok);
  write_file(dir_ / "seed" / "game" / "project.json", "{\"main\":1}");
  commit_all(dir_ / "seed");
  git(dir_ / "seed", {"push", "-q", "origin", "main"});
  git(clone(), {"fetch", "-q", "origin"});
  const std::string draft_tip = git(clone(), {"rev-parse", "HEAD"});
  const std::string main_tip = git(clone(), {"rev-parse", "origin/main"});
  const std::string remote_before = git(remote(), {"rev-parse", "quillmark/d"});

  const fs::path root = fs::canonical(clone());
  // The journal and the marker stand for the story merge's own state files; the marker ties them
  // together by the journal's id and the SHA-256 of the journal's bytes, next to both tips, both
  // branch names, the project folder and the draft's origin binding.
  const gc::MergeOutputJournal journal{std::string(32, 'a'), main_tip, draft_tip, "game", {}};
  auto bytes = gc::write_merge_output_journal(root, journal);
  ASSERT_TRUE(bytes) << bytes.error();
  ASSERT_TRUE(gc::write_merge_state_marker(root, {main_tip, draft_tip, "main", "quillmark/d", "game",
                                                  config("branch.quillmark/d.quillmarkOrigin"), journal.id,
                                                  sha256_hex(*bytes)}));
  // The conflicting merge exits nonzero and leaves conflict markers and unmerged index entries.
  EXPECT_NE(git_status_code(clone(), {"merge", "--no-commit", "--no-ff", main_tip}), 0);
  // Removing git's own merge files leaves exactly the state the test's opening comment describes.
  for (const char* name : {"MERGE_HEAD", "MERGE_MSG", "MERGE_MODE"}) fs::remove(clone() / ".git" / name);
  ASSERT_NE(read_file(clone() / "game" / "project.json").find("<<<<<<<"), std::string::npos);

  // The save is refused although MERGE_HEAD is gone, because the story merge's state files remain.
  EXPECT_EQ(error_of(save("Half merged")), "MERGE_IN_PROGRESS");
  // Neither the remote branch nor HEAD moved.
  EXPECT_EQ(git(remote(), {"rev-parse", "quillmark/d"}), remote_before);
  EXPECT_EQ(git(clone(), {"rev-parse", "HEAD"}), draft_tip);
  EXPECT_EQ(value_of(call("git_status", {{"projectPath", project()}}))["mergeInProgress"], true);

  // Preparing a merge first recovers: the tree is clean again, the draft content is back and both
  // state files are gone.
  const json session = value_of(call("git_prepare_merge", {{"projectPath", project()}}));
  EXPECT_EQ(session["main"]["commit"], main_tip);
  EXPECT_EQ(git(clone(), {"status", "--porcelain"}), "");
  EXPECT_EQ(read_file(clone() / "game" / "project.json"), "{\"draft\":1}");
  EXPECT_FALSE(fs::exists(clone() / ".git" / "QUILLMark_MERGE_STATE"));
  EXPECT_FALSE(fs::exists(clone() / ".git" / "QUILLMark_MERGE_OUTPUT_JOURNAL"));
  EXPECT_EQ(value_of(call("git_status", {{"projectPath", project()}}))["mergeInProgress"], false);
  // Once recovered, saving works normally again.
  auto saved = save("After recovery");
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(json::parse(saved.value_json)["success"], true);
}

// The editors' tool-server files hold each writer's own paths. Once the
// project's .gitignore lists them, the next save takes them out of the
// repository and leaves them on disk.
TEST(DraftSave, EditorRegistrationFilesAreUntracked) {
  TempDir dir;
  const fs::path clone = dir / "clone";
  make_remote_and_clone(dir.path(), clone,
                        {{"project.json", "{}"},
                         {".vscode/mcp.json", "{\"servers\":{}}"},
                         {".vscode/settings.json", "{}"},
                         {".cursor/mcp.json", "{\"mcpServers\":{}}"}});
  // The project here is the clone root itself.
  ASSERT_TRUE(call("git_create_draft", {{"projectPath", clone.string()}, {"branch", "quillmark/d"}}).ok);
  // The new .gitignore lists both tool-server files.
  write_file(clone / ".gitignore", "# Quillmark local editor data\n.quillmark/\n.vscode/mcp.json\n.cursor/mcp.json\n");
  write_file(clone / "project.json", "{\"v\":2}");
  auto saved = call("git_save_draft", {{"projectPath", clone.string()}, {"message", "Save"}});
  ASSERT_TRUE(saved.ok) << saved.error;
  // The ignored files are no longer tracked, while .vscode/settings.json, which is not ignored,
  // stays.
  EXPECT_EQ(git(clone, {"ls-files"}), ".gitignore\n.vscode/settings.json\nproject.json");
  EXPECT_EQ(read_file(clone / ".vscode" / "mcp.json"), "{\"servers\":{}}");
  EXPECT_EQ(read_file(clone / ".cursor" / "mcp.json"), "{\"mcpServers\":{}}");
  // A clean status shows the untracking was committed and the ignored files on disk are hidden.
  EXPECT_EQ(git(clone, {"status", "--porcelain"}), "");
}

TEST_F(Drafts, OriginChangeAndHandStartedMergeAreRefused) {
  ASSERT_TRUE(create("quillmark/d").ok);
  ASSERT_TRUE(save().ok);
  // A merge started by hand, with the project at the repository root.
  git(dir_ / "seed", {"switch", "-q", "-c", "other"});
  write_file(dir_ / "seed" / "game" / "project.json", "{\"other\":1}");
  commit_all(dir_ / "seed");
  git(dir_ / "seed", {"push", "-q", "origin", "other"});
  git(clone(), {"fetch", "-q", "origin"});
  write_file(clone() / "game" / "project.json", "{\"mine\":1}");
  commit_all(clone());
  // The conflicting merge without commit leaves MERGE_HEAD in place.
  EXPECT_NE(git_status_code(clone(), {"merge", "--no-commit", "origin/other"}), 0);
  const std::string remote_before = git(remote(), {"rev-parse", "quillmark/d"});
  // Here the save names the clone root as the project.
  auto root_save = call("git_save_draft", {{"projectPath", clone().string()}, {"message", "m"}});
  EXPECT_EQ(error_of(root_save), "MERGE_IN_PROGRESS");
  EXPECT_EQ(git(remote(), {"rev-parse", "quillmark/d"}), remote_before);
  // The refused save left the hand-started merge as it was.
  EXPECT_TRUE(fs::exists(clone() / ".git" / "MERGE_HEAD"));
  git(clone(), {"merge", "--abort"});

  fs::create_directories(dir_ / "elsewhere.git");
  // Changing origin's URL after creation no longer matches the recorded origin binding.
  git(clone(), {"remote", "set-url", "origin", (dir_ / "elsewhere.git").string()});
  EXPECT_EQ(error_of(save()), "DRAFT_ORIGIN_CHANGED");
}

}  // namespace
}  // namespace qm::test
