// Publish, clone, init, fetch, push, pull, commit, connect and disconnect,
// through dispatch against bare remotes (and one smart-HTTP server).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "core/log.hpp"
#include "git_repository/git_runner.hpp"
#include "git_commands/git_queries.hpp"
#include "git_commands/remote_commands.hpp"
#include "git_commands/remote_url.hpp"
#include "http_git_server.hpp"
#include "support.hpp"

namespace qm::test {
namespace {

namespace gc = git_commands;
namespace gr = git_repository;

std::vector<std::string> config_values(const fs::path& repo, const std::string& key) {
  return gc::read_git_config_all(repo, key).value_or(std::vector<std::string>{"<error>"});
}

void make_bare(const fs::path& path) {
  fs::create_directories(path);
  git(path, {"init", "-q", "--bare", "-b", "main"});
}

app::Reply publish(const fs::path& project, const std::string& url, const std::string& message = "First") {
  return call("git_publish", {{"projectPath", project.string()}, {"url", url}, {"message", message}});
}

// A git first on PATH that runs `before` (shell) ahead of every push, then the real git.
class PushWrapper {
 public:
  PushWrapper(const fs::path& dir, const std::string& before) {
    const std::string real = "/usr/bin/git";
    write_script(dir / "wrapbin" / "git",
                 "if [ \"$1\" = push ]; then\n" + before + "\nfi\nexec " + real + " \"$@\"\n");
    path_.emplace((dir / "wrapbin").string() + ":" + std::string(::getenv("PATH")));
  }

