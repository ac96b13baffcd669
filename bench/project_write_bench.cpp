// Saving a whole project (500 files, 5 MB) with write_project_files, compared
// with writing the same bytes by plain atomic replace (temporary file, flush,
// rename) without locks, path checks or backups. Prints the median time of
// each and their ratio; the goal is a ratio of at most 1.5.
//
//   project_write_bench [rounds]     (default 7)
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "project_files/project_commands.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 500 record files share 5 MiB, so each holds 10,485 bytes.
constexpr int kFiles = 500;
constexpr std::size_t kTotalBytes = 5 * 1024 * 1024;

std::vector<qm::ProjectFile> make_project(int version) {
  const char* folders[] = {"flows", "entities", "templates", "sketches", "variables/Gameplay"};
  std::vector<qm::ProjectFile> files;
  const std::size_t each = kTotalBytes / kFiles;
  for (int i = 0; i < kFiles; ++i) {
    // The folder cycles with the record index, e.g. i = 7 gives "templates/record_0007.json".
    std::string path = fmt::format("{}/record_{:04}.json", folders[i % 5], i);
    std::string head = fmt::format("{{\n  \"id\": \"record_{}\",\n  \"version\": {},\n  \"text\": \"", i, version);
    std::string tail = "\"\n}\n";
    // The filler length is whatever the file has left after head and tail, so every record is
    // exactly `each` bytes even as the digits in head grow; the filler letter follows the version,
    // so the two versions differ in every record.
    files.push_back({path, head + std::string(each - head.size() - tail.size(), 'a' + version % 26) + tail});
  }
  // project.json is added on top of the records, so each save writes kFiles + 1 files.
  files.push_back({"project.json", "{\n  \"schemaVersion\": 1\n}\n"});
  return files;
}

// The reference: the same bytes, each file replaced atomically, nothing else.
void plain_atomic_replace(const fs::path& root, const std::vector<qm::ProjectFile>& files) {
  for (const auto& file : files) {
    fs::path target = root / file.relative_path;
    fs::path temp = target;
    temp += ".tmp";
    // O_EXCL makes the open fail if a ".tmp" file is left over, and the run then aborts.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) std::abort();
    const char* p = file.contents.data();
    std::size_t left = file.contents.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n <= 0) std::abort();
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    // Data is synced before the rename, so the target name only ever points at a complete file.
    if (::fdatasync(fd) != 0 || ::close(fd) != 0) std::abort();
    if (::rename(temp.c_str(), target.c_str()) != 0) std::abort();
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void run(const char* label, const fs::path& root, int rounds) {
  // Two versions are kept so that each round can replace every file with different contents.
  std::vector<qm::ProjectFile> versions[2] = {make_project(0), make_project(1)};
  // Parent folders are made here because plain_atomic_replace creates none.
  for (const auto& file : versions[0]) fs::create_directories((root / file.relative_path).parent_path());
  // The first save puts version 0 in place, so every timed round overwrites files that already
  // exist.
  if (auto saved = qm::project_files::write_project_files(root.string(), versions[0]); !saved) {
    fmt::print(stderr, "save failed: {}\n", saved.error());
    std::exit(1);
  }
  std::vector<double> ours, plain;
  for (int r = 0; r < rounds; ++r) {
    // Round 0 writes version 1, then rounds alternate; the plain replace then writes the same
    // files again with identical bytes.
    const auto& files = versions[(r + 1) % 2];
    auto t0 = Clock::now();
    if (!qm::project_files::write_project_files(root.string(), files)) std::exit(1);
    auto t1 = Clock::now();
    plain_atomic_replace(root, files);
    auto t2 = Clock::now();
    ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    plain.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  double a = median(ours), b = median(plain);
  fmt::print("{:<28} write_project_files {:8.1f} ms   plain atomic replace {:8.1f} ms   ratio {:.2f}\n",
             label, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // The temporary folder goes under /var/tmp rather than /tmp.
  char pattern[] = "/var/tmp/qm-write-bench-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) return 1;
  fs::path base = made;
  fmt::print("{} files, {} bytes per save, median of {} rounds\n", kFiles + 1, kTotalBytes, rounds);
  run("project outside a repository", base / "plain", rounds);
  fs::create_directories(base / "repo");
  qm::process::Options git_init;
  git_init.argv = {"git", "init", "-q", (base / "repo").string()};
  // The second case puts the project in a "story" subfolder of a fresh git repository.
  if (auto ran = qm::process::run(git_init); !ran || ran->exit_code != 0) return 1;
  run("project inside a repository", base / "repo" / "story", rounds);
  std::error_code ec;
  // Passing an error_code means a failed cleanup cannot throw, and the program still returns 0.
  fs::remove_all(base, ec);
  return 0;
}
