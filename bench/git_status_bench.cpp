// What does git_status cost next to the one git run it cannot avoid?
// A 2,000-file project (a draft with an upstream and origin) with 500 changed
// or new files; prints the median time of:
//   - git_status through dispatch (locks, the context query, branch, upstream,
//     origin URL, the count, the porcelain status, the draft's base, MERGE_HEAD),
//   - one plain `git status --porcelain=v1 -z --untracked-files=all`,
//   - one trivial git run (`git rev-parse --git-dir`),
// and two ratios: to the plain status alone, and to the floor of the same git
// runs (the porcelain status plus eleven small ones: two for the lock keys,
// the context, three queries, the count, three for the draft's base and the
// MERGE_HEAD query). A ratio to the floor far above 1 means our own parsing
// is at fault.
//
//   git_status_bench [iterations]   (default 20)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "core/json.hpp"
#include "core/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double median_ms(int iterations, const std::function<void()>& op) {
  op();  // warm up
  std::vector<double> samples;
  for (int i = 0; i < iterations; ++i) {
    auto start = Clock::now();
    op();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

bool run_quiet(const fs::path& cwd, std::vector<std::string> argv) {
  auto ran = qm::process::run({.argv = std::move(argv), .cwd = cwd});
  return ran && ran->exit_code == 0;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  char pattern[] = "/tmp/qm-status-bench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  fs::create_directories(root / "home");
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("GIT_CONFIG_GLOBAL", (root / "home" / "gitconfig").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  const fs::path remote = root / "remote.git";
  const fs::path repo = root / "repo";
  const fs::path project = repo / "game";
  bool ready = run_quiet(root, {"git", "init", "-q", "--bare", "-b", "main", remote.string()}) &&
               run_quiet(root, {"git", "init", "-q", "-b", "main", repo.string()});
  for (int i = 0; i < 2000; ++i)
    write(project / "flows" / ("flow-" + std::to_string(i) + ".json"), "{\"id\":" + std::to_string(i) + "}\n");
  ready = ready && run_quiet(repo, {"git", "add", "-A"}) &&
          run_quiet(repo, {"git", "-c", "user.name=B", "-c", "user.email=b@x", "commit", "-q", "-m", "seed"}) &&
          run_quiet(repo, {"git", "remote", "add", "origin", remote.string()}) &&
          run_quiet(repo, {"git", "push", "-q", "-u", "origin", "main"}) &&
          run_quiet(repo, {"git", "remote", "set-head", "origin", "main"}) &&
          run_quiet(repo, {"git", "switch", "-q", "-c", "quillmark/bench"}) &&
          run_quiet(repo, {"git", "config", "branch.quillmark/bench.quillmarkBase", "main"}) &&
          run_quiet(repo, {"git", "push", "-q", "-u", "origin", "quillmark/bench"});
  if (!ready) {
    std::fprintf(stderr, "set-up failed\n");
    return 1;
  }
  for (int i = 0; i < 400; ++i)
    write(project / "flows" / ("flow-" + std::to_string(i) + ".json"), "{\"changed\":true}\n");
  for (int i = 0; i < 100; ++i)
    write(project / "new" / ("file-" + std::to_string(i) + ".json"), "{}\n");

  int failures = 0;
  std::size_t entries = 0;
  const double status = median_ms(iterations, [&] {
    std::optional<qm::app::Reply> reply;
    qm::app::Request request;
    request.name = "git_status";
    request.body = qm::json{{"projectPath", project.string()}};
    request.responder = qm::app::Responder([&](qm::app::Reply r) { reply = std::move(r); });
    qm::app::dispatch_command(std::move(request));
    if (!reply || !reply->ok) {
      ++failures;
      return;
    }
    entries = qm::json::parse(reply->value_json)["entries"].size();
  });
  const double plain = median_ms(iterations, [&] {
    if (!run_quiet(repo, {"git", "status", "--porcelain=v1", "-z", "--untracked-files=all"})) ++failures;
  });

  const double trivial = median_ms(iterations, [&] {
    if (!run_quiet(repo, {"git", "rev-parse", "--git-dir"})) ++failures;
  });
  const double floor = plain + 11 * trivial;

  std::printf("iterations per case:                  %d\n", iterations);
  std::printf("project entries reported:             %zu\n", entries);
  std::printf("git_status through dispatch:          %9.2f ms (median)\n", status);
  std::printf("plain git status --porcelain:         %9.2f ms (median)\n", plain);
  std::printf("one trivial git run:                  %9.2f ms (median)\n", trivial);
  std::printf("floor (plain status + 11 small runs): %9.2f ms\n", floor);
  std::printf("ratio git_status / plain git status:  %9.2f\n", status / plain);
  std::printf("ratio git_status / floor:             %9.2f\n", status / floor);
  if (failures) std::printf("failed operations: %d\n", failures);

  std::error_code ec;
  fs::remove_all(root, ec);
  return failures ? 1 : 0;
}
