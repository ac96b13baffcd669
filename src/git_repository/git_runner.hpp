#pragma once
// How the repository commands start git: fixed environment (no terminal
// prompt, untranslated messages), no shell, stdin empty, both outputs captured
// and decoded the same way every time. (The lock keys ask git for two paths
// on their own, through the process layer: they need only the exit code and
// one line of output, and run before any command's git.)
#include <filesystem>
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

// Turns captured output into a result the way run_git does (exposed for tests).
Result<GitCommandResult> decode_git_output(int exit_code, std::string_view out,
                                           std::string_view err);

// `git --version` ran and exited 0.
bool probe_git_version();

// The availability flag behind the `git_available` command: probed on the
// first call, fixed for the life of the process.
bool git_available();

}  // namespace qm::git_repository
