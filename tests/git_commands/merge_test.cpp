// The three-step story merge through dispatch: a draft clone and a main
// clone of one bare remote, with the project in a subfolder.
#include "core/sha256.hpp"
#include "git_commands/merge_state.hpp"
#include "support.hpp"

namespace qm::test {
namespace {

namespace gc = git_commands;

// Binary picture contents for the three sides. The explicit count keeps the embedded nul byte and
// the literal's closing nul; the const char* constructor alone would stop at the first nul.
const std::string kPngA = std::string("\x89PNG\r\n\x1a\nA\0\xff", 12);
const std::string kPngMain = std::string("\x89PNG\r\n\x1a\nMAIN\0\xfe", 15);
const std::string kPngDraft = std::string("\x89PNG\r\n\x1a\nDRAFT\0\xfd", 16);

// A one-node flow file whose label tells which side wrote it, so reading it back shows which
// version won.
std::string flow(const std::string& label) {
  return "{\n  \"nodes\": [\n    {\"id\": \"n1\", \"label\": \"" + label + "\"}\n  ]\n}\n";
}

// Sets up a bare remote, a draft clone "a" that every dispatched command acts on, and a main clone
// "b" that plays the other writer. The folder parameter lets a subclass put the project under
// another folder name.
class Merge : public ::testing::Test {
 protected:
  explicit Merge(std::string folder = "game") : folder_(std::move(folder)) {}
  void SetUp() override {
    // Seeds the remote with these files and clones it as the draft clone. README.md lies outside
    // the project folder, so a test can check that changes there still arrive through the merge.
    make_remote_and_clone(dir_.path(), draft_clone(),
                          {{folder_ + "/project.json", "{}"},
                           {folder_ + "/.gitignore", ".quillmark/\n"},
                           {folder_ + "/flows/f.json", flow("start")},
                           {folder_ + "/assets/pic.png", kPngA},
                           {"README.md", "r"}});
    // The main clone is made after the remote is seeded, so both clones start from the same base
    // commit.
    git(dir_.path(), {"clone", "-q", remote().string(), main_clone().string()});
    // A local identity, so commits in the main clone do not depend on the machine's git config.
    git(main_clone(), {"config", "--local", "user.name", "Main Writer"});
    git(main_clone(), {"config", "--local", "user.email", "main@example.test"});
    // The draft branch exists before any test body runs, and every test works on it.
    auto created = call("git_create_draft", {{"projectPath", project()}, {"branch", draft()}});
    ASSERT_TRUE(created.ok) << created.error;
  }
  fs::path remote() const { return dir_ / "remote.git"; }
  fs::path draft_clone() const { return dir_ / "a"; }
  fs::path main_clone() const { return dir_ / "b"; }
  // The project path lies in the draft clone, so every call() acts there while the main clone
  // changes only through git.
  std::string project() const { return (draft_clone() / folder_).string(); }
  // A path of the project folder in a clone.
  fs::path in(const fs::path& clone, const std::string& relative) const { return clone / folder_ / relative; }
  std::string draft() const { return "quillmark/cave"; }

  // An ok reply can still carry success false (the locked-index abort below returns exactly that),
  // so both are checked.
  void save_draft(const std::string& message = "Draft work") {
    auto saved = call("git_save_draft", {{"projectPath", project()}, {"message", message}});
    ASSERT_TRUE(saved.ok) << saved.error;
    ASSERT_EQ(json::parse(saved.value_json)["success"], true) << saved.value_json;
  }
  // Main moves only on the remote; the draft clone sees it after fetch().
  void push_main(const std::string& message = "Main work") {
    commit_all(main_clone(), message);
    git(main_clone(), {"push", "-q", "origin", "main"});
  }
  void fetch() { ASSERT_TRUE(call("git_fetch", {{"projectPath", project()}}).ok); }
  // On failure the expectation is recorded and a null json is returned, so the test goes on and
  // its later checks report their own failures.
  json prepare() {
    auto reply = call("git_prepare_merge", {{"projectPath", project()}});
    EXPECT_TRUE(reply.ok) << reply.error;
    return reply.ok ? json::parse(reply.value_json) : json();
  }
  // expectedMain and expectedDraft come from the session, tying the apply to the commits the
  // preview showed. A session taken before main moved therefore gets STALE_MERGE_PREVIEW.
  app::Reply apply(const json& session, json files, json deleted = json::array(), json blobs = json::array()) {
    return call("git_apply_merge", {{"projectPath", project()},
                                    {"expectedMain", session["main"]["commit"]},
                                    {"expectedDraft", session["draft"]["commit"]},
                                    {"files", std::move(files)},
                                    {"deletedPaths", std::move(deleted)},
                                    {"blobResolutions", std::move(blobs)}});
  }
  app::Reply abort() { return call("git_abort_merge", {{"projectPath", project()}}); }
  // True while either of the program's merge-state files is left in .git. Completed and refused
  // operations are expected to leave neither.
  bool state_files() const {
    return fs::exists(draft_clone() / ".git" / "QUILLMark_MERGE_STATE") ||
           fs::exists(draft_clone() / ".git" / "QUILLMark_MERGE_OUTPUT_JOURNAL");
  }
  // git's own mark of an unfinished merge, independent of the program's state files.
  bool merge_head() const { return fs::exists(draft_clone() / ".git" / "MERGE_HEAD"); }