 private:
  std::optional<PathOverride> path_;
};

class Publish : public ::testing::Test {
 protected:
  void SetUp() override {
    make_bare(remote());
    fs::create_directories(project());
    git(project(), {"init", "-q", "-b", "trunk"});
    git(project(), {"config", "--local", "user.name", "Test Writer"});
    git(project(), {"config", "--local", "user.email", "writer@example.test"});
    write_file(project() / "project.json", "{}");
  }
  fs::path remote() const { return dir_ / "remote.git"; }
  fs::path project() const { return dir_ / "game"; }
  TempDir dir_;
};

TEST_F(Publish, UnbornRepositoryLandsOnMain) {
  auto reply = publish(project(), "  " + remote().string() + "  ", "  First  ");
  ASSERT_TRUE(reply.ok) << reply.error;
  const json result = json::parse(reply.value_json);
  EXPECT_TRUE(reply.value_json.starts_with(R"({"success":true,"stdout":)"));
  EXPECT_EQ(result["repoRoot"], fs::canonical(project()).string());
  EXPECT_EQ(result["branch"], "main");
  EXPECT_EQ(result["remoteUrl"], remote().string());
  EXPECT_EQ(git(remote(), {"for-each-ref", "--format=%(refname)"}), "refs/heads/main");
  EXPECT_EQ(git(project(), {"rev-parse", "--abbrev-ref", "main@{upstream}"}), "origin/main");
  EXPECT_EQ(git(project(), {"log", "-1", "--format=%s"}), "First");
  EXPECT_EQ(config_values(project(), "remote.origin.url"), std::vector<std::string>{remote().string()});
  EXPECT_EQ(config_values(project(), "remote.origin.pushurl"), std::vector<std::string>{remote().string()});

  // Publishing again stops before any local change.
  write_file(project() / "flows" / "new.json", "{}");
  EXPECT_EQ(error_of(publish(project(), remote().string())), "REMOTE_NOT_EMPTY");
  EXPECT_EQ(git(project(), {"status", "--porcelain", "-uall"}), "?? flows/new.json");
}

TEST_F(Publish, RefusalsBeforeAnythingChanges) {
  // A remote holding only a tag.
  const fs::path tagged = dir_ / "tagged.git";
  make_bare(tagged);
  init_repo(dir_ / "tagger");
  write_file(dir_ / "tagger" / "a.txt", "a");
  commit_all(dir_ / "tagger");
  git(dir_ / "tagger", {"tag", "v1"});
  git(dir_ / "tagger", {"push", "-q", tagged.string(), "v1"});
  EXPECT_EQ(error_of(publish(project(), tagged.string())), "REMOTE_NOT_EMPTY");
  EXPECT_EQ(error_of(publish(project(), remote().string(), "   ")), "EMPTY_MESSAGE");
  EXPECT_EQ(error_of(publish(project(), "-x")), "INVALID_REMOTE_URL");

  // Inside a larger repository.
  fs::create_directories(project() / "inner");
  EXPECT_EQ(error_of(publish(project() / "inner", remote().string())), "PROJECT_INSIDE_EXISTING_REPO");

  // No repository at all: no repository is created.
  fs::create_directories(dir_ / "plain");
  EXPECT_EQ(error_of(publish(dir_ / "plain", remote().string())), "GIT_AUTHOR_REQUIRED");
  EXPECT_FALSE(fs::exists(dir_ / "plain" / ".git"));

  // HEAD on another branch.
  commit_all(project());
  EXPECT_EQ(error_of(publish(project(), remote().string())), "PUBLISH_REQUIRES_MAIN");
  EXPECT_EQ(git(remote(), {"for-each-ref"}), "");
}

TEST_F(Publish, RefusedPushRestoresEveryOriginValue) {
  git(project(), {"remote", "add", "origin", "https://a.example/x.git"});
  git(project(), {"config", "--add", "remote.origin.url", "https://b.example/x.git"});
  git(project(), {"config", "--add", "remote.origin.pushurl", "https://p2.example/x.git"});
  git(project(), {"config", "--add", "remote.origin.pushurl", "https://p1.example/x.git"});
  refuse_pushes(remote());
  const std::string error = error_of(publish(project(), remote().string()));
  EXPECT_NE(error.find("pre-receive hook declined"), std::string::npos) << error;
  EXPECT_EQ(config_values(project(), "remote.origin.url"),
            (std::vector<std::string>{"https://a.example/x.git", "https://b.example/x.git"}));
  EXPECT_EQ(config_values(project(), "remote.origin.pushurl"),
            (std::vector<std::string>{"https://p2.example/x.git", "https://p1.example/x.git"}));
}

TEST_F(Publish, RemoteTakenJustBeforeThePush) {
  init_repo(dir_ / "rival");
  write_file(dir_ / "rival" / "a.txt", "a");
  commit_all(dir_ / "rival");
  {
    PushWrapper wrapper(dir_.path(), "/usr/bin/git -C '" + (dir_ / "rival").string() + "' push -q '" +
                                         remote().string() + "' main:main");
    EXPECT_EQ(error_of(publish(project(), remote().string())), "REMOTE_NOT_EMPTY");
  }
  EXPECT_NE(git_status_code(project(), {"remote", "get-url", "origin"}), 0);
}

TEST_F(Publish, FailedRollbackIsReported) {
  init_repo(dir_ / "rival");
  write_file(dir_ / "rival" / "a.txt", "a");
  commit_all(dir_ / "rival");
  PushWrapper wrapper(dir_.path(), "/usr/bin/git -C '" + (dir_ / "rival").string() + "' push -q '" +
                                       remote().string() + "' main:main\ntouch .git/config.lock");
  const std::string error = error_of(publish(project(), remote().string()));
  EXPECT_TRUE(error.starts_with("REMOTE_NOT_EMPTY\nORIGIN_ROLLBACK_FAILED: ")) << error;
  EXPECT_NE(error.find("could not lock config file"), std::string::npos) << error;
}

// A bare repository made with plain `git init --bare`: its HEAD names a
// branch that never comes to exist, so the remote cannot say which branch is
// the team's. Its "main" is taken: publish records it, drafts start from it
// and a clone checks it out.
TEST(PlainBareRemote, PublishDraftAndClone) {
  TempDir dir;
  fs::create_directories(dir / "remote.git");
  git(dir / "remote.git", {"init", "-q", "--bare", "-b", "trunk"});
  const std::string url = (dir / "remote.git").string();
  init_repo(dir / "game");
  write_file(dir / "game" / "project.json", "{\"name\":\"Story\"}");
  ASSERT_TRUE(publish(dir / "game", url).ok);
  EXPECT_EQ(git(dir / "game", {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"}), "origin/main");

  fs::create_directories(dir / "parent");
  auto cloned = call("git_clone", {{"url", url}, {"parentDir", (dir / "parent").string()}, {"folderName", "copy"}});
  ASSERT_TRUE(cloned.ok) << cloned.error;
  EXPECT_EQ(json::parse(cloned.value_json)["success"], true);
  const fs::path copy = dir / "parent" / "copy";
  EXPECT_EQ(read_file(copy / "project.json"), "{\"name\":\"Story\"}");
  EXPECT_EQ(git(copy, {"symbolic-ref", "--short", "HEAD"}), "main");
  EXPECT_EQ(git(copy, {"rev-parse", "--abbrev-ref", "main@{upstream}"}), "origin/main");
  git(copy, {"config", "--local", "user.name", "Second Writer"});
  git(copy, {"config", "--local", "user.email", "second@example.test"});

  // Drafts on both copies: one without origin's HEAD recorded.
  git(dir / "game", {"remote", "set-head", "origin", "-d"});
  for (const auto& [project, draft_name] : {std::pair{dir / "game", "quillmark/a"}, {copy, "quillmark/b"}}) {
    auto draft = call("git_create_draft", {{"projectPath", project.string()}, {"branch", draft_name}});
    ASSERT_TRUE(draft.ok) << project << ": " << draft.error;
    EXPECT_EQ(json::parse(draft.value_json)["baseBranch"], "main");
    write_file(project / "project.json", std::string("{\"draft\":\"") + draft_name + "\"}");
    auto saved = call("git_save_draft", {{"projectPath", project.string()}, {"message", "Draft"}});
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(json::parse(saved.value_json)["success"], true);
    EXPECT_EQ(git(dir / "remote.git", {"rev-parse", draft_name}), git(project, {"rev-parse", "HEAD"}));
  }
}

TEST(PlainBareRemote, CloneThatChecksOutNothingIsRefused) {
  TempDir dir;
  fs::create_directories(dir / "remote.git");
  git(dir / "remote.git", {"init", "-q", "--bare", "-b", "trunk"});
  fs::create_directories(dir / "parent");
  const json args = {{"url", (dir / "remote.git").string()}, {"parentDir", (dir / "parent").string()},
                     {"folderName", "copy"}};
  EXPECT_EQ(error_of(call("git_clone", args)), "CLONE_EMPTY");
  EXPECT_FALSE(fs::exists(dir / "parent" / "copy"));
  // A branch other than main is no stand-in for the team's branch.
  init_repo(dir / "seed");
  write_file(dir / "seed" / "a.txt", "a");
  commit_all(dir / "seed");
  git(dir / "seed", {"push", "-q", (dir / "remote.git").string(), "main:side"});
  EXPECT_EQ(error_of(call("git_clone", args)), "CLONE_EMPTY");
  EXPECT_FALSE(fs::exists(dir / "parent" / "copy"));
}

// A remote that takes the connection and never answers.
class SilentRemote {
 public:
  SilentRemote() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~SilentRemote() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/story.git"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class StalledRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    gr::set_git_network_time_limit(std::chrono::milliseconds(1500));
    init_repo(dir_ / "game");
    write_file(dir_ / "game" / "project.json", "{}");
    commit_all(dir_ / "game");
    git(dir_ / "game", {"remote", "add", "origin", remote_.url()});
    git(dir_ / "game", {"config", "branch.main.remote", "origin"});
    git(dir_ / "game", {"config", "branch.main.merge", "refs/heads/main"});
    fs::create_directories(dir_ / "parent");
  }
  void TearDown() override {
    gr::allow_git_network_runs();
    gr::set_git_network_time_limit(std::nullopt);
  }
  std::string game() const { return (dir_ / "game").string(); }
  SilentRemote remote_;
  TempDir dir_;
};

TEST_F(StalledRemote, NetworkCommandsEndWithTheTimeLimit) {
  const std::vector<std::pair<std::string, json>> calls = {
      {"git_fetch", {{"projectPath", game()}}},
      {"git_push", {{"projectPath", game()}}},
      {"git_pull", {{"projectPath", game()}}},
      {"git_clone", {{"url", remote_.url()}, {"parentDir", (dir_ / "parent").string()}, {"folderName", "copy"}}},
      {"git_create_draft", {{"projectPath", game()}, {"branch", "quillmark/d"}}},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(error_of(call(name, args)), "GIT_NETWORK_TIMEOUT") << name;
  EXPECT_FALSE(fs::exists(dir_ / "parent" / "copy"));
  EXPECT_EQ(error_of(call("git_publish", {{"projectPath", (dir_ / "parent").string()},
                                          {"url", remote_.url()},
                                          {"message", "First"}})),
            "GIT_NETWORK_TIMEOUT");
  // Nothing was held: the repository answers at once afterwards.
  EXPECT_EQ(value_of(call("git_status", {{"projectPath", game()}}))["isRepo"], true);
}

TEST_F(StalledRemote, AWaitingFetchHoldsNoRepositoryLock) {
  gr::set_git_network_time_limit(std::chrono::minutes(2));
  auto fetch = std::async(std::launch::async, [&] { return call("git_fetch", {{"projectPath", game()}}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Commands that take the repository locks (as every file save does) go on.
  EXPECT_EQ(value_of(call("git_status", {{"projectPath", game()}}))["isRepo"], true);
  EXPECT_EQ(fetch.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  gr::end_git_network_runs();
  EXPECT_EQ(error_of(fetch.get()), "GIT_NETWORK_CANCELLED");
}

TEST_F(StalledRemote, EndingTheProgramEndsARunningFetch) {
  gr::set_git_network_time_limit(std::chrono::minutes(2));
  auto fetch = std::async(std::launch::async, [&] { return gc::run_git_remote_command(dir_ / "game", {"fetch", "origin"}); });
  // The fetch has started once git holds the connection; give it a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  gr::end_git_network_runs();
  auto ended = fetch.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "GIT_NETWORK_CANCELLED");
  // And no new one starts.
  auto refused = gc::run_git_remote_command(dir_ / "game", {"fetch", "origin"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "GIT_NETWORK_CANCELLED");
}

TEST(Clone, FolderNames) {
  TempDir dir;
  make_bare(dir / "remote.git");
  init_repo(dir / "seed");
  write_file(dir / "seed" / "a.txt", "a");
  commit_all(dir / "seed");
  git(dir / "seed", {"push", "-q", (dir / "remote.git").string(), "main"});
  const std::string url = (dir / "remote.git").string();
  fs::create_directories(dir / "parent");
  const std::string parent = (dir / "parent").string();
  auto clone = [&](const std::string& name) {
    return call("git_clone", {{"url", url}, {"parentDir", parent}, {"folderName", name}});
  };
  for (const std::string name : {"-x", "a:b", "a|b", "a/b", "a\\b", "..", ".", "story.", "NUL", "nul.json", "Lpt1",
                                 "con.txt", "Com3", "a\tb", "   ", "", "a\xC2\x85" "b", "a*b", "a\"b", "a?b"}) {
    EXPECT_EQ(error_of(clone(name)), "INVALID_FOLDER_NAME") << name;
  }
  EXPECT_EQ(gc::check_clone_folder_name(" ab\xC3\xA9 ").value(), "ab\xC3\xA9");
  for (const std::string name : {"COM0", "CONSOLE", "aux-notes", "ab\xC3\xA9"}) {
    auto reply = clone(name);
    ASSERT_TRUE(reply.ok) << name << ": " << reply.error;
    EXPECT_EQ(json::parse(reply.value_json)["success"], true) << name;
  }
  EXPECT_EQ(fs::is_directory(dir / "parent" / "COM0" / ".git"), true);
  EXPECT_EQ(error_of(clone("COM0")), "TARGET_EXISTS");
  fs::create_directories(dir / "parent" / "empty");
  EXPECT_EQ(error_of(clone("empty")), "TARGET_EXISTS");

  auto spaced = clone("  My Story  ");
  ASSERT_TRUE(spaced.ok) << spaced.error;
  const json result = json::parse(spaced.value_json);
  EXPECT_EQ(result["path"], (dir / "parent" / "My Story").string());
  EXPECT_TRUE(fs::is_directory(dir / "parent" / "My Story" / ".git"));
  EXPECT_TRUE(spaced.value_json.starts_with(R"({"success":true,"path":)"));

  auto unreachable = call("git_clone", {{"url", (dir / "missing.git").string()}, {"parentDir", parent},
                                        {"folderName", "gone"}});
  ASSERT_TRUE(unreachable.ok) << unreachable.error;
  EXPECT_EQ(json::parse(unreachable.value_json)["success"], false);
  EXPECT_NE(json::parse(unreachable.value_json)["stderr"].get<std::string>().find("does not exist"),
            std::string::npos);
  EXPECT_EQ(error_of(call("git_clone", {{"url", url}, {"parentDir", (dir / "nope").string()}, {"folderName", "x"}})),
            "INVALID_PATH");
}

// A remote's branch names are data: a default branch named "--mirror" clones,
// and pushing it publishes that one branch, never a mirror of every ref.
TEST(OptionLikeNames, RemoteDefaultBranchNamedLikeAnOption) {
  TempDir dir;
  make_bare(dir / "remote.git");
  init_repo(dir / "seed");
  write_file(dir / "seed" / "a.txt", "a");
  commit_all(dir / "seed");
  git(dir / "seed", {"push", "-q", (dir / "remote.git").string(), "main", "main:keep"});
  git(dir / "remote.git", {"update-ref", "refs/heads/--mirror", "main"});
  git(dir / "remote.git", {"symbolic-ref", "HEAD", "refs/heads/--mirror"});
  fs::create_directories(dir / "parent");
  auto cloned = call("git_clone", {{"url", (dir / "remote.git").string()}, {"parentDir", (dir / "parent").string()},
                                   {"folderName", "game"}});
  ASSERT_TRUE(cloned.ok) << cloned.error;
  ASSERT_EQ(json::parse(cloned.value_json)["success"], true) << cloned.value_json;
  const fs::path clone = dir / "parent" / "game";
  EXPECT_EQ(git(clone, {"symbolic-ref", "--short", "HEAD"}), "--mirror");

  // No upstream: the push names the branch itself.
  git(clone, {"branch", "--unset-upstream"});
  write_file(clone / "b.txt", "b");
  commit_all(clone);
  auto pushed = call("git_push", {{"projectPath", clone.string()}});
  ASSERT_TRUE(pushed.ok) << pushed.error;
  EXPECT_EQ(json::parse(pushed.value_json)["success"], true) << pushed.value_json;
  EXPECT_EQ(git(dir / "remote.git", {"for-each-ref", "--format=%(refname)"}),
            "refs/heads/--mirror\nrefs/heads/keep\nrefs/heads/main");
  EXPECT_EQ(git(dir / "remote.git", {"rev-parse", "refs/heads/--mirror"}), git(clone, {"rev-parse", "HEAD"}));
}

TEST(PasswordUrls, RefusedBeforeAnythingIsWritten) {
  TempDir dir;
  make_remote_and_clone(dir.path(), dir / "clone", {{"project.json", "{}"}});
  const std::string secret = "https://writer:hunter2@example.com/x.git";
  const std::string config_before = read_file(dir / "clone" / ".git" / "config");
  EXPECT_EQ(error_of(call("git_connect_remote", {{"projectPath", (dir / "clone").string()}, {"url", secret}})),
            "REMOTE_URL_HAS_PASSWORD");
  fs::create_directories(dir / "fresh");
  git(dir / "fresh", {"init", "-q"});
  const std::string fresh_before = read_file(dir / "fresh" / ".git" / "config");
  EXPECT_EQ(error_of(publish(dir / "fresh", "ssh://git:hunter2@example.com/x.git")), "REMOTE_URL_HAS_PASSWORD");
  fs::create_directories(dir / "parent");
  EXPECT_EQ(error_of(call("git_clone", {{"url", secret}, {"parentDir", (dir / "parent").string()},
                                        {"folderName", "x"}})),
            "REMOTE_URL_HAS_PASSWORD");
  EXPECT_EQ(read_file(dir / "clone" / ".git" / "config"), config_before);
  EXPECT_EQ(read_file(dir / "fresh" / ".git" / "config"), fresh_before);
  EXPECT_TRUE(fs::is_empty(dir / "parent"));
  // A user name alone is fine.
  auto named = call("git_connect_remote",
                    {{"projectPath", (dir / "clone").string()}, {"url", "https://writer@example.com/x.git"}});
  ASSERT_TRUE(named.ok) << named.error;
  EXPECT_EQ(git(dir / "clone", {"remote", "get-url", "origin"}), "https://writer@example.com/x.git");
}

TEST(PasswordUrls, AccessTokenAsUserNameIsRefused) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://tok_9fA2kQ7xL3mN8pR4sT6vW1yZ0bC5dE@example.com/x.git", true},
      {"http://0123456789abcdef0123456789abcdef01234567@example.com/x.git", true},
      {"https://oauth-9fA2kQ7xL3mN8pR4sT6v@example.com/x.git", true},
      {"https://writer@example.com/x.git", false},
      {"https://mary-ann-the-story-writer@example.com/x.git", false},
      {"https://writer2024@example.com/x.git", false},
      {"ssh://git@example.com/x.git", false},
      {"ssh://deploy_9fA2kQ7xL3mN8pR4sT6v@example.com/x.git", false},
      {"git@example.com:team/x.git", false},
  };
  for (const auto& [url, refused] : cases)
    EXPECT_EQ(gc::refuse_remote_url_password(url).has_value(), !refused) << url;
  TempDir dir;
  make_remote_and_clone(dir.path(), dir / "clone", {{"project.json", "{}"}});
  const std::string before = read_file(dir / "clone" / ".git" / "config");
  EXPECT_EQ(error_of(call("git_connect_remote", {{"projectPath", (dir / "clone").string()}, {"url", cases[0].first}})),
            "REMOTE_URL_HAS_PASSWORD");
  EXPECT_EQ(read_file(dir / "clone" / ".git" / "config"), before);
}

// A URL put into .git/config by other means: the status shows it without
// anything secret.
TEST(PasswordUrls, StatusNeverShowsCredentials) {
  TempDir dir;
  make_remote_and_clone(dir.path(), dir / "clone", {{"project.json", "{}"}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://writer:hunter2@example.com/x.git", "https://example.com/x.git"},
      {"https://tok_9fA2kQ7xL3mN8pR4sT6vW1yZ0bC5dE@example.com/team/x.git", "https://example.com/team/x.git"},
      {"http://writer@example.com:8080/x.git", "http://example.com:8080/x.git"},
      {"ssh://git:hunter2@example.com/x.git", "ssh://git@example.com/x.git"},
      {"ssh://git@example.com/x.git", "ssh://git@example.com/x.git"},
      {"git@example.com:team/x.git", "git@example.com:team/x.git"},
      {(dir / "remote.git").string(), (dir / "remote.git").string()},
  };
  for (const auto& [configured, shown] : cases) {
    git(dir / "clone", {"remote", "set-url", "origin", configured});
    EXPECT_EQ(value_of(call("git_status", {{"projectPath", (dir / "clone").string()}}))["remoteUrl"], shown)
        << configured;
  }
}

class Guards : public ::testing::Test {
 protected:
  void SetUp() override { make_remote_and_clone(dir_.path(), clone(), {{"project.json", "{}"}}); }
  fs::path clone() const { return dir_ / "clone"; }
  std::string path() const { return clone().string(); }
  void expect_all_locked() {
    const std::string before = read_file(clone() / ".git" / "config");
    EXPECT_EQ(error_of(call("git_push", {{"projectPath", path()}})), "DRAFT_REMOTE_LOCKED");
    EXPECT_EQ(error_of(call("git_pull", {{"projectPath", path()}})), "DRAFT_REMOTE_LOCKED");
    EXPECT_EQ(error_of(call("git_connect_remote", {{"projectPath", path()}, {"url", "https://x.example/y.git"}})),
              "DRAFT_REMOTE_LOCKED");
    EXPECT_EQ(error_of(call("git_disconnect_remote", {{"projectPath", path()}})), "DRAFT_REMOTE_LOCKED");
    EXPECT_EQ(read_file(clone() / ".git" / "config"), before);
  }
  TempDir dir_;
};

TEST_F(Guards, DraftsAndMergesLockTheRemote) {
  git(clone(), {"switch", "-q", "-c", "quillmark/d"});
  expect_all_locked();
  git(clone(), {"switch", "-q", "main"});
  // Only the story merge's marker, in a linked worktree's git folder.
  git(clone(), {"worktree", "add", "-q", (dir_ / "linked").string(), "-b", "side"});
  write_file(clone() / ".git" / "worktrees" / "linked" / "QUILLMark_MERGE_STATE", "{}");
  expect_all_locked();
  fs::remove(clone() / ".git" / "worktrees" / "linked" / "QUILLMark_MERGE_STATE");
  // Another letter case is no draft.
  git(clone(), {"switch", "-q", "-c", "Quillmark/d"});
  auto pushed = call("git_push", {{"projectPath", path()}});
  ASSERT_TRUE(pushed.ok) << pushed.error;
  EXPECT_EQ(json::parse(pushed.value_json)["success"], true);
  EXPECT_EQ(git(dir_ / "remote.git", {"rev-parse", "Quillmark/d"}), git(clone(), {"rev-parse", "HEAD"}));
  EXPECT_EQ(git(clone(), {"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/Quillmark/d");
}

TEST_F(Guards, CommitProject) {
  git(clone(), {"switch", "-q", "-c", "quillmark/d"});
  write_file(clone() / ".git" / "MERGE_HEAD", git(clone(), {"rev-parse", "HEAD"}) + "\n");
  EXPECT_EQ(error_of(call("git_commit_project", {{"projectPath", path()}, {"message", "m"}})), "MERGE_IN_PROGRESS");
  fs::remove(clone() / ".git" / "MERGE_HEAD");
  EXPECT_EQ(error_of(call("git_commit_project", {{"projectPath", path()}, {"message", " "}})),
            "DRAFT_COMMAND_REQUIRED");
  git(clone(), {"switch", "-q", "--detach"});
  write_file(clone() / "project.json", "{\"v\":1}");
  auto committed = call("git_commit_project", {{"projectPath", path()}, {"message", "  Detached  "}});
  ASSERT_TRUE(committed.ok) << committed.error;
  EXPECT_EQ(json::parse(committed.value_json)["success"], true);
  EXPECT_EQ(git(clone(), {"log", "-1", "--format=%s"}), "Detached");
}

TEST_F(Guards, FetchChecksTheDraftOrigin) {
  auto fetched = call("git_fetch", {{"projectPath", path()}});
  ASSERT_TRUE(fetched.ok) << fetched.error;
  EXPECT_EQ(json::parse(fetched.value_json)["success"], true);
  ASSERT_TRUE(call("git_create_draft", {{"projectPath", path()}, {"branch", "quillmark/d"}}).ok);
  fs::create_directories(dir_ / "other.git");
  git(clone(), {"remote", "set-url", "origin", (dir_ / "other.git").string()});
  const fs::path log_file = dir_ / "logs" / "app.log";
  ASSERT_TRUE(log::install({log::Level::Info, false, log_file}).has_value());
  EXPECT_EQ(error_of(call("git_fetch", {{"projectPath", path()}})), "DRAFT_ORIGIN_CHANGED");
  log::uninstall();
  EXPECT_NE(read_file(log_file).find("Quillmark Git fetch failed: DRAFT_ORIGIN_CHANGED"), std::string::npos);
  EXPECT_EQ(error_of(call("git_fetch", {{"projectPath", dir_.str()}})), "NOT_A_REPO");
}

TEST_F(Guards, ConnectAndDisconnect) {
  auto removed = call("git_disconnect_remote", {{"projectPath", path()}});
  ASSERT_TRUE(removed.ok) << removed.error;
  EXPECT_EQ(json::parse(removed.value_json)["success"], true);
  EXPECT_NE(git_status_code(clone(), {"remote", "get-url", "origin"}), 0);
  EXPECT_NE(git_status_code(clone(), {"rev-parse", "--abbrev-ref", "@{upstream}"}), 0);
  auto again = call("git_disconnect_remote", {{"projectPath", path()}});
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value_json, R"({"success":true,"stdout":"No remote to remove.","stderr":""})");

  auto added = call("git_connect_remote", {{"projectPath", path()}, {"url", " https://a.example/x.git "}});
  ASSERT_TRUE(added.ok) << added.error;
  EXPECT_EQ(git(clone(), {"remote", "get-url", "origin"}), "https://a.example/x.git");
  ASSERT_TRUE(call("git_connect_remote", {{"projectPath", path()}, {"url", "https://b.example/x.git"}}).ok);
  EXPECT_EQ(git(clone(), {"remote", "get-url", "origin"}), "https://b.example/x.git");
  // A project below the repository's top links (and unlinks) the repository
  // that holds it; a folder in no repository is refused.
  fs::create_directories(clone() / "stories" / "game");
  const std::string inner = (clone() / "stories" / "game").string();
  auto linked = call("git_connect_remote", {{"projectPath", inner}, {"url", "https://c.example/x.git"}});
  ASSERT_TRUE(linked.ok) << linked.error;
  EXPECT_EQ(json::parse(linked.value_json)["success"], true);
  EXPECT_EQ(git(clone(), {"remote", "get-url", "origin"}), "https://c.example/x.git");
  EXPECT_FALSE(fs::exists(clone() / "stories" / "game" / ".git"));
  ASSERT_TRUE(call("git_disconnect_remote", {{"projectPath", inner}}).ok);
  EXPECT_NE(git_status_code(clone(), {"remote", "get-url", "origin"}), 0);
  TempDir plain;
  EXPECT_EQ(error_of(call("git_connect_remote", {{"projectPath", plain.str()}, {"url", "https://b.example/x.git"}})),
            "NOT_A_REPO");
}

TEST_F(Guards, PushAndPull) {
  git(clone(), {"switch", "-q", "-c", "feature"});
  git(clone(), {"commit", "-q", "--allow-empty", "-m", "f"});
  auto first = call("git_push", {{"projectPath", path()}});
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(git(clone(), {"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/feature");
  git(clone(), {"switch", "-q", "main"});
  // A pull that cannot fast-forward is a result, not an error.
  git(dir_ / "seed", {"commit", "-q", "--allow-empty", "-m", "remote"});
  git(dir_ / "seed", {"push", "-q", "origin", "main"});
  git(clone(), {"commit", "-q", "--allow-empty", "-m", "local"});
  auto pulled = call("git_pull", {{"projectPath", path()}});
  ASSERT_TRUE(pulled.ok) << pulled.error;
  EXPECT_EQ(json::parse(pulled.value_json)["success"], false);
  EXPECT_EQ(git(clone(), {"log", "-1", "--format=%s"}), "local");
}

TEST(Init, SecondInitRunsNoGit) {
  TempDir dir;
  fs::create_directories(dir / "game");
  auto first = call("git_init", {{"projectPath", (dir / "game").string()}});
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_TRUE(fs::is_directory(dir / "game" / ".git"));
  // A git that leaves a mark if it is ever started.
  write_script(dir / "bin" / "git", "touch '" + (dir / "ran").string() + "'\nexit 1\n");
  {
    PathOverride path((dir / "bin").string());
    auto second = call("git_init", {{"projectPath", (dir / "game").string()}});
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.value_json, R"({"success":true,"stdout":"Repository already initialized.","stderr":""})");
  }
  EXPECT_FALSE(fs::exists(dir / "ran"));
  EXPECT_EQ(error_of(call("git_init", {{"projectPath", (dir / "missing").string()}})), "INVALID_PATH");
}

TEST(OverHttp, PublishCloneFetch) {
  TempDir dir;
  fs::create_directories(dir / "served");
  make_bare(dir / "served" / "story.git");
  git(dir / "served" / "story.git", {"config", "http.receivepack", "true"});
  HttpGitServer server(dir / "served", false);
  const std::string url = server.url("story.git");

  fs::create_directories(dir / "game");
  git(dir / "game", {"init", "-q", "-b", "main"});
  git(dir / "game", {"config", "--local", "user.name", "Test Writer"});
  git(dir / "game", {"config", "--local", "user.email", "writer@example.test"});
  write_file(dir / "game" / "project.json", "{\"name\":\"Story\"}");
  auto published = publish(dir / "game", url);
  ASSERT_TRUE(published.ok) << published.error;

  fs::create_directories(dir / "parent");
  auto cloned = call("git_clone", {{"url", url}, {"parentDir", (dir / "parent").string()}, {"folderName", "copy"}});
  ASSERT_TRUE(cloned.ok) << cloned.error;
  ASSERT_EQ(json::parse(cloned.value_json)["success"], true) << cloned.value_json;
  EXPECT_EQ(read_file(dir / "parent" / "copy" / "project.json"), "{\"name\":\"Story\"}");

  write_file(dir / "game" / "project.json", "{\"name\":\"Story 2\"}");
  commit_all(dir / "game");
  git(dir / "game", {"push", "-q"});
  auto fetched = call("git_fetch", {{"projectPath", (dir / "parent" / "copy").string()}});
  ASSERT_TRUE(fetched.ok) << fetched.error;
  EXPECT_EQ(json::parse(fetched.value_json)["success"], true) << fetched.value_json;
  EXPECT_EQ(git(dir / "parent" / "copy", {"rev-parse", "origin/main"}), git(dir / "game", {"rev-parse", "HEAD"}));
}

TEST(OverHttp, LoginRequestsFailAtOnce) {
  TempDir dir;
  fs::create_directories(dir / "served");
  make_bare(dir / "served" / "story.git");
  ::unsetenv("GIT_ASKPASS");
  ::unsetenv("SSH_ASKPASS");
  HttpGitServer server(dir / "served", true);
  const std::string url = server.url("story.git");
  fs::create_directories(dir / "parent");
  auto cloned = call("git_clone", {{"url", url}, {"parentDir", (dir / "parent").string()}, {"folderName", "copy"}});
  ASSERT_TRUE(cloned.ok) << cloned.error;
  EXPECT_EQ(json::parse(cloned.value_json)["success"], false);
  EXPECT_NE(json::parse(cloned.value_json)["stderr"].get<std::string>().find("could not read Username"),
            std::string::npos)
      << cloned.value_json;

  init_repo(dir / "game");
  git(dir / "game", {"remote", "add", "origin", url});
  auto fetched = call("git_fetch", {{"projectPath", (dir / "game").string()}});
  ASSERT_TRUE(fetched.ok) << fetched.error;
  EXPECT_EQ(json::parse(fetched.value_json)["success"], false);
  EXPECT_NE(json::parse(fetched.value_json)["stderr"].get<std::string>().find("could not read Username"),
            std::string::npos);
}

}  // namespace
}  // namespace qm::test
