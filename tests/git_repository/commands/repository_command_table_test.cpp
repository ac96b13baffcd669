// The repository commands through dispatch: argument records, lock families,
// the reply bytes, the refusal of NUL paths and the failure log lines.
#include <regex>

#include "app/dispatch.hpp"
#include "core/log.hpp"
#include "git_repository/locks.hpp"
#include "test_support.hpp"

namespace qm::test {
namespace {

namespace gr = git_repository;

// Dispatches the command and keeps the one reply its responder gets; if none came a "no reply"
// failure stands in so later checks still run.
app::Reply call(const std::string& name, json args) {
  std::optional<app::Reply> reply;
  app::Request request;
  request.name = name;
  request.body = std::move(args);
  request.responder = app::Responder([&](app::Reply r) { reply = std::move(r); });
  EXPECT_TRUE(app::dispatch_command(std::move(request))) << name;
  EXPECT_TRUE(reply.has_value()) << name;
  return reply ? *reply : app::Reply::failure("no reply");
}

// Success becomes "", so one EXPECT_EQ on the error also checks that a call succeeded.
std::string error_of(const app::Reply& reply) { return reply.ok ? "" : reply.error; }

// A lock folder held by a live process that is not ours.
class ForeignLock {
 public:
  // lock_folder_for_key gives the lock folder for a path; creating it with an owner file makes
  // that key look held by another process.
  explicit ForeignLock(const fs::path& key) : folder_(gr::lock_folder_for_key(key)) {
    fs::create_directories(folder_);
    write_file(folder_ / "owner", "1");
  }
  // Removing the folder releases the key for later tests.
  ~ForeignLock() { fs::remove_all(folder_); }

 private:
  fs::path folder_;
};

TEST(RepositoryCommands, GitAvailableRepliesABoolean) {
  auto reply = call("git_available", json::object());
  ASSERT_TRUE(reply.ok);
  // The reply is the bare JSON value true.
  EXPECT_EQ(reply.value_json, "true");
}

TEST(RepositoryCommands, AuthorIdentityRoundTrip) {
  TempDir dir;
  init_repo(dir / "repo", false);
  const std::string path = (dir / "repo").string();
  // An identity object that lacks configuredLocally is refused while decoding, naming the argument
  // and the field.
  auto missing_flag = call("git_set_author_identity",
                           {{"projectPath", path}, {"identity", {{"name", "Ann"}, {"email", "a@x"}}}});
  EXPECT_EQ(error_of(missing_flag),
            "invalid args `identity` for command `git_set_author_identity`: missing field `configuredLocally`");

  auto blank = call("git_set_author_identity",
                    {{"projectPath", path},
                     {"identity", {{"name", "  "}, {"email", "a@x"}, {"configuredLocally", true}}}});
  // A name that is blank after trimming is refused.
  EXPECT_EQ(error_of(blank), "INVALID_GIT_AUTHOR");

  // The identity may also come as an array in field order; the name is trimmed.
  auto set = call("git_set_author_identity",
                  {{"projectPath", path},
                   {"identity", json::array({"  Ann  ", "ann@example.test", false})}});
  ASSERT_TRUE(set.ok) << set.error;
  // configuredLocally comes back true though false was sent, so the reply reflects what was
  // written to the repository, not the request.
  EXPECT_EQ(set.value_json, R"({"name":"Ann","email":"ann@example.test","configuredLocally":true})");

  // Extra unknown arguments are ignored.
  auto got = call("git_get_author_identity", {{"projectPath", path}, {"ignored", 1}});
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.value_json, set.value_json);
}

TEST(RepositoryCommands, HeadSnapshotReply) {
  TempDir dir;
  init_repo(dir / "repo");
  write_file(dir / "repo" / "game" / "project.json", "{\"n\":1}\n");
  commit_all(dir / "repo");
  const std::string head = git(dir / "repo", {"rev-parse", "HEAD"});
  const std::string blob = git(dir / "repo", {"rev-parse", "HEAD:game/project.json"});
  auto reply = call("git_head_project_snapshot", {{"projectPath", (dir / "repo" / "game").string()}});
  ASSERT_TRUE(reply.ok) << reply.error;
  // Files and blob ids are keyed by project-relative path, and file contents are kept byte for
  // byte, the trailing newline included.
  EXPECT_EQ(reply.value_json, R"({"refName":"HEAD","commit":")" + head +
                                  R"(","files":{"project.json":"{\"n\":1}\n"},"blobIds":{"project.json":")" +
                                  blob + R"("}})");
}