  // Both sides change the card differently and the picture.
  void conflicting_story() {
    write_file(in(draft_clone(), "flows/f.json"), flow("draft"));
    write_file(in(draft_clone(), "assets/pic.png"), kPngDraft);
    save_draft();
    write_file(in(main_clone(), "flows/f.json"), flow("main"));
    write_file(in(main_clone(), "assets/pic.png"), kPngMain);
    // Main's commit reaches the remote after the draft was saved, so both histories diverge from
    // the seeded base.
    push_main();
    // Without the fetch, origin/main in the draft clone would still be the base and there would be
    // nothing to merge.
    fetch();
  }
  std::string folder_;
  TempDir dir_;
};

TEST_F(Merge, StoryConflictAppliedAndPushed) {
  conflicting_story();
  const json session = prepare();
  // With no merge in progress the main side is the fetched origin/main; a resumed session names
  // MERGE_HEAD instead.
  EXPECT_EQ(session["main"]["refName"], "origin/main");
  EXPECT_EQ(session["draft"]["refName"], draft());
  EXPECT_EQ(session["baseBranch"], "main");
  // Only the picture is listed here. The flow file also differs on both sides, but it is resolved
  // through the files list instead.
  ASSERT_EQ(session["blobConflicts"].size(), 1u) << session["blobConflicts"];
  const json conflict = session["blobConflicts"][0];
  EXPECT_EQ(conflict["relativePath"], "assets/pic.png");
  // The conflict's three ids must equal the per-side blobIds maps, so the screen can match them to
  // the previews.
  EXPECT_EQ(conflict["baseBlob"], session["base"]["blobIds"]["assets/pic.png"]);
  EXPECT_EQ(conflict["mainBlob"], session["main"]["blobIds"]["assets/pic.png"]);
  EXPECT_EQ(conflict["draftBlob"], session["draft"]["blobIds"]["assets/pic.png"]);
  EXPECT_EQ(session["main"]["files"]["flows/f.json"], flow("main"));

  // New flow contents plus main's picture cover both conflicts, so the merge can commit.
  auto reply = apply(session, json::array({{{"relativePath", "flows/f.json"}, {"contents", flow("merged")}}}),
                     json::array(), json::array({{{"relativePath", "assets/pic.png"}, {"side", "main"}}}));
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(json::parse(reply.value_json)["success"], true);
  // A space in %P means two parent hashes, so HEAD is a real merge commit and not a fast-forward.
  EXPECT_EQ(git(draft_clone(), {"log", "-1", "--format=%P"}).find(' ') != std::string::npos, true);
  EXPECT_EQ(git(draft_clone(), {"log", "-1", "--format=%s"}), "Merge main into quillmark/cave");
  EXPECT_EQ(read_file(in(draft_clone(), "assets/pic.png")), kPngMain);
  EXPECT_EQ(read_file(in(draft_clone(), "flows/f.json")), flow("merged"));
  // The apply also pushes: the remote's draft branch equals the local HEAD.
  EXPECT_EQ(git(remote(), {"rev-parse", draft()}), git(draft_clone(), {"rev-parse", "HEAD"}));
  EXPECT_FALSE(state_files());
  EXPECT_FALSE(merge_head());
}

TEST_F(Merge, RefusalsChangeNothing) {
  conflicting_story();
  const json session = prepare();
  // One valid resolution is reused in every case, so each case gets exactly one thing wrong.
  const json files = json::array({{{"relativePath", "flows/f.json"}, {"contents", flow("merged")}}});
  const json blobs = json::array({{{"relativePath", "assets/pic.png"}, {"side", "main"}}});
  // Kept to show afterwards that no refusal moved HEAD.
  const std::string head = git(draft_clone(), {"rev-parse", "HEAD"});

  // Decisions that the checks refuse.
  const std::vector<std::tuple<std::string, json, json, json, std::string>> cases = {
      {"path twice in different case", files, json::array({"Flows/f.json"}), blobs, "INVALID_MERGE_RESOLUTION"},
      {"file and blob resolution", json::array({{{"relativePath", "assets/pic.png"}, {"contents", "x"}}}),
       json::array(), blobs, "INVALID_MERGE_RESOLUTION"},
      {"private notes", json::array({{{"relativePath", ".Quillmark/Private-Notes.json"}, {"contents", "{}"}}}),
       json::array(), blobs, "INVALID_MERGE_RESOLUTION"},
      {"git folder", json::array({{{"relativePath", "assets/.Git./x"}, {"contents", "{}"}}}), json::array(), blobs,
       "INVALID_MERGE_RESOLUTION"},
      {"unknown path", json::array({{{"relativePath", "notes/todo.txt"}, {"contents", "x"}}}), json::array(), blobs,
       "UNKNOWN_MERGE_OUTPUT_PATH"},
      {"nested flow", json::array({{{"relativePath", "flows/sub/x.json"}, {"contents", "{}"}}}), json::array(),
       blobs, "UNKNOWN_MERGE_OUTPUT_PATH"},
      {"missing blob resolution", files, json::array(), json::array(), "INCOMPLETE_BLOB_RESOLUTION"},
      {"variables.json", json::array({{{"relativePath", "variables.json"}, {"contents", "{}"}}}), json::array(),
       blobs, "INVALID_MERGE_RESOLUTION"},
      {"variable set misnamed",
       json::array({{{"relativePath", "variables/Cave/cave.variables.json"},
                     {"contents", R"({"id":"varset_1","name":" Cave: Night. "})"}}}),
       json::array(), blobs, "INVALID_MERGE_RESOLUTION"},
      {"variable set id twice in the object",
       json::array({{{"relativePath", "variables/Cave/cave.variables.json"},
                     {"contents", R"({"id":"varset_1","id":"varset_2","name":"Cave"})"}}}),
       json::array(), blobs, "INVALID_MERGE_RESOLUTION"},
      {"variable set without a name",
       json::array({{{"relativePath", "variables/Cave/cave.variables.json"},
                     {"contents", R"({"id":"varset_1","name":null})"}}}),
       json::array(), blobs, "INVALID_MERGE_RESOLUTION"},
  };
  // Each case swaps in its own files, deletions and blob lists; the expected code names the check
  // that catches it. For example, Flows/f.json deleted while flows/f.json is written is one path
  // twice once case is ignored.
  for (const auto& [note, f, d, b, error] : cases) {
    json s = session;
    auto reply = call("git_apply_merge", {{"projectPath", project()},
                                          {"expectedMain", s["main"]["commit"]},
                                          {"expectedDraft", s["draft"]["commit"]},
                                          {"files", f},
                                          {"deletedPaths", d},
                                          {"blobResolutions", b}});
    // The note labels which case failed.
    EXPECT_EQ(error_of(reply), error) << note;
  }
  // A variable set named by the editor's rule is accepted by the checks
  // (the merge then stops for the conflicting flow file it leaves out).
  EXPECT_EQ(error_of(apply(session,
                           json::array({{{"relativePath", "variables/Cave_ Night/cave_night.variables.json"},
                                         {"contents", R"({"id":"varset_1","name":" Cave: Night. ","x":1})"}}}),
                           json::array(), blobs)),
            "MERGE_IN_PROGRESS");
  // An empty error means the abort succeeded and cleared the merge started just above.
  ASSERT_EQ(error_of(abort()), "");
  EXPECT_FALSE(state_files());

  // An untracked project file.
  write_file(in(draft_clone(), "flows/new.json"), "{}");
  // An untracked file inside the project folder refuses the apply before anything is touched.
  EXPECT_EQ(error_of(apply(session, files, json::array(), blobs)), "PROJECT_CHANGES");
  // Removed, so the next refusal comes only from main having moved.
  fs::remove(in(draft_clone(), "flows/new.json"));
  // Main moved since the preview.
  write_file(in(main_clone(), "project.json"), "{\"v\":2}");
  push_main("Later");
  fetch();
  // Main's remote commit is newer than the session's expectedMain, so the old preview is refused.
  EXPECT_EQ(error_of(apply(session, files, json::array(), blobs)), "STALE_MERGE_PREVIEW");
  // After every refusal, HEAD, the state files and MERGE_HEAD are all as they were before the
  // apply.
  EXPECT_EQ(git(draft_clone(), {"rev-parse", "HEAD"}), head);
  EXPECT_FALSE(state_files());
  EXPECT_FALSE(merge_head());
}

TEST_F(Merge, MergeStartThatDiedBeforeMergeHead) {
  conflicting_story();
  // A change outside the project folder, used at the end to show the fresh apply still brings all
  // of main.
  write_file(main_clone() / "README.md", "main readme");
  push_main("Readme");
  fetch();
  // An untracked file outside the project, which the clean-up of the half-started merge must keep.
  write_file(draft_clone() / "outside.txt", "untracked, kept");
  const json session = prepare();
  const json blobs = json::array({{{"relativePath", "assets/pic.png"}, {"side", "main"}}});
  // An empty files list leaves the flow conflict open, so the apply stops with git's merge
  // started.
  EXPECT_EQ(error_of(apply(session, json::array(), json::array(), blobs)), "MERGE_IN_PROGRESS");
  // What git leaves when it dies on its closed output pipe: the work tree
  // written, the index and HEAD as before, no MERGE_HEAD.
  for (const char* name : {"MERGE_HEAD", "MERGE_MSG", "MERGE_MODE", "AUTO_MERGE"})
    fs::remove(draft_clone() / ".git" / name);
  // Resets the index to HEAD while the work tree keeps the merged files; together with the removed
  // files this is the state the comment above describes.
  git(draft_clone(), {"read-tree", "HEAD"});
  // Status shows more than the untracked file, so the work tree really holds the merge's
  // leftovers.
  ASSERT_NE(git(draft_clone(), {"status", "--porcelain"}), "?? outside.txt");

  // State files but no MERGE_HEAD: prepare undoes the half-started merge and offers a fresh
  // session from origin/main, leaving only the untracked file.
  const json fresh = prepare();
  EXPECT_EQ(fresh["main"]["refName"], "origin/main");
  EXPECT_FALSE(state_files());
  EXPECT_EQ(git(draft_clone(), {"status", "--porcelain"}), "?? outside.txt");
  auto reply = apply(fresh, json::array({{{"relativePath", "flows/f.json"}, {"contents", flow("merged")}}}),
                     json::array(), blobs);
  ASSERT_TRUE(reply.ok) << reply.error;
  // main's README arrives, so the earlier leftovers did not block the real merge.
  EXPECT_EQ(read_file(draft_clone() / "README.md"), "main readme");
}

// Both sides changed a tracked file that is none of the project's records
// (an editor's tool-server file holding each writer's own paths). The merge
// screen has no decision for it, so the apply says so instead of leaving an
// interrupted update that no retry could finish; undo still works.
TEST_F(Merge, ConflictInAFileOutsideTheRecordsIsExternal) {
  // The editor file first reaches both sides through a merge, so the later edits share a base and
  // truly conflict.
  write_file(in(main_clone(), ".vscode/mcp.json"), "{\"servers\":{\"q\":\"/home/base\"}}\n");
  push_main("Editor file");
  git(draft_clone(), {"fetch", "-q", "origin"});
  // A merge by hand, before any of the program's merge state exists; save_draft then pushes it as
  // draft work.
  git(draft_clone(), {"merge", "-q", "origin/main"});
  save_draft("Take main");
  write_file(in(draft_clone(), ".vscode/mcp.json"), "{\"servers\":{\"q\":\"/home/draft\"}}\n");
  write_file(in(draft_clone(), "flows/f.json"), flow("draft"));
  save_draft();
  write_file(in(main_clone(), ".vscode/mcp.json"), "{\"servers\":{\"q\":\"/home/main\"}}\n");
  write_file(in(main_clone(), "flows/f.json"), flow("main"));
  push_main();
  fetch();
  const json session = prepare();
  // The flow file is resolved, but the editor file has no decision the apply can take.
  EXPECT_EQ(error_of(apply(session, json::array({{{"relativePath", "flows/f.json"}, {"contents", flow("merged")}}}))),
            "EXTERNAL_MERGE_CONFLICT");
  // Undo still works after the external refusal and restores the draft's own version of the editor
  // file.
  ASSERT_TRUE(abort().ok);
  EXPECT_FALSE(merge_head());
  EXPECT_FALSE(state_files());
  EXPECT_EQ(read_file(in(draft_clone(), ".vscode/mcp.json")), "{\"servers\":{\"q\":\"/home/draft\"}}\n");
}

TEST_F(Merge, ResumeAfterTheResolutionWasStaged) {
  conflicting_story();
  const json session = prepare();
  const json blobs = json::array({{{"relativePath", "assets/pic.png"}, {"side", "main"}}});
  const json files = json::array({{{"relativePath", "flows/f.json"}, {"contents", flow("merged")}}});
  // Leaves git's merge in progress with the program's state files written.
  ASSERT_EQ(error_of(apply(session, json::array(), json::array(), blobs)), "MERGE_IN_PROGRESS");
  // Where an apply stopped between staging its resolution and committing.
  write_file(in(draft_clone(), "assets/pic.png"), kPngMain);
  write_file(in(draft_clone(), "flows/f.json"), flow("merged"));
  // Staging with add -A mimics an apply that wrote and staged its outputs but stopped before
  // committing; the next apply still completes with the merge commit.
  git(draft_clone(), {"add", "-A", "--", "game"});
  // A fresh prepare, so the expected commits match the resumed session.
  auto reply = apply(prepare(), files, json::array(), blobs);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(git(draft_clone(), {"log", "-1", "--format=%s"}), "Merge main into quillmark/cave");
  EXPECT_FALSE(state_files());
}

TEST_F(Merge, NothingToMerge) {
  // Main never moved, so prepare finds nothing for git to merge.
  save_draft();
  const json session = prepare();
  // Nothing is started and nothing is left behind.
  EXPECT_EQ(error_of(apply(session, json::array())), "MERGE_NOT_STARTED");
  EXPECT_FALSE(state_files());
  EXPECT_FALSE(merge_head());
}

TEST_F(Merge, InterruptedApplyResumes) {
  conflicting_story();
  const json session = prepare();
  // The picture takes the draft's side this time, checked after the resumed apply.
  const json blobs = json::array({{{"relativePath", "assets/pic.png"}, {"side", "draft"}}});
  // The conflicting flow file is left out: the merge stops in progress.
  EXPECT_EQ(error_of(apply(session, json::array(), json::array(), blobs)), "MERGE_IN_PROGRESS");
  // All three marks of an interrupted apply stay until it is resumed or aborted.
  EXPECT_TRUE(fs::exists(draft_clone() / ".git" / "QUILLMark_MERGE_STATE"));
  EXPECT_TRUE(fs::exists(draft_clone() / ".git" / "QUILLMark_MERGE_OUTPUT_JOURNAL"));
  EXPECT_TRUE(merge_head());
  // While the merge is in progress, other writes into the project are refused with the same code.
  EXPECT_EQ(error_of(call("write_project_files",
                          {{"root", project()}, {"files", json::array({{{"relativePath", "project.json"},
                                                                        {"contents", "{}"}}})}})),
            "MERGE_IN_PROGRESS");
  const json resumed = prepare();
  // The resumed session keeps the main commit from the first preview, now read from MERGE_HEAD.
  EXPECT_EQ(resumed["main"]["refName"], "MERGE_HEAD");
  EXPECT_EQ(resumed["main"]["commit"], session["main"]["commit"]);
  EXPECT_EQ(resumed["baseBranch"], "main");
  // Read before the second apply, whose success removes the journal.
  const std::string journal = read_file(draft_clone() / ".git" / "QUILLMark_MERGE_OUTPUT_JOURNAL");

  auto reply = apply(resumed, json::array({{{"relativePath", "flows/f.json"}, {"contents", flow("merged")}}}),
                     json::array(), blobs);
  ASSERT_TRUE(reply.ok) << reply.error;
  // The draft side's picture was kept, so the blob decision from the first apply survived the
  // resume.
  EXPECT_EQ(read_file(in(draft_clone(), "assets/pic.png")), kPngDraft);
  EXPECT_FALSE(state_files());
  EXPECT_EQ(git(draft_clone(), {"log", "-1", "--format=%s"}), "Merge main into quillmark/cave");
  // The first apply created no new file, so its journal listed no created outputs.
  EXPECT_NE(journal.find("\"createdOutputs\":[]"), std::string::npos);
}

TEST_F(Merge, CreatedOutputsAbortAndEdits) {
  // Main adds two flow files; the draft conflicts on the card.
  write_file(in(draft_clone(), "flows/f.json"), flow("draft"));
  save_draft();
  write_file(in(main_clone(), "flows/f.json"), flow("main"));
  write_file(in(main_clone(), "flows/b.json"), flow("b"));
  write_file(in(main_clone(), "flows/a.json"), flow("a"));
  push_main();
  fetch();
  const json session = prepare();
  // A merge that creates a file and stops before writing the flow file.
  EXPECT_EQ(error_of(apply(session, json::array({{{"relativePath", "flows/new.json"}, {"contents", "{}"}}}))),
            "MERGE_IN_PROGRESS");
  // The journal records each file the apply created, with the SHA-256 of the contents it wrote.
  const json journal =
      json::parse(read_file(draft_clone() / ".git" / "QUILLMark_MERGE_OUTPUT_JOURNAL"))["createdOutputs"];
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0]["relativePath"], "flows/new.json");
  // The hash of "{}", the contents the apply was given.
  EXPECT_EQ(journal[0]["sha256"], sha256_hex("{}"));
  {
    // An extra key in a created output is skipped: still our merge.
    const fs::path journal_file = draft_clone() / ".git" / "QUILLMark_MERGE_OUTPUT_JOURNAL";
    const fs::path marker_file = draft_clone() / ".git" / "QUILLMark_MERGE_STATE";
    std::string bytes = read_file(journal_file);
    // An unknown key goes into the created-output entry, just before its sha256 field.
    bytes.insert(bytes.find("\"sha256\""), "\"note\":[1,{\"a\":null}],");
    write_file(journal_file, bytes);
    ordered_json marker = ordered_json::parse(read_file(marker_file));
    // The marker's journalSha256 is recomputed from the new bytes; without it the journal would no
    // longer match and the merge would read as foreign.
    marker["journalSha256"] = sha256_hex(bytes);
    write_file(marker_file, marker.dump());
    EXPECT_TRUE(call("git_prepare_merge", {{"projectPath", project()}}).ok);
  }
  // The created file was never written: resuming cannot go on.
  EXPECT_EQ(error_of(apply(prepare(), json::array({{{"relativePath", "flows/new.json"}, {"contents", "{}"}},
                                                   {{"relativePath", "flows/f.json"}, {"contents", flow("m")}}}))),
            "MERGE_IN_PROGRESS");
  // Abort still clears everything even though resuming was refused.
  auto aborted = abort();
  ASSERT_TRUE(aborted.ok) << aborted.error;
  EXPECT_FALSE(state_files());
  EXPECT_FALSE(merge_head());
  // A second abort finds nothing of its own to undo.
  EXPECT_EQ(error_of(abort()), "NO_MERGE_IN_PROGRESS");

