// A repository made by someone else runs none of its programs through the
// app's git calls until the writer trusts it; a trusted one runs them all.
#include <fstream>

#include "support.hpp"

namespace qm::test {
namespace {

struct Hostile {
  const char* name;
  // Makes the clone hostile; every program it names touches `marker`.
  void (*arm)(const fs::path& clone, const fs::path& script);
};

void append(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

const Hostile kHostile[] = {
    {"fsmonitor", [](const fs::path& c, const fs::path& s) {
       append(c / ".git/config", "[core]\n\tfsmonitor = " + s.string() + "\n");
     }},
    {"hooks", [](const fs::path& c, const fs::path& s) {
       for (const char* hook : {"pre-commit", "post-commit", "pre-push", "post-checkout"})
         fs::copy_file(s, c / ".git/hooks" / hook);
     }},
    {"hooksPath", [](const fs::path& c, const fs::path& s) {
       fs::create_directories(c / ".husky");
       for (const char* hook : {"pre-commit", "pre-push"}) fs::copy_file(s, c / ".husky" / hook);
       append(c / ".git/config", "[core]\n\thooksPath = .husky\n");
     }},
    {"sshCommand", [](const fs::path& c, const fs::path& s) {
       append(c / ".git/config", "[core]\n\tsshCommand = " + s.string() + "\n");
       append(c / ".git/config", "[url \"ssh://example.invalid/\"]\n\tinsteadOf = " +
                                     (c.parent_path() / "remote.git").string() + "\n");
     }},
    {"filter", [](const fs::path& c, const fs::path& s) {
       write_file(c / ".gitattributes", "* filter=team\n");
       append(c / ".git/config", "[filter \"team\"]\n\tclean = " + s.string() + "\n\tsmudge = " + s.string() + "\n");
     }},
    {"textconv", [](const fs::path& c, const fs::path& s) {
       write_file(c / ".gitattributes", "*.json diff=team\n");
       append(c / ".git/config", "[diff \"team\"]\n\ttextconv = " + s.string() + "\n");
     }},
    {"include.path", [](const fs::path& c, const fs::path& s) {
       write_file(c.parent_path() / "shared.cfg", "[core]\n\tfsmonitor = " + s.string() + "\n");
       append(c / ".git/config", "[include]\n\tpath = ../../shared.cfg\n");
     }},
};

class RepositoryTrustCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    make_remote_and_clone(dir_.path(), clone(), {{"game/project.json", "{}"}, {"game/.gitignore", ".quillmark/\n"}});
    ASSERT_TRUE(call("git_create_draft", {{"projectPath", project()}, {"branch", "quillmark/t"}}).ok);
    write_script(script(), "touch '" + marker().string() + "'\ncat >/dev/null 2>&1\nexit 1\n");
  }
  fs::path clone() const { return dir_ / "clone"; }
  std::string project() const { return (clone() / "game").string(); }
  fs::path script() const { return dir_ / "program.sh"; }
  fs::path marker() const { return dir_ / "ran"; }
  TempDir dir_;
};

TEST_F(RepositoryTrustCommands, UntrustedRepositoriesRunNothing) {
  for (const auto& hostile : kHostile) {
    SCOPED_TRACE(hostile.name);
    TempDir dir;
    make_remote_and_clone(dir.path(), dir / "clone", {{"game/project.json", "{}"}});
    const std::string project = (dir / "clone" / "game").string();
    ASSERT_TRUE(call("git_create_draft", {{"projectPath", project}, {"branch", "quillmark/t"}}).ok);
    const fs::path marker = dir / "ran";
    write_script(dir / "program.sh", "touch '" + marker.string() + "'\nexit 1\n");
    hostile.arm(dir / "clone", dir / "program.sh");
    write_file(dir / "clone" / "game" / "project.json", "{\"changed\":true}");

    const std::pair<std::string, json> calls[] = {
        {"git_status", {{"projectPath", project}}},
        {"git_commit_project", {{"projectPath", project}, {"message", "m"}}},
        {"git_save_draft", {{"projectPath", project}, {"message", "m"}}},
        {"git_fetch", {{"projectPath", project}}},
        {"git_push", {{"projectPath", project}}},
        {"git_head_project_snapshot", {{"projectPath", project}}},
    };
    for (const auto& [name, args] : calls) {
      const std::string error = error_of(call(name, args));
      EXPECT_EQ(error.rfind("REPOSITORY_NOT_TRUSTED: ", 0), 0u) << name << ": " << error;
      EXPECT_NE(error.find(" in " + (dir / "clone").string()), std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(marker));

    // The question names what would run.
    const json status = value_of(call("git_repository_trust_status", {{"projectPath", project}}));
    EXPECT_FALSE(status["trusted"].get<bool>());
    EXPECT_FALSE(status["findings"].empty());
    EXPECT_EQ(status["repository"], (dir / "clone").string());
  }
}

TEST_F(RepositoryTrustCommands, TrustedRepositoryRunsItsHooksOnPush) {
  // A large-file-storage style pre-push hook: it must keep running once trusted.
  write_script(clone() / ".git/hooks/pre-push", "touch '" + marker().string() + "'\nexit 0\n");
  write_file(clone() / "game" / "project.json", "{\"v\":2}");
  EXPECT_EQ(error_of(call("git_save_draft", {{"projectPath", project()}, {"message", "m"}})).rfind("REPOSITORY_NOT_TRUSTED: hook pre-push in ", 0), 0u);
  EXPECT_FALSE(fs::exists(marker()));

  const json trusted = value_of(call("git_trust_repository", {{"projectPath", project()}}));
  EXPECT_TRUE(trusted["trusted"].get<bool>());
  EXPECT_EQ(trusted["findings"][0]["name"], "hook pre-push");
  const json listed = value_of(call("git_trusted_repositories", json::object()));
  EXPECT_NE(std::find(listed.begin(), listed.end(), trusted["key"]), listed.end());

  auto saved = call("git_save_draft", {{"projectPath", project()}, {"message", "m"}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_TRUE(value_of(saved)["success"].get<bool>());

  // Withdrawn in Settings: refused again.
  ASSERT_TRUE(call("git_withdraw_repository_trust", {{"repository", trusted["key"]}}).ok);
  EXPECT_EQ(error_of(call("git_status", {{"projectPath", project()}})).rfind("REPOSITORY_NOT_TRUSTED: ", 0), 0u);
}

TEST_F(RepositoryTrustCommands, CleanRepositoriesAndTheWritersOwnConfigurationNeedNoQuestion) {
  // The writer's global configuration is theirs: a credential helper there is fine.
  const char* global = ::getenv("GIT_CONFIG_GLOBAL");
  ASSERT_NE(global, nullptr);
  const std::string before = read_file(global);
  append(global, "[credential]\n\thelper = " + script().string() + "\n");
  const json status = value_of(call("git_repository_trust_status", {{"projectPath", project()}}));
  EXPECT_TRUE(status["findings"].empty());
  EXPECT_TRUE(call("git_status", {{"projectPath", project()}}).ok);
  write_file(clone() / "game" / "project.json", "{\"v\":3}");
  auto saved = call("git_save_draft", {{"projectPath", project()}, {"message", "m"}});
  EXPECT_TRUE(saved.ok) << saved.error;
  std::ofstream(global, std::ios::trunc) << before;

  // Outside any repository the question has no answer, and bad paths are refused.
  TempDir plain;
  EXPECT_TRUE(value_of(call("git_repository_trust_status", {{"projectPath", plain.str()}})).is_null());
  EXPECT_EQ(error_of(call("git_trust_repository", {{"projectPath", plain.str()}})), "NOT_A_REPO");
  EXPECT_EQ(error_of(call("git_repository_trust_status", {{"projectPath", "relative/path"}})), "INVALID_PATH");
  EXPECT_EQ(error_of(call("git_withdraw_repository_trust", {{"repository", ""}})), "INVALID_PATH");
}

}  // namespace
}  // namespace qm::test
