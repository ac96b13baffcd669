#pragma once
// Shared by the native test programs that touch files and git: an isolated
// environment (own HOME, global config file, no system config, own temp
// and runtime folders, so lock folders of one program never meet another's), a fresh
// folder per test, and small file and git helpers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/process.hpp"

namespace qm::test {

namespace fs = std::filesystem;

// Set once per test program, before any test runs.
inline const fs::path& suite_root() {
  static const fs::path root = [] {
    char pattern[] = "/tmp/qm-tests-XXXXXX";
    fs::path made = ::mkdtemp(pattern);
    fs::create_directories(made / "home");
    fs::create_directories(made / "tmp");
    fs::create_directories(made / "run");
    fs::permissions(made / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", (made / "home").c_str(), 1);
    ::setenv("GIT_CONFIG_GLOBAL", (made / "home" / "gitconfig").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("TMPDIR", (made / "tmp").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (made / "run").c_str(), 1);
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
    std::ofstream(made / "home" / "gitconfig") << "[init]\n\tdefaultBranch = main\n";
    // Removed when the program ends (a copy that outlives the static above).
    static const fs::path* to_remove = new fs::path(made);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(*to_remove, ec);
    });
    return made;
  }();
  return root;
}

// Every test program that includes this header isolates itself at start-up.
inline const fs::path& kSuiteRoot = suite_root();

// A fresh folder per test.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = suite_root() / ("t" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::create_directories(path_);
    path_ = fs::canonical(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  fs::path operator/(const fs::path& rest) const { return path_ / rest; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every entry below `dir` as a sorted list of relative paths ("d/" for folders).
inline std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), dir).string();
    if (it->is_directory() && !it->is_symlink()) rel += "/";
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Runs git in `dir` and fails the test when it does not exit 0. Returns stdout.
inline std::string git(const fs::path& dir, std::vector<std::string> args) {
  process::Options options;
  options.argv = {"git"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = dir;
  auto ran = process::run(options);
  EXPECT_TRUE(ran.has_value()) << (ran ? "" : ran.error());
  if (!ran) return {};
  EXPECT_EQ(ran->exit_code, 0) << "git failed: " << ran->stderr_data;
  std::string out = ran->stdout_data;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A repository with a local identity and one commit.
inline void init_repo(const fs::path& dir, bool with_identity = true) {
  fs::create_directories(dir);
  git(dir, {"init", "-q", "-b", "main"});
  if (with_identity) {
    git(dir, {"config", "--local", "user.name", "Test Writer"});
    git(dir, {"config", "--local", "user.email", "writer@example.test"});
  }
}

inline void commit_all(const fs::path& dir, const std::string& message = "commit") {
  git(dir, {"add", "-A"});
  git(dir, {"-c", "user.name=T", "-c", "user.email=t@example.test", "commit", "-q", "-m", message});
}

// Puts a folder first on PATH for the life of the object.
class PathOverride {
 public:
  explicit PathOverride(const std::string& value) {
    const char* old = ::getenv("PATH");
    had_ = old != nullptr;
    if (old) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathOverride() {
    if (had_)
      ::setenv("PATH", old_.c_str(), 1);
    else
      ::unsetenv("PATH");
  }

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace qm::test