  // The writer edits both files main added: they stay, and are listed.
  const json fresh = prepare();
  // The apply writes main's two added files with main's own contents and leaves the card conflict
  // open, so the merge stays in progress.
  EXPECT_EQ(error_of(apply(fresh, json::array({{{"relativePath", "flows/b.json"}, {"contents", flow("b")}},
                                               {{"relativePath", "flows/a.json"}, {"contents", flow("a")}}}))),
            "MERGE_IN_PROGRESS");
  // The writer edits both files after the apply stopped.
  write_file(in(draft_clone(), "flows/a.json"), "edited a");
  write_file(in(draft_clone(), "flows/b.json"), "edited b");
  // Abort keeps both edited files and names each in the error, while the merge and state files are
  // still cleared.
  EXPECT_EQ(error_of(abort()), "MERGE_ABORTED_CLEANUP_REQUIRED: flows/a.json, flows/b.json");
  EXPECT_EQ(read_file(in(draft_clone(), "flows/a.json")), "edited a");
  EXPECT_EQ(read_file(in(draft_clone(), "flows/b.json")), "edited b");
  EXPECT_FALSE(state_files());
  EXPECT_FALSE(merge_head());
}

TEST_F(Merge, AbortFailures) {
  write_file(in(draft_clone(), "flows/f.json"), flow("draft"));
  save_draft();
  write_file(in(main_clone(), "flows/f.json"), flow("main"));
  write_file(in(main_clone(), "flows/a.json"), flow("a"));
  push_main();
  fetch();
  EXPECT_EQ(error_of(apply(prepare(), json::array({{{"relativePath", "flows/a.json"}, {"contents", flow("a")}}}))),
            "MERGE_IN_PROGRESS");
  // git refuses while the index is locked: a result, the state kept.
  write_file(draft_clone() / ".git" / "index.lock", "");
  auto locked = abort();
  ASSERT_TRUE(locked.ok) << locked.error;
  // The refusal comes back as a result with success false, and the merge stays as it was.
  EXPECT_EQ(json::parse(locked.value_json)["success"], false);
  EXPECT_TRUE(state_files());
  EXPECT_TRUE(merge_head());
  // With the lock gone, the next abort can run git.
  fs::remove(draft_clone() / ".git" / "index.lock");

  // A folder appears where an edited output must be written back.
  write_file(in(draft_clone(), "flows/a.json"), "edited a");
  const std::string target = (in(draft_clone(), "flows/a.json")).string();
  // A wrapper on PATH runs the real git and, right after merge --abort, replaces the target file
  // with a folder, so the write-back hits a directory.
  write_script(dir_ / "wrap" / "git",
               "/usr/bin/git \"$@\"\nstatus=$?\nif [ \"$1\" = merge ] && [ \"$2\" = --abort ]; then rm -f '" + target +
                   "'; mkdir -p '" + target + "/x'; fi\nexit $status\n");
  std::string error;
  {
    // PathOverride puts the wrapper first only inside this block.
    PathOverride path((dir_ / "wrap").string() + ":" + std::string(::getenv("PATH")));
    error = error_of(abort());
  }
  EXPECT_NE(error.find("flows/a.json"), std::string::npos) << error;
  const std::size_t at = error.find("(saved copy: ");
  ASSERT_NE(at, std::string::npos) << error;
  // The copy's path lies between "(saved copy: " (13 characters) and the next ')'; for "x (saved
  // copy: /t/c)" it gives /t/c.
  const std::string copy = error.substr(at + 13, error.find(')', at) - at - 13);
  // The edit was not lost: the saved copy holds it.
  EXPECT_EQ(read_file(copy), "edited a");
}

