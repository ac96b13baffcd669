// What do the story merge's prepare and apply cost next to plain git doing
// the same reads and writes? A 5,000-card project (500 flow files of ten
// cards) where draft and main change the same 50 files differently. Prints
// the median time of:
//   - git_prepare_merge through dispatch, and its floor: three `ls-tree -r`
//     and one `cat-file --batch` of every JSON blob of the three trees;
//   - git_apply_merge through dispatch with all 500 files, and its floor:
//     `merge --no-commit`, the 500 writes, `add -A`, `commit`, a push to a
//     local bare remote;
// both ratios, and how many git processes prepare and apply start.
//
//   story_merge_bench [iterations]   (default 3)
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "core/json.hpp"
#include "core/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qm::json;

namespace {

// 500 files of ten cards make 5,000 cards; the first 50 files are changed on both draft and main.
constexpr int kFiles = 500;
constexpr int kCards = 10;
constexpr int kConflicting = 50;

// Returns standard output without trailing line feeds, so a rev-parse result can be used as a
// commit id; a start failure or nonzero exit prints the error and ends the whole program with
// status 1.
std::string run_out(const fs::path& cwd, std::vector<std::string> argv, std::optional<std::string> input = {}) {
  qm::process::Options options{.argv = std::move(argv), .cwd = cwd};
  options.stdin_data = std::move(input);
  auto ran = qm::process::run(options);
  if (!ran || ran->exit_code != 0) {
    std::fprintf(stderr, "failed: %s\n", ran ? ran->stderr_data.c_str() : ran.error().c_str());
    std::exit(1);
  }
  std::string out = ran->stdout_data;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Only the label differs between versions, so the "start", "draft", "main" and "merged" texts of
// one file keep the same card ids; the 120-character text pads each card.
std::string flow_file(int file, const std::string& label) {
  json nodes = json::array();
  for (int c = 0; c < kCards; ++c)
    nodes.push_back({{"id", "n" + std::to_string(file) + "-" + std::to_string(c)},
                     {"type", "dialogue"},
                     {"data", {{"label", label + " " + std::to_string(c)}, {"text", std::string(120, 'x')}}}});
  return json({{"nodes", nodes}, {"edges", json::array()}}).dump(2) + "\n";
}

std::string flow_path(int i) { return "flows/flow-" + std::to_string(i) + ".json"; }

// The reply is read as soon as dispatch_command returns, so an empty optional means the responder
// was not called during that call.
std::optional<qm::app::Reply> call(const std::string& name, json args) {
  std::optional<qm::app::Reply> reply;
  qm::app::Request request;
  request.name = name;
  request.body = std::move(args);
  request.responder = qm::app::Responder([&](qm::app::Reply r) { reply = std::move(r); });
  qm::app::dispatch_command(std::move(request));
  return reply;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Picks index size/2 after sorting, so an even count gives the upper middle: with 4 samples, the
// third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  char pattern[] = "/tmp/qm-merge-bench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  // The home folder holds the gitconfig that GIT_CONFIG_GLOBAL points to, and GIT_CONFIG_NOSYSTEM
  // skips the system file, so only the author written below reaches git.
  fs::create_directories(root / "home");
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("GIT_CONFIG_GLOBAL", (root / "home" / "gitconfig").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  std::ofstream(root / "home" / "gitconfig") << "[user]\n\tname = Bench\n\temail = b@x\n";
  const fs::path remote = root / "remote.git", draft = root / "draft", mainside = root / "main";
  run_out(root, {"git", "init", "-q", "--bare", "-b", "main", remote.string()});
  run_out(root, {"git", "init", "-q", "-b", "main", draft.string()});
  run_out(draft, {"git", "config", "--local", "user.name", "Bench"});
  run_out(draft, {"git", "config", "--local", "user.email", "b@x"});
  write(draft / "game" / "project.json", "{}\n");
  write(draft / "game" / ".gitignore", ".quillmark/\n");
  for (int i = 0; i < kFiles; ++i) write(draft / "game" / flow_path(i), flow_file(i, "start"));
  run_out(draft, {"git", "add", "-A"});
  run_out(draft, {"git", "commit", "-q", "-m", "seed"});
  run_out(draft, {"git", "remote", "add", "origin", remote.string()});
  run_out(draft, {"git", "push", "-q", "-u", "origin", "main"});
  run_out(draft, {"git", "remote", "set-head", "origin", "main"});
  run_out(root, {"git", "clone", "-q", remote.string(), mainside.string()});
  const std::string project = (draft / "game").string();
  // Every later step works on the quillmark/bench branch this creates, so a failed reply ends the
  // run.
  auto created = call("git_create_draft", {{"projectPath", project}, {"branch", "quillmark/bench"}});
  if (!created || !created->ok) {
    std::fprintf(stderr, "draft: %s\n", created ? created->error.c_str() : "no reply");
    return 1;
  }
  // Draft and main rewrite the same 50 files with their own labels, so prepare sees them changed
  // on both sides; the draft is saved through dispatch, main with plain git.
  for (int i = 0; i < kConflicting; ++i) write(draft / "game" / flow_path(i), flow_file(i, "draft"));
  call("git_save_draft", {{"projectPath", project}, {"message", "draft"}});
  for (int i = 0; i < kConflicting; ++i) write(mainside / "game" / flow_path(i), flow_file(i, "main"));
  run_out(mainside, {"git", "commit", "-q", "-am", "main"});
  run_out(mainside, {"git", "push", "-q", "origin", "main"});
  // The fetch moves origin/main to main's new commit; both tips are kept for reset and for the
  // plain-git floor.
  run_out(draft, {"git", "fetch", "-q", "origin"});
  const std::string draft_tip = run_out(draft, {"git", "rev-parse", "HEAD"});
  const std::string main_tip = run_out(draft, {"git", "rev-parse", "origin/main"});

  // The resolution sent to apply: the 50 conflicting files get a third "merged" text, the other
  // 450 keep their seeded text, and project.json is added, 501 entries in all.
  json files = json::array();
  for (int i = 0; i < kFiles; ++i)
    files.push_back({{"relativePath", flow_path(i)}, {"contents", flow_file(i, i < kConflicting ? "merged" : "start")}});
  files.push_back({{"relativePath", "project.json"}, {"contents", "{}\n"}});
  // Returns each round to one start: aborts a merge the floor left pending, hard-resets the draft
  // to its tip, and moves the remote's quillmark/bench ref back so every push starts from the same
  // ref.
  auto reset = [&] {
    if (fs::exists(draft / ".git" / "MERGE_HEAD")) run_out(draft, {"git", "merge", "--abort"});
    run_out(draft, {"git", "reset", "-q", "--hard", draft_tip});
    run_out(remote, {"git", "update-ref", "refs/heads/quillmark/bench", draft_tip});
  };

  // Counts git processes with a wrapper first on PATH (one extra run, not timed).
  const fs::path bin = root / "countbin";
  fs::create_directories(bin);
  // Each git start appends one line to the count file and then execs /usr/bin/git with the same
  // arguments, so the line count equals the number of git processes.
  write(bin / "git", "#!/bin/sh\necho x >> '" + (root / "count").string() + "'\nexec /usr/bin/git \"$@\"\n");
  ::chmod((bin / "git").c_str(), 0755);
  const std::string path = ::getenv("PATH");
  // The wrapper is first on PATH only around op; removing the count file first makes a run that
  // starts no git read zero lines.
  auto count_runs = [&](const std::function<void()>& op) {
    fs::remove(root / "count");
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    op();
    ::setenv("PATH", path.c_str(), 1);
    std::ifstream in(root / "count");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };

  std::vector<double> prepare_ms, apply_ms, prepare_floor, apply_floor;
  int failures = 0;
  json session;
  for (int it = 0; it < iterations; ++it) {
    reset();
    auto start = Clock::now();
    auto prepared = call("git_prepare_merge", {{"projectPath", project}});
    prepare_ms.push_back(ms_since(start));
    // A failure stops the loop, and the results below are printed only when there were none.
    if (!prepared || !prepared->ok) {
      ++failures;
      break;
    }
    session = json::parse(prepared->value_json);
    start = Clock::now();
    auto applied = call("git_apply_merge", {{"projectPath", project},
                                            {"expectedMain", session["main"]["commit"]},
                                            {"expectedDraft", session["draft"]["commit"]},
                                            {"files", files},
                                            {"deletedPaths", json::array()},
                                            {"blobResolutions", json::array()}});
    apply_ms.push_back(ms_since(start));
    if (!applied || !applied->ok) {
      std::fprintf(stderr, "apply: %s\n", applied ? applied->error.c_str() : "no reply");
      ++failures;
      break;
    }

    // Plain git doing the same reads.
    reset();
    // The merge base is found before the clock starts, so the floor times only the three tree
    // listings and the blob read.
    const std::string base = run_out(draft, {"git", "merge-base", draft_tip, main_tip});
    start = Clock::now();
    std::string ids;
    for (const auto& commit : {base, main_tip, draft_tip}) {
      std::istringstream listing(run_out(draft, {"git", "ls-tree", "-r", commit, "--", "game"}));
      for (std::string line; std::getline(listing, line);) {
        if (!line.ends_with(".json")) continue;
        // An ls-tree line is mode, space, type, space, object id, tab, path; the id starts after
        // the second space and is taken as 40 characters.
        ids += line.substr(line.find(' ', line.find(' ') + 1) + 1, 40) + "\n";
      }
    }
    // All ids go to one cat-file --batch on standard input, so every JSON blob of the three trees
    // is read by a single process.
    run_out(draft, {"git", "cat-file", "--batch"}, ids);
    prepare_floor.push_back(ms_since(start));

    // ... and the same writes.
    start = Clock::now();
    // Run without run_out because the 50 files changed on both sides stop the merge with conflicts
    // and a nonzero exit; the writes below resolve them.
    qm::process::run({.argv = {"git", "merge", "--no-commit", "--no-ff", main_tip}, .cwd = draft});
    for (const auto& file : files) write(draft / "game" / file["relativePath"].get<std::string>(), file["contents"]);
    run_out(draft, {"git", "add", "-A"});
    run_out(draft, {"git", "commit", "-q", "-m", "plain"});
    run_out(draft, {"git", "push", "-q", "origin", "HEAD:refs/heads/quillmark/bench"});
    apply_floor.push_back(ms_since(start));
  }
  // Counted once, untimed, from a reset state, reusing the last session's commit ids, which match
  // again because reset restores the same tips.
  int prepare_runs = 0, apply_runs = 0;
  if (!failures) {
    reset();
    prepare_runs = count_runs([&] { call("git_prepare_merge", {{"projectPath", project}}); });
    apply_runs = count_runs([&] {
      call("git_apply_merge", {{"projectPath", project},
                               {"expectedMain", session["main"]["commit"]},
                               {"expectedDraft", session["draft"]["commit"]},
                               {"files", files},
                               {"deletedPaths", json::array()},
                               {"blobResolutions", json::array()}});
    });
  }

  if (!failures) {
    std::printf("project: %d flow files, %d cards, %d changed on both sides\n", kFiles, kFiles * kCards,
                kConflicting);
    std::printf("git_prepare_merge:              %9.1f ms (median of %d)\n", median(prepare_ms), iterations);
    std::printf("plain ls-tree x3 + cat-file:    %9.1f ms\n", median(prepare_floor));
    std::printf("git_apply_merge:                %9.1f ms\n", median(apply_ms));
    std::printf("plain merge/write/add/commit/push: %6.1f ms\n", median(apply_floor));
    std::printf("ratio prepare / plain:          %9.2f\n", median(prepare_ms) / median(prepare_floor));
    std::printf("ratio apply / plain:            %9.2f\n", median(apply_ms) / median(apply_floor));
    std::printf("git processes: prepare %d, apply %d\n", prepare_runs, apply_runs);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return failures ? 1 : 0;
}
