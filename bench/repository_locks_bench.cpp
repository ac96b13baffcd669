// How much does taking a repository's locks cost around an empty operation?
// Prints the median time of:
//   - with_repository_locks around an empty body (two git rev-parse runs for
//     the keys, the in-process mutexes, two lock folders made and removed),
//   - with_path_lock around an empty body (no git),
//   - one plain `git rev-parse --show-toplevel` run,
// and the ratio of the first two to the plain git run.
//
//   repository_locks_bench [iterations]   (default 200)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "git_repository/git_runner.hpp"
#include "git_repository/locks.hpp"

namespace fs = std::filesystem;
namespace gr = qm::git_repository;
using Clock = std::chrono::steady_clock;

namespace {

double median_us(int iterations, const std::function<void()>& op) {
  for (int i = 0; i < 5; ++i) op();  // warm up
  std::vector<double> samples;
  samples.reserve(iterations);
  for (int i = 0; i < iterations; ++i) {
    auto start = Clock::now();
    op();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

bool run_quiet(const fs::path& cwd, std::vector<std::string> argv) {
  auto ran = qm::process::run({.argv = std::move(argv), .cwd = cwd});
  return ran && ran->exit_code == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  char pattern[] = "/tmp/qm-locks-bench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  fs::create_directories(root / "home");
  fs::create_directories(root / "tmp");
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("GIT_CONFIG_GLOBAL", (root / "home" / "gitconfig").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  const fs::path repo = root / "repo";
  fs::create_directories(repo / "game");
  if (!run_quiet(repo, {"git", "init", "-q", "-b", "main"})) {
    std::fprintf(stderr, "git init failed\n");
    return 1;
  }

  int failures = 0;
  const double locked = median_us(iterations, [&] {
    auto r = gr::with_repository_locks(repo / "game", []() -> qm::Status { return qm::ok(); });
    if (!r) ++failures;
  });
  const double path_locked = median_us(iterations, [&] {
    auto r = gr::with_path_lock(repo / "new-clone", []() -> qm::Status { return qm::ok(); });
    if (!r) ++failures;
  });
  const double plain_git = median_us(iterations, [&] {
    if (!run_quiet(repo / "game", {"git", "rev-parse", "--show-toplevel"})) ++failures;
  });

  std::printf("iterations per case:                    %d\n", iterations);
  std::printf("with_repository_locks, empty body:      %9.1f us (median)\n", locked);
  std::printf("with_path_lock, empty body:             %9.1f us (median)\n", path_locked);
  std::printf("plain git rev-parse --show-toplevel:    %9.1f us (median)\n", plain_git);
  std::printf("ratio repository locks / plain git run: %9.2f\n", locked / plain_git);
  std::printf("ratio path lock / plain git run:        %9.2f\n", path_locked / plain_git);
  if (failures) std::printf("failed operations: %d\n", failures);

  std::error_code ec;
  fs::remove_all(root, ec);
  return failures ? 1 : 0;
}