TEST_F(Merge, ForeignMergesAreRefusedByAllThree) {
  conflicting_story();
  const json session = prepare();
  const json blobs = json::array({{{"relativePath", "assets/pic.png"}, {"side", "main"}}});
  ASSERT_EQ(error_of(apply(session, json::array(), json::array(), blobs)), "MERGE_IN_PROGRESS");
  const fs::path marker = draft_clone() / ".git" / "QUILLMark_MERGE_STATE";
  const fs::path journal = draft_clone() / ".git" / "QUILLMark_MERGE_OUTPUT_JOURNAL";
  // The original bytes, written back after each case and at the end.
  const std::string marker_bytes = read_file(marker);
  const std::string journal_bytes = read_file(journal);
  const json m = json::parse(marker_bytes);
  // Drops the marker's last byte, assumed to be its closing brace, and appends the extra text
  // before a new one: {"a":1} with ,"x":"y" gives {"a":1,"x":"y"}.
  auto with_key = [&](const std::string& extra) {
    return marker_bytes.substr(0, marker_bytes.size() - 1) + extra + "}";
  };
  // The marker's eight values in its own key order.
  const json values = json::array({m["expectedMain"], m["expectedDraft"], m["baseBranch"], m["draftBranch"],
                        m["projectRelative"], m["expectedOrigin"], m["journalId"], m["journalSha256"]});
  // One array short by a value and one long by a value, next to the correct eight.
  json seven = values;
  seven.erase(seven.size() - 1);
  json nine = values;
  nine.push_back("x");
  json other_origin = m;
  // A different expected origin of the same length.
  other_origin["expectedOrigin"] = std::string(64, 'a');

  struct Case {
    std::string note;
    std::string marker;
    std::string journal;
    bool own;
  };
  std::string changed_journal = journal_bytes;
  // A space before the last byte keeps the journal's JSON meaning but changes its bytes, so
  // journalSha256 no longer matches.
  changed_journal.insert(changed_journal.size() - 1, " ");
  const std::vector<Case> cases = {
      {"journal byte changed", marker_bytes, changed_journal, false},
      {"extra marker key", with_key(",\"x\":\"y\""), journal_bytes, false},
      {"marker key twice", with_key(",\"baseBranch\":\"main\""), journal_bytes, false},
      {"seven values", seven.dump(), journal_bytes, false},
      {"nine values", nine.dump(), journal_bytes, false},
      {"another origin", other_origin.dump(), journal_bytes, false},
      {"journal without marker", "", journal_bytes, false},
      {"blank after the marker", marker_bytes + " \n", journal_bytes, true},
      {"marker as its eight values", values.dump(), journal_bytes, true},
  };
  // Foreign cases must be refused by prepare, apply and abort alike, with MERGE_HEAD left in
  // place; the two own cases, trailing blanks and the bare array of eight values, still prepare.
  for (const auto& c : cases) {
    if (c.marker.empty()) {
      fs::remove(marker);
    } else {
      write_file(marker, c.marker);
    }
    write_file(journal, c.journal);
    auto prepared = call("git_prepare_merge", {{"projectPath", project()}});
    if (c.own) {
      EXPECT_TRUE(prepared.ok) << c.note << ": " << prepared.error;
    } else {
      EXPECT_EQ(error_of(prepared), "FOREIGN_MERGE_IN_PROGRESS") << c.note;
      EXPECT_EQ(error_of(apply(session, json::array(), json::array(), blobs)), "FOREIGN_MERGE_IN_PROGRESS")
          << c.note;
      EXPECT_EQ(error_of(abort()), "FOREIGN_MERGE_IN_PROGRESS") << c.note;
      EXPECT_TRUE(merge_head()) << c.note;
    }
  }
  // Restores the real files so the abort can clear this merge.
  write_file(marker, marker_bytes);
  write_file(journal, journal_bytes);
  ASSERT_TRUE(abort().ok);

  // A merge started by hand.
  EXPECT_NE(git_status_code(draft_clone(), {"merge", "--no-commit", "origin/main"}), 0);
  EXPECT_EQ(error_of(call("git_prepare_merge", {{"projectPath", project()}})), "FOREIGN_MERGE_IN_PROGRESS");
  EXPECT_EQ(error_of(abort()), "FOREIGN_MERGE_IN_PROGRESS");
  EXPECT_TRUE(merge_head());
}

