#pragma once
// Shared by the project-file tests: an isolated environment (own HOME, temp
// folder for lock folders, git without user or system configuration), a
// fresh folder per test and small file helpers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/process.hpp"

namespace qm::pf_test {

namespace fs = std::filesystem;

inline const fs::path& suite_root() {
  static const fs::path root = [] {
    char pattern[] = "/tmp/qm-files-tests-XXXXXX";
    fs::path made = ::mkdtemp(pattern);
    fs::create_directories(made / "home");
    fs::create_directories(made / "tmp");
    ::setenv("HOME", (made / "home").c_str(), 1);
    ::setenv("GIT_CONFIG_GLOBAL", (made / "home" / "gitconfig").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("TMPDIR", (made / "tmp").c_str(), 1);
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
    std::ofstream(made / "home" / "gitconfig") << "[init]\n\tdefaultBranch = main\n";
    return made;
  }();
  return root;
}

inline const fs::path& kSuiteRoot = suite_root();

class Folder {
 public:
  Folder() {
    static int counter = 0;
    path_ = suite_root() / ("t" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::create_directories(path_);
    path_ = fs::canonical(path_);
  }
  ~Folder() {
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

inline void git(const fs::path& dir, std::vector<std::string> args) {
  process::Options options;
  options.argv = {"git"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = dir;
  auto ran = process::run(options);
  ASSERT_TRUE(ran.has_value());
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_data;
}

inline void init_repo(const fs::path& dir) {
  fs::create_directories(dir);
  git(dir, {"init", "-q", "-b", "main"});
}

}  // namespace qm::pf_test