TEST(RepositoryCommands, RecordArgumentsAreDecodedBeforeAnyLock) {
  TempDir dir;
  init_repo(dir / "repo");
  const std::string path = (dir / "repo").string();
  // Valid records reach the body, whose fetch finds no origin here.
  const std::string no_origin = "fatal: 'origin' does not appear to be a git repository";
  json close = {{"projectPath", path}, {"allowDiscard", false}, {"deleteRemote", true}};
  // Valid records reach the command body, which fails at fetch because this repository has no
  // origin.
  EXPECT_TRUE(error_of(call("git_close_draft", close)).starts_with(no_origin));
  close["semanticProof"] = nullptr;
  // A null semanticProof is treated like a missing one.
  EXPECT_TRUE(error_of(call("git_close_draft", close)).starts_with(no_origin));
  close["semanticProof"] = json::object();
  // An empty object is decoded as a record and refused for its first missing field.
  EXPECT_EQ(error_of(call("git_close_draft", close)),
            "invalid args `semanticProof` for command `git_close_draft`: missing field `baseCommit`");

  json apply = {{"projectPath", path}, {"expectedMain", "a"}, {"expectedDraft", "b"},
                {"files", json::array()}, {"blobResolutions", json::array()}};
  // deletedPaths is required, and the missing argument is refused before anything else.
  EXPECT_TRUE(error_of(call("git_apply_merge", apply))
                  .starts_with("invalid args `deletedPaths` for command `git_apply_merge`"));
  apply["deletedPaths"] = json::array();
  // With every argument present the body runs and finds the repository is not on a draft.
  EXPECT_EQ(error_of(call("git_apply_merge", apply)), "NOT_A_DRAFT");
}

// Every path argument with a NUL byte is refused by the lock layer.
TEST(RepositoryCommands, PathsWithANulByteAreInvalid) {
  TempDir dir;
  // Building the string with an explicit length keeps the embedded NUL byte.
  const std::string bad = dir.path().string() + std::string("/x\0y", 4);
  const json identity = {{"name", "A"}, {"email", "a@x"}, {"configuredLocally", true}};
  const std::vector<std::pair<std::string, json>> commands = {
      {"git_status", {{"projectPath", bad}}},
      {"git_get_author_identity", {{"projectPath", bad}}},
      {"git_set_author_identity", {{"projectPath", bad}, {"identity", identity}}},
      {"git_head_project_snapshot", {{"projectPath", bad}}},
      {"git_init", {{"projectPath", bad}}},
      {"git_commit_project", {{"projectPath", bad}, {"message", "m"}}},
      {"git_create_draft", {{"projectPath", bad}, {"branch", "b"}}},
      {"git_save_draft", {{"projectPath", bad}, {"message", "m"}}},
      {"git_fetch", {{"projectPath", bad}}},
      {"git_publish", {{"projectPath", bad}, {"url", "u"}, {"message", "m"}}},
      {"git_push", {{"projectPath", bad}}},
      {"git_pull", {{"projectPath", bad}}},
      {"git_clone", {{"url", "u"}, {"parentDir", bad}, {"folderName", "f"}}},
      {"git_clone", {{"url", "u"}, {"parentDir", dir.path().string()}, {"folderName", std::string("a\0b", 3)}}},
      {"git_connect_remote", {{"projectPath", bad}, {"url", "u"}}},
      {"git_disconnect_remote", {{"projectPath", bad}}},
      {"git_prepare_merge", {{"projectPath", bad}}},
      {"git_apply_merge", {{"projectPath", bad}, {"expectedMain", "a"}, {"expectedDraft", "b"},
                           {"files", json::array()}, {"deletedPaths", json::array()},
                           {"blobResolutions", json::array()}}},
      {"git_abort_merge", {{"projectPath", bad}}},
      {"git_check_draft_close", {{"projectPath", bad}}},
      {"git_close_draft", {{"projectPath", bad}, {"allowDiscard", true}, {"deleteRemote", false}}},
  };
  // Every entry, including the NUL inside folderName, is refused as INVALID_PATH.
  for (const auto& [name, args] : commands) EXPECT_EQ(error_of(call(name, args)), "INVALID_PATH") << name;
}

