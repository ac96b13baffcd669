#include "git_repository/git_runner.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "core/ascii.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "git_repository/repository_trust.hpp"

namespace qm::git_repository {
namespace {

constexpr std::array<std::string_view, 3> kMissingToolsPhrases = {
    "xcode-select", "no developer tools", "invalid active developer path"};

// The network runs in flight, and the flag that ends them at shutdown.
struct NetworkRuns {
  std::atomic<bool> ending{false};
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  std::optional<std::chrono::milliseconds> limit_override;
};

NetworkRuns& network_runs() {
  static NetworkRuns runs;
  return runs;
}

// Network runs in one folder take turns: two of them (an automatic fetch and
// a draft's upload) would otherwise race for the same remote-tracking refs,
// and the loser fails on git's ref lock. Only this mutex is ever taken while
// a network run waits, never a repository lock, so the order is fixed.
std::shared_ptr<std::mutex> network_turn(const std::filesystem::path& folder) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> registry;
  std::error_code ec;
  std::filesystem::path key = std::filesystem::weakly_canonical(folder, ec);
  if (ec) key = folder;
  std::lock_guard lock(registry_mutex);
  for (auto it = registry.begin(); it != registry.end();) it = it->second.expired() ? registry.erase(it) : std::next(it);
  auto& slot = registry[key.native()];
  auto held = slot.lock();
  if (!held) {
    held = std::make_shared<std::mutex>();
    slot = held;
  }
  return held;
}

// The child process of one git run, without the trust check. No pager and no
// editor, whatever a configuration names: the app reads every output itself
// and always gives its messages.
process::Options git_options(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  process::Options options;
  options.argv.reserve(args.size() + 1);
  options.argv.push_back("git");
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = folder;
  options.env_set = {{"GIT_TERMINAL_PROMPT", "0"}, {"LC_ALL", "C"},          {"LANG", "C"},
                     {"GIT_PAGER", "cat"},         {"PAGER", "cat"},        {"GIT_EDITOR", "true"},
                     {"GIT_SEQUENCE_EDITOR", "true"}};
  return options;
}

}  // namespace

ordered_json to_json(const GitCommandResult& result) {
  ordered_json out;
  out["success"] = result.success;
  out["stdout"] = result.stdout_text;
  out["stderr"] = result.stderr_text;
  return out;
}

Result<GitCommandResult> decode_git_output(int exit_code, std::string_view out,
                                           std::string_view err) {
  GitCommandResult result;
  result.success = exit_code == 0;
  result.stderr_text = text::trim(text::from_utf8_lossy(err));
  if (!result.success) {
    // A placeholder git that only points at missing developer tools is no git.
    const std::string lowered = ascii::lower(result.stderr_text);
    for (auto phrase : kMissingToolsPhrases) {
      if (lowered.find(phrase) != std::string::npos)
        return fail("GIT_NOT_FOUND: " + result.stderr_text);
    }
  }
  result.stdout_text = ascii::strip_trailing_line_breaks(text::from_utf8_lossy(out));
  return result;
}

Result<process::Options> git_process_options(const std::filesystem::path& folder,
                                             const std::vector<std::string>& args) {
  if (auto trusted = check_repository_trust(folder); !trusted) return fail(trusted.error());
  return git_options(folder, args);
}

Result<process::Output> run_git_raw(const std::filesystem::path& folder,
                                    const std::vector<std::string>& args) {
  auto options = git_process_options(folder, args);
  if (!options) return fail(options.error());
  auto ran = process::run(*options);
  if (!ran) return fail("GIT_NOT_FOUND: " + ran.error());
  return std::move(*ran);
}

Result<process::Output> run_git_network_raw(const std::filesystem::path& folder,
                                            const std::vector<std::string>& args, bool is_clone) {
  NetworkRuns& runs = network_runs();
  // A clone runs in the folder that will hold it, which has no repository
  // of its own to trust; every other network run is checked like any run.
  if (!is_clone) {
    if (auto trusted = check_repository_trust(folder); !trusted) return fail(trusted.error());
  }
  process::Options options = git_options(folder, args);
  options.cancel = &runs.ending;
  const auto turn = network_turn(folder);
  std::lock_guard in_turn(*turn);
  {
    std::lock_guard lock(runs.mutex);
    if (runs.ending.load()) return fail("GIT_NETWORK_CANCELLED");
    options.timeout = runs.limit_override.value_or(is_clone ? kGitCloneTimeLimit : kGitNetworkTimeLimit);
    ++runs.running;
  }
  auto ran = process::run(options);
  {
    std::lock_guard lock(runs.mutex);
    --runs.running;
  }
  runs.idle.notify_all();
  if (!ran) return fail("GIT_NOT_FOUND: " + ran.error());
  if (ran->cancelled) return fail("GIT_NETWORK_CANCELLED");
  if (ran->timed_out) return fail("GIT_NETWORK_TIMEOUT");
  return std::move(*ran);
}

Result<GitCommandResult> run_git_network(const std::filesystem::path& folder,
                                         const std::vector<std::string>& args) {
  auto ran = run_git_network_raw(folder, args);
  if (!ran) return fail(ran.error());
  return decode_git_output(ran->exit_code, ran->stdout_data, ran->stderr_data);
}

void end_git_network_runs() {
  NetworkRuns& runs = network_runs();
  std::unique_lock lock(runs.mutex);
  runs.ending.store(true);
  runs.idle.wait_for(lock, std::chrono::seconds(1), [&] { return runs.running == 0; });
}

void allow_git_network_runs() { network_runs().ending.store(false); }

void set_git_network_time_limit(std::optional<std::chrono::milliseconds> limit) {
  std::lock_guard lock(network_runs().mutex);
  network_runs().limit_override = limit;
}

Result<GitCommandResult> run_git(const std::filesystem::path& folder,
                                 const std::vector<std::string>& args) {
  auto ran = run_git_raw(folder, args);
  if (!ran) return fail(ran.error());
  return decode_git_output(ran->exit_code, ran->stdout_data, ran->stderr_data);
}

bool probe_git_version() {
  process::Options options;
  options.argv = {"git", "--version"};
  options.env_set = {{"LC_ALL", "C"}, {"LANG", "C"}};
  auto ran = process::run(options);
  return ran && ran->exit_code == 0;
}

bool git_available() {
  // A function-local static is initialised exactly once, other first callers
  // waiting for it.
  static const bool available = probe_git_version();
  return available;
}

}  // namespace qm::git_repository
