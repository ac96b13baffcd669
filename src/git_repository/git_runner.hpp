#pragma once
// How the repository commands start git: fixed environment (no terminal
// prompt, untranslated messages), no shell, stdin empty, both outputs captured
// and decoded the same way every time. (The lock keys ask git for two paths
// on their own, through the process layer: they need only the exit code and
// one line of output, and run before any command's git.)
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"
#include "core/result.hpp"

namespace qm::git_repository {

// The outcome of one finished git run; also the reply of most repository
// commands. As JSON its keys come in the order success, stdout, stderr.
struct GitCommandResult {
  bool success = false;     // exit code 0
  std::string stdout_text;  // lossy UTF-8, trailing CR/LF removed
  std::string stderr_text;  // lossy UTF-8, white space trimmed at both ends
};

ordered_json to_json(const GitCommandResult& result);

// The child process of one git run in `folder`: program, arguments, working
// folder and environment. Error "REPOSITORY_NOT_TRUSTED: ..." when the
// repository there names programs and the writer has not trusted it
// (repository_trust.hpp); nothing is started then.
Result<process::Options> git_process_options(const std::filesystem::path& folder,
                                             const std::vector<std::string>& args);

// Runs git with exactly these arguments in `folder`. A non-zero exit is a
// result with success false. Errors are only "GIT_NOT_FOUND: <message>": git
// (or the folder) cannot be started in, or a failed run says the developer
// tools are missing; and "REPOSITORY_NOT_TRUSTED: ..." from
// git_process_options.
Result<GitCommandResult> run_git(const std::filesystem::path& folder,
                                 const std::vector<std::string>& args);

// The same run with the output left as raw bytes (blob contents, tree
// listings). Only a start failure ("GIT_NOT_FOUND: <message>") or an
// untrusted repository is an error.
Result<process::Output> run_git_raw(const std::filesystem::path& folder,
                                    const std::vector<std::string>& args);

// Git runs that talk to a remote (fetch, push, pull, clone, ls-remote,
// `remote set-head -a`) end after this long with "GIT_NETWORK_TIMEOUT": a
// remote that accepts the connection and then says nothing must never keep a
// command waiting for ever. A clone carries the whole history and gets longer.
inline constexpr std::chrono::milliseconds kGitNetworkTimeLimit = std::chrono::minutes(3);
inline constexpr std::chrono::milliseconds kGitCloneTimeLimit = std::chrono::minutes(30);

// run_git_raw for a network run: the time limit above, and ended at once by
// end_git_network_runs. A clone (`is_clone`) gets the clone's limit and no
// trust check: it runs in the folder that will hold it, which has no
// repository of its own. Errors: "GIT_NOT_FOUND: <message>",
// "GIT_NETWORK_TIMEOUT", "GIT_NETWORK_CANCELLED", "REPOSITORY_NOT_TRUSTED: ...".
Result<process::Output> run_git_network_raw(const std::filesystem::path& folder,
                                            const std::vector<std::string>& args,
                                            bool is_clone = false);
// run_git's decoding for a network run.
Result<GitCommandResult> run_git_network(const std::filesystem::path& folder,
                                         const std::vector<std::string>& args);

// Called as the program ends: every running network git run has its process
// group killed (no `git push` outlives the window), and none starts after.
// Waits up to a second for the running ones to be reaped.
void end_git_network_runs();

// Lets network runs start again after end_git_network_runs; for tests.
void allow_git_network_runs();

// Replaces both time limits (nothing restores them); for tests.
void set_git_network_time_limit(std::optional<std::chrono::milliseconds> limit);

// Turns captured output into a result the way run_git does (exposed for tests).
Result<GitCommandResult> decode_git_output(int exit_code, std::string_view out,
                                           std::string_view err);

// `git --version` ran and exited 0.
bool probe_git_version();

// The availability flag behind the `git_available` command: probed on the
// first call, fixed for the life of the process.
bool git_available();

}  // namespace qm::git_repository