TEST_F(Merge, PrivateNotesSurviveAndLiteralPaths) {
  // Main tracks its own notes file; the writer has private ones.
  write_file(in(main_clone(), ".quillmark/private-notes.json"), "{\"main\":true}");
  // -f is needed because .gitignore ignores .quillmark/.
  git(main_clone(), {"add", "-f", folder_ + "/.quillmark/private-notes.json"});
  write_file(in(main_clone(), "flows/f.json"), flow("main"));
  push_main();
  write_file(in(draft_clone(), "flows/f.json"), flow("draft"));
  save_draft();
  fetch();
  // Written after the fetch: the writer's notes are untracked and ignored, at the same path main
  // tracks.
  write_file(in(draft_clone(), ".quillmark/private-notes.json"), "{\"mine\":1}");
  const json session = prepare();
  // The merge stops in progress, yet the writer's notes are not replaced by main's tracked file.
  EXPECT_EQ(error_of(apply(session, json::array())), "MERGE_IN_PROGRESS");
  EXPECT_EQ(read_file(in(draft_clone(), ".quillmark/private-notes.json")), "{\"mine\":1}");
  ASSERT_TRUE(abort().ok);
  EXPECT_EQ(read_file(in(draft_clone(), ".quillmark/private-notes.json")), "{\"mine\":1}");
  auto reply = apply(prepare(), json::array({{{"relativePath", "flows/f.json"}, {"contents", flow("merged")}}}));
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(read_file(in(draft_clone(), ".quillmark/private-notes.json")), "{\"mine\":1}");
  // After the merge, nothing under the project's .quillmark is tracked.
  EXPECT_EQ(git(draft_clone(), {"ls-files", folder_ + "/.quillmark"}), "");
}

