// qm_lock_helper hold <path>
//   Takes every lock of the repository holding <path>, prints "held", then
//   keeps them until stdin closes or the process is killed.
// qm_lock_helper cycles <repo> <count>
//   <count> times: under the repository locks, read counter.txt, add one,
//   write it back and commit it. Prints one line per cycle: "ok" or the error.
// qm_lock_helper abandon <key> <count> <marker> <dead-pid>
//   <count> times: claims the key's lock folder, checks that nobody else holds
//   it (an exclusive marker file), then leaves the folder behind with a dead
//   owner, so that every claim first has to clear a stale folder. Prints one
//   line per round: "ok", "overlap" or the error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "git_repository/git_runner.hpp"
#include "git_repository/locks.hpp"

namespace gr = qm::git_repository;
namespace fs = std::filesystem;

namespace {

qm::Status increment_and_commit(const fs::path& repo) {
  const fs::path counter = repo / "counter.txt";
  long value = 0;
  {
    std::ifstream in(counter);
    in >> value;
  }
  {
    std::ofstream out(counter, std::ios::trunc);
    out << value + 1 << "\n";
    if (!out) return qm::fail("write failed");
  }
  auto committed = gr::run_git(repo, {"commit", "-q", "-m", "cycle", "--", "counter.txt"});
  if (!committed) return qm::fail(committed.error());
  if (!committed->success) return qm::fail(committed->stderr_text);
  return qm::ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const fs::path path = argv[2];
  if (mode == "hold") {
    auto held = gr::hold_repository_locks(path);
    if (!held) {
      std::printf("error %s\n", held.error().c_str());
      std::fflush(stdout);
      return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
  }
  if (mode == "cycles" && argc >= 4) {
    const int count = std::stoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      auto result = gr::with_repository_locks(path, [&] { return increment_and_commit(path); });
      std::printf("%s\n", result ? "ok" : result.error().c_str());
    }
    std::fflush(stdout);
    return 0;
  }
  if (mode == "abandon" && argc >= 6) {
    const int count = std::stoi(argv[3]);
    const std::string marker = argv[4];
    const std::string dead_pid = argv[5];
    for (int i = 0; i < count; ++i) {
      auto guard = gr::acquire_repository_lock(path, std::chrono::steady_clock::now() + gr::kLockWait);
      if (!guard) {
        std::printf("%s\n", guard.error().c_str());
        continue;
      }
      int fd = ::open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
      if (fd < 0) {
        std::printf("overlap\n");
      } else {
        ::close(fd);
        ::usleep(3000);
        ::unlink(marker.c_str());
        std::printf("ok\n");
      }
      // Leave the folder behind as a dead holder would.
      std::ofstream(guard->folder() / "owner", std::ios::trunc) << dead_pid;
      // Never released; kept reachable so that leak checkers stay quiet.
      static auto* abandoned = new std::vector<gr::RepositoryLockGuard*>;
      abandoned->push_back(new gr::RepositoryLockGuard(std::move(*guard)));
    }
    std::fflush(stdout);
    return 0;
  }
  return 2;
}