TEST(RepositoryCommands, InitTakesTheFolderLockUnlessItHoldsGit) {
  TempDir dir;
  init_repo(dir / "repo");
  fs::create_directories(dir / "repo" / "inner");
  // The surrounding repository is busy, but a folder without ".git" takes
  // its own standalone key: not busy.
  ForeignLock repo_busy(dir / "repo");
  fs::create_directories(dir / "empty.git");
  git(dir / "empty.git", {"init", "-q", "--bare", "-b", "main"});
  // Publishing from a folder inside an existing repository is refused.
  EXPECT_EQ(error_of(call("git_publish", {{"projectPath", (dir / "repo" / "inner").string()},
                                          {"url", (dir / "empty.git").string()}, {"message", "m"}})),
            "PROJECT_INSIDE_EXISTING_REPO");
  // The inner folder has no .git, so it takes its own standalone key and is not busy.
  auto init = call("git_init", {{"projectPath", (dir / "repo" / "inner").string()}});
  ASSERT_TRUE(init.ok) << init.error;
  EXPECT_TRUE(init.value_json.starts_with(R"({"success":true,)")) << init.value_json;
  // The folder that holds ".git" takes the repository's keys: busy.
  EXPECT_EQ(error_of(call("git_init", {{"projectPath", (dir / "repo").string()}})), "REPOSITORY_BUSY");
}

TEST(RepositoryCommands, OnlyTheFourLoggedCommandsWriteFailureLines) {
  TempDir dir;
  init_repo(dir / "repo");
  const std::string path = (dir / "repo").string();
  const fs::path file = dir / "logs" / "app.log";
  ASSERT_TRUE(log::install({log::Level::Info, false, file}).has_value());
  const json apply = {{"projectPath", path}, {"expectedMain", "a"}, {"expectedDraft", "b"},
                      {"files", json::array()}, {"deletedPaths", json::array()},
                      {"blobResolutions", json::array()}};
  // These calls fail or succeed on their own terms; only the log lines they leave are checked.
  call("git_status", {{"projectPath", path}});
  call("git_push", {{"projectPath", path}});
  call("git_save_draft", {{"projectPath", path}, {"message", "m"}});
  call("git_fetch", {{"projectPath", path}});
  call("git_prepare_merge", {{"projectPath", path}});
  call("git_apply_merge", apply);
  // An empty path fails with INVALID_PATH and is still logged as a fetch failure.
  call("git_fetch", {{"projectPath", ""}});
  log::uninstall();

  std::vector<std::string> lines;
  const std::string text = read_file(file);
  // The stamp matches each entry's date and time, and the -1 iterator yields the text between
  // stamps, so a multi-line message stays in one entry.
  const std::regex stamp(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\])");
  for (std::sregex_token_iterator it(text.begin(), text.end(), stamp, -1), end; it != end; ++it) {
    std::string line = *it;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  // Only save draft, fetch, prepare merge and apply merge write failure lines; status and push
  // write none, and git's stderr lines stay inside one entry.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[app_lib::git_commands][ERROR] Quillmark Git save draft failed: NOT_A_DRAFT",
                       "[app_lib::git_commands][ERROR] Quillmark Git fetch failed: fatal: 'origin' does not appear "
                       "to be a git repository\nfatal: Could not read from remote repository.\n\nPlease make sure "
                       "you have the correct access rights\nand the repository exists.",
                       "[app_lib::git_commands][ERROR] Quillmark Git prepare merge failed: NOT_A_DRAFT",
                       "[app_lib::git_commands][ERROR] Quillmark Git apply merge failed: NOT_A_DRAFT",
                       "[app_lib::git_commands][ERROR] Quillmark Git fetch failed: INVALID_PATH",
                   }));
}

}  // namespace
}  // namespace qm::test