TEST_F(Merge, StaleStateNeverTakesTheWritersNotes) {
  // Main adds a notes file at the writer's private path.
  write_file(in(main_clone(), ".quillmark/private-notes.json"), "{\"main\":true}");
  git(main_clone(), {"add", "-f", folder_ + "/.quillmark/private-notes.json"});
  write_file(in(main_clone(), "flows/f.json"), flow("main"));
  push_main();
  write_file(in(draft_clone(), "flows/f.json"), flow("draft"));
  save_draft();
  fetch();
  const fs::path notes = in(draft_clone(), ".quillmark/private-notes.json");
  write_file(notes, "{\"mine\":1}");
  EXPECT_EQ(error_of(apply(prepare(), json::array())), "MERGE_IN_PROGRESS");
  // As if the program stopped after writing the state files, before it kept
  // the notes and before git's merge ran.
  git(draft_clone(), {"merge", "--abort"});
  fs::remove(draft_clone() / ".git" / "QUILLMark_MERGE_PRIVATE_NOTES");
  write_file(notes, "{\"mine\":1}");
  ASSERT_TRUE(state_files());
  // Prepare drops the stale state and offers a fresh session from origin/main without touching the
  // notes.
  EXPECT_EQ(prepare()["main"]["refName"], "origin/main");
  EXPECT_FALSE(state_files());
  EXPECT_EQ(read_file(notes), "{\"mine\":1}");
}

