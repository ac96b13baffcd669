// What makes git start a program in a repository, found by reading files
// only: local configuration (includes followed), hooks, and the kept trust.
#include <sys/stat.h>

#include <fstream>

#include "git_repository/git_runner.hpp"
#include "git_repository/repository_trust.hpp"
#include "test_support.hpp"

namespace qm::test {
namespace {

namespace gr = git_repository;

// Finding names in report order; a folder with no repository gives the single entry "<no
// repository>", so a comparison against an expected list still fails visibly.
std::vector<std::string> finding_names(const fs::path& folder) {
  std::vector<std::string> names;
  auto report = gr::inspect_repository(folder);
  if (!report) return {"<no repository>"};
  for (const auto& f : report->findings) names.push_back(f.name);
  return names;
}

// Creates the parent folders and appends in binary mode, so "\n" is written as it stands.
void append(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

// Mode 0755 makes the hook runnable, which is what counts a hook as one git would run; the default
// body does nothing and exits 0.
void executable(const fs::path& path, const std::string& body = "#!/bin/sh\nexit 0\n") {
  write_file(path, body);
  ::chmod(path.c_str(), 0755);
}

struct ConfigCase {
  const char* name;
  const char* config;  // appended to .git/config
  std::vector<std::string> want;
};

// Findings are named section, subsection, key, with the case as written ("CoRe.FSMonitor"). Only
// keys whose value names a program count. fsmonitor = true or bare, filter "required", url,
// pager.diff = false and protocol allow = never are not findings. A header git cannot parse gives
// the single finding "config".
TEST(RepositoryTrust, ConfigurationKeysThatNameAProgram) {
  const ConfigCase cases[] = {
      {"plain repository", "", {}},
      {"file monitor command", "[core]\n\tfsmonitor = ./watch.sh\n", {"core.fsmonitor"}},
      {"built-in file monitor is git itself", "[core]\n\tfsmonitor = true\n\tfsmonitor\n", {}},
      {"key on the header line, odd case", "[CoRe]FSMonitor=\"x\"\n", {"CoRe.FSMonitor"}},
      {"value continued on the next line", "[core]\n\tsshCommand = ev\\\nil\n", {"core.sshCommand"}},
      {"comment characters inside quotes", "[core]\n\taskPass = \"a;b#c\" ; note\n", {"core.askPass"}},
      {"filters", "[filter \"lfs.x\"]\n\tclean = c\n\tsmudge = s\n\tprocess = p\n\trequired = true\n",
       {"filter.lfs.x.clean", "filter.lfs.x.smudge", "filter.lfs.x.process"}},
      {"diff and merge drivers", "[diff \"j\"]\n\ttextconv = t\n\tcommand = c\n[merge \"m\"]\n\tdriver = d\n",
       {"diff.j.textconv", "diff.j.command", "merge.m.driver"}},
      {"helpers and remote programs",
       "[credential]\n\thelper = store\n[credential \"https://h\"]\n\thelper = x\n"
       "[remote \"origin\"]\n\turl = /r\n\tuploadpack = u\n\treceivepack = r\n[gpg]\n\tprogram = g\n",
       {"credential.helper", "credential.https://h.helper", "remote.origin.uploadpack",
        "remote.origin.receivepack", "gpg.program"}},
      {"pager and editor", "[core]\n\tpager = less\n\teditor = vi\n[sequence]\n\teditor = vi\n[pager]\n\tlog = more\n\tdiff = false\n",
       {"core.pager", "core.editor", "sequence.editor", "pager.log"}},
      {"protocols", "[protocol \"ext\"]\n\tallow = always\n[protocol \"file\"]\n\tallow = never\n",
       {"protocol.ext.allow"}},
      {"harmless keys", "[user]\n\tname = A\n[branch \"main\"]\n\tremote = origin\n[alias]\n\tst = status\n", {}},
      {"not a configuration git reads", "[core\n\tfsmonitor = x\n", {"config"}},
  };
  // Each case gets its own fresh repository, so findings from one configuration never carry into
  // the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    init_repo(dir.path(), false);
    append(dir / ".git" / "config", c.config);
    EXPECT_EQ(finding_names(dir.path()), c.want);
  }
}

// Included files are read even when an includeIf condition does not hold. A relative path is taken
// from the including file's folder. A file that includes itself is reported once as include.path,
// and reading stops there.
TEST(RepositoryTrust, IncludesAreReadNotEvaluated) {
  TempDir dir;
  init_repo(dir.path(), false);
  // A relative include (from the including file's folder), a conditional
  // one whose condition does not hold, and one that includes itself.
  append(dir / ".git" / "config", "[include]\n\tpath = extra.cfg\n[includeIf \"gitdir:/nowhere/\"]\n\tpath = cond.cfg\n");
  append(dir / ".git" / "extra.cfg", "[core]\n\thooksPath = .husky\n");
  append(dir / ".git" / "cond.cfg", "[diff \"x\"]\n\ttextconv = t\n");
  EXPECT_EQ(finding_names(dir.path()), (std::vector<std::string>{"core.hooksPath", "diff.x.textconv"}));

  TempDir loop;
  init_repo(loop.path(), false);
  append(loop / ".git" / "config", "[include]\n\tpath = config\n");
  EXPECT_EQ(finding_names(loop.path()), (std::vector<std::string>{"include.path"}));
}

// Only an executable hook without the .sample suffix is found, named "hook " plus its file name.
TEST(RepositoryTrust, HooksThatGitWouldRun) {
  TempDir dir;
  init_repo(dir.path(), false);
  executable(dir / ".git" / "hooks" / "pre-push");
  executable(dir / ".git" / "hooks" / "pre-commit.sample");  // never run
  write_file(dir / ".git" / "hooks" / "post-commit", "#!/bin/sh\n");  // not executable
  EXPECT_EQ(finding_names(dir.path()), (std::vector<std::string>{"hook pre-push"}));

  // core.hooksPath (relative to the work tree) replaces the hooks folder.
  TempDir husky;
  init_repo(husky.path(), false);
  executable(husky / ".git" / "hooks" / "pre-commit");
  executable(husky / ".husky" / "pre-push");
  append(husky / ".git" / "config", "[core]\n\thooksPath = .husky\n");
  EXPECT_EQ(finding_names(husky.path()), (std::vector<std::string>{"core.hooksPath", "hook pre-push"}));
}

// The configuration is found by walking up from a deep subfolder, and by following a linked work
// tree's .git file to the shared configuration.
TEST(RepositoryTrust, FoundFromASubfolderAndThroughAGitFile) {
  TempDir dir;
  init_repo(dir / "main", false);
  append(dir / "main" / ".git" / "config", "[core]\n\tfsmonitor = ./w\n");
  fs::create_directories(dir / "main" / "story" / "deep");
  EXPECT_EQ(finding_names(dir / "main" / "story" / "deep"), (std::vector<std::string>{"core.fsmonitor"}));

  // A linked work tree reads the shared configuration.
  git(dir / "main", {"-c", "core.fsmonitor=false", "-c", "user.name=T", "-c", "user.email=t@e", "commit", "-q", "--allow-empty", "-m", "x"});
  git(dir / "main", {"-c", "core.fsmonitor=false", "worktree", "add", "-q", (dir / "wt").string()});
  EXPECT_EQ(finding_names(dir / "wt"), (std::vector<std::string>{"core.fsmonitor"}));
  // A linked work tree has the same key as its main work tree, so one trust decision covers both.
  EXPECT_EQ(gr::inspect_repository(dir / "wt")->key, gr::inspect_repository(dir / "main")->key);

  // Outside any repository there is nothing to ask.
  TempDir plain;
  EXPECT_FALSE(gr::inspect_repository(plain.path()).has_value());
}

// run_git refuses an untrusted repository before starting git, naming the first finding and the
// path. The marker file proves the monitor never ran.
TEST(RepositoryTrust, UntrustedRunsNothingUntilTrustedAndTrustCanBeWithdrawn) {
  TempDir dir;
  init_repo(dir / "repo", false);
  const fs::path marker = dir / "ran";
  executable(dir / "monitor.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n");
  append(dir / "repo" / ".git" / "config", "[core]\n\tfsmonitor = " + (dir / "monitor.sh").string() + "\n");
  write_file(dir / "repo" / "a.txt", "a");
  // Staging with the monitor switched off gives git a tracked file before the real status call.
  git(dir / "repo", {"-c", "core.fsmonitor=false", "add", "a.txt"});

  auto refused = gr::run_git(dir / "repo", {"status", "--porcelain"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "REPOSITORY_NOT_TRUSTED: core.fsmonitor in " + (dir / "repo").string());
  EXPECT_FALSE(fs::exists(marker));

  auto trusted = gr::trust_repository(dir / "repo");
  ASSERT_TRUE(trusted.has_value()) << trusted.error();
  // The key that trust returns is the one trusted_repositories lists, and withdrawal later uses
  // it.
  EXPECT_TRUE(trusted->trusted);
  const std::string key = trusted->key.string();
  const auto listed = gr::trusted_repositories();
  EXPECT_NE(std::find(listed.begin(), listed.end(), key), listed.end());
  auto ran = gr::run_git(dir / "repo", {"status", "--porcelain"});
  ASSERT_TRUE(ran.has_value()) << ran.error();
  // The run succeeds even though the trusted monitor exits 1.
  EXPECT_TRUE(fs::exists(marker));  // the repository's own monitor, as trusted

  ASSERT_TRUE(gr::withdraw_repository_trust(key).has_value());
  fs::remove(marker);
  // After trust is withdrawn the run is refused again and the monitor does not start.
  EXPECT_FALSE(gr::run_git(dir / "repo", {"status"}).has_value());
  EXPECT_FALSE(fs::exists(marker));
  // Trusting a folder that does not exist gives NOT_A_REPO.
  EXPECT_EQ(gr::trust_repository(dir / "nowhere").error(), "NOT_A_REPO");
}

// run_git sets the editor to "true" and the pager to "cat" whatever the configuration says; git
// var reports the values in effect.
TEST(RepositoryTrust, PagerAndEditorAreAlwaysOff) {
  TempDir dir;
  init_repo(dir.path());
  auto ran = gr::run_git(dir.path(), {"var", "GIT_EDITOR"});
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(ran->stdout_text, "true");
  ran = gr::run_git(dir.path(), {"var", "GIT_PAGER"});
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(ran->stdout_text, "cat");
}

}  // namespace
}  // namespace qm::test