TEST_F(Merge, RefusedPushLeavesTheMergeCommitForTheNextSave) {
  conflicting_story();
  // Pushes to the remote are refused until the pre-receive hook is removed below.
  refuse_pushes(remote());
  const json session = prepare();
  const std::string error =
      error_of(apply(session, json::array({{{"relativePath", "flows/f.json"}, {"contents", flow("merged")}}}),
                     json::array(), json::array({{{"relativePath", "assets/pic.png"}, {"side", "main"}}})));
  // The push error carries its detail after the prefix.
  EXPECT_TRUE(error.starts_with("MERGE_PUSH_FAILED: ")) << error;
  EXPECT_FALSE(state_files());
  // The merge commit stays on the local branch and the state files are cleared, so nothing is in
  // progress.
  EXPECT_EQ(git(draft_clone(), {"log", "-1", "--format=%s"}), "Merge main into quillmark/cave");
  fs::remove(remote() / "hooks" / "pre-receive");
  save_draft("Upload");
  // The next save pushes the waiting merge commit.
  EXPECT_EQ(git(remote(), {"rev-parse", draft()}), git(draft_clone(), {"rev-parse", "HEAD"}));
}

// A project folder whose name is a glob pattern that matches its neighbour:
// every pathspec must be literal, or "My S" loses its tracked notes.
class MergeInPatternFolder : public Merge {
 protected:
  // As a glob, "[S]" matches "S", so a non-literal pathspec for "My [S]" would also match the
  // folder "My S".
  MergeInPatternFolder() : Merge("My [S]") {}
};

TEST_F(MergeInPatternFolder, NeighbourLosesNothing) {
  // The neighbour tracks a notes file that a glob pathspec would reach.
  write_file(main_clone() / "My S" / ".quillmark" / "private-notes.json", "{\"neighbour\":1}");
  git(main_clone(), {"add", "-f", "My S/.quillmark/private-notes.json"});
  write_file(in(main_clone(), "flows/f.json"), flow("main"));
  push_main();
  write_file(in(draft_clone(), "flows/f.json"), flow("draft"));
  save_draft();
  fetch();
  write_file(in(draft_clone(), ".quillmark/private-notes.json"), "{\"mine\":1}");
  EXPECT_EQ(error_of(apply(prepare(), json::array())), "MERGE_IN_PROGRESS");
  ASSERT_TRUE(abort().ok);
  auto reply = apply(prepare(), json::array({{{"relativePath", "flows/f.json"}, {"contents", flow("merged")}}}));
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(read_file(draft_clone() / "My S" / ".quillmark" / "private-notes.json"), "{\"neighbour\":1}");
  // The neighbour's file is still there and still tracked after the abort and the merge.
  EXPECT_EQ(git(draft_clone(), {"ls-files", "My S/.quillmark"}), "My S/.quillmark/private-notes.json");
  EXPECT_EQ(read_file(in(draft_clone(), ".quillmark/private-notes.json")), "{\"mine\":1}");
  // The merge in the pattern-named folder still pushed.
  EXPECT_EQ(git(remote(), {"rev-parse", draft()}), git(draft_clone(), {"rev-parse", "HEAD"}));
}

}  // namespace
}  // namespace qm::test
