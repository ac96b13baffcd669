/*
 * Small wrappers around single git runs for the draft commands. Each one turns git's exit code and
 * output into a typed answer: a list, a flag, an optional commit id or an error code. Text output
 * is decoded as lossy UTF-8. NUL-separated output is split by hand so paths arrive unquoted.
 * Network runs go through run_git_remote_command, which only fails when git could not be run at
 * all.
 */
#include "git_commands/git_queries.hpp"
#include "core/ascii.hpp"

#include <system_error>

#include "core/text.hpp"

namespace qm::git_commands {
namespace fs = std::filesystem;
namespace gr = qm::git_repository;
namespace {

using ascii::strip_trailing_line_breaks;

// git prints paths relative to the folder it ran in unless they are absolute.
fs::path resolve_git_path(const fs::path& folder, const std::string& printed) {
  // A relative printed path is joined to `folder`, e.g. ".git/MERGE_HEAD" from folder "/r" becomes
  // "/r/.git/MERGE_HEAD".
  fs::path path(printed);
  return path.is_absolute() ? path : folder / path;
}

// Splits on '\n' and drops one trailing '\r' from each line. Empty text gives no lines, and "a\n"
// gives "a" and an empty last line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

}  // namespace

Result<GitCommandResult> run_git_remote_command(const fs::path& folder,
                                                const std::vector<std::string>& args) {
  auto ran = gr::run_git_network_raw(folder, args);
  if (!ran) return fail(ran.error());
  GitCommandResult result;
  // Any nonzero exit becomes an unsuccessful result instead of an error. Only a failure to run git
  // is returned as an error.
  result.success = ran->exit_code == 0;
  // stdout loses only its trailing line breaks, while stderr is trimmed at both ends.
  result.stdout_text = strip_trailing_line_breaks(text::from_utf8_lossy(ran->stdout_data));
  result.stderr_text = text::trim(text::from_utf8_lossy(ran->stderr_data));
  return result;
}

bool is_draft_branch_name(std::string_view name) { return name.starts_with(kDraftPrefix); }

Result<std::string> current_draft_branch(const fs::path& folder) {
  auto run = gr::run_git(folder, {"symbolic-ref", "--quiet", "--short", "HEAD"});
  if (!run) return fail(run.error());
  // A detached HEAD makes symbolic-ref fail quietly, which is reported the same as a non-draft
  // branch.
  if (!run->success || !is_draft_branch_name(run->stdout_text)) return fail("NOT_A_DRAFT");
  return run->stdout_text;
}

Status check_branch_name(const fs::path& folder, const std::string& name) {
  auto run = gr::run_git(folder, {"check-ref-format", "--branch", name});
  if (!run) return fail(run.error());
  if (!run->success) return fail("INVALID_BRANCH");
  return ok();
}

Result<std::vector<std::string>> read_git_config_all(const fs::path& folder, const std::string& key) {
  auto run = gr::run_git(folder, {"config", "--local", "--get-all", key});
  if (!run) return fail(run.error());
  if (!run->success) {
    // `config --get-all` fails with empty stderr when the key is unset. That case is an empty
    // list, and a failure with a message is an error.
    if (run->stderr_text.empty()) return std::vector<std::string>{};
    return fail(gr::git_command_error(*run));
  }
  return split_lines(run->stdout_text);
}

Result<bool> merge_head_exists(const fs::path& folder) {
  auto run = gr::run_git(folder, {"rev-parse", "--git-path", "MERGE_HEAD"});
  if (!run) return fail(run.error());
  if (!run->success) return fail(gr::git_command_error(*run));
  std::error_code ec;
  // --git-path respects a separate git folder or worktree. Filesystem errors go to `ec` and read
  // as "no MERGE_HEAD".
  return fs::is_regular_file(resolve_git_path(folder, run->stdout_text), ec);
}

Result<std::vector<std::string>> list_unmerged_paths(const fs::path& folder) {
  // -z prints raw NUL-terminated paths, so names with spaces or non-ASCII bytes are not quoted.
  auto ran = gr::run_git_raw(folder, {"diff", "--name-only", "-z", "--diff-filter=U"});
  if (!ran) return fail(ran.error());
  if (ran->exit_code != 0) {
    auto decoded = gr::decode_git_output(ran->exit_code, ran->stdout_data, ran->stderr_data);
    if (!decoded) return fail(decoded.error());
    return fail(gr::git_command_error(*decoded));
  }
  std::vector<std::string> paths;
  std::size_t start = 0;
  const std::string& out = ran->stdout_data;
  while (start < out.size()) {
    std::size_t nul = out.find('\0', start);
    if (nul == std::string::npos) nul = out.size();
    // Empty segments, such as after the final NUL, are skipped.
    if (nul > start) paths.push_back(text::from_utf8_lossy(out.substr(start, nul - start)));
    start = nul + 1;
  }
  return paths;
}

Result<bool> is_ancestor(const fs::path& folder, const std::string& ancestor,
                         const std::string& descendant) {
  auto run = gr::run_git(folder, {"merge-base", "--is-ancestor", ancestor, descendant});
  if (!run) return fail(run.error());
  if (run->success) return true;
  // --is-ancestor exits 1 with no message for "not an ancestor", so only an unsuccessful run that
  // printed text is an error.
  if (run->stderr_text.empty()) return false;
  return fail(run->stderr_text);
}

Result<std::optional<std::string>> remote_branch_head(const fs::path& folder, const std::string& branch) {
  auto run = run_git_remote_command(folder, {"ls-remote", "--heads", "origin", "refs/heads/" + branch});
  if (!run) return fail(run.error());
  if (!run->success) return fail(gr::git_command_error(*run));
  const std::string& out = run->stdout_text;
  // The first whitespace-separated word of ls-remote's output is the commit id, as in
  // "<id>\trefs/heads/<branch>". Blank output means origin has no such branch.
  const std::size_t begin = out.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return std::optional<std::string>{};
  const std::size_t end = out.find_first_of(" \t\r\n\f\v", begin);
  const std::string word = out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  // Every character of that word must be a hex digit in either case, or the reply is refused.
  for (char c : word) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return fail("INVALID_REMOTE_REF");
  }
  return std::optional<std::string>(word);
}

Status ensure_remote_empty(const fs::path& folder, const std::string& url) {
  // "--" keeps a URL that begins with '-' from being read as an option.
  auto run = run_git_remote_command(folder, {"ls-remote", "--", url});
  if (!run) return fail(run.error());
  if (!run->success) return fail(gr::git_command_error(*run));
  if (!text::trim(run->stdout_text).empty()) return fail("REMOTE_NOT_EMPTY");
  return ok();
}

Result<GitCommandResult> start_no_commit_merge(const fs::path& folder, const std::string& commit) {
  return gr::run_git(folder, {"merge", "--no-commit", "--no-ff", commit});
}

Result<bool> project_trees_equal(const RepositoryContext& context, const std::string& first,
                                 const std::string& second) {
  auto ran = gr::run_git_raw(context.root,
                             {"diff", "--quiet", first, second, "--", gr::project_pathspec(context)});
  if (!ran) return fail(ran.error());
  // `diff --quiet` exits 0 for no difference and 1 for a difference. Any other code is an error
  // carrying git's stderr.
  if (ran->exit_code == 0) return true;
  if (ran->exit_code == 1) return false;
  return fail(text::trim(text::from_utf8_lossy(ran->stderr_data)));
}

std::string classify_switch_failure(const GitCommandResult& result) {
  // Both streams are joined and lower-cased, so the message matches whichever stream git used and
  // whatever its case.
  const std::string joined = text::to_lower_js(result.stderr_text + "\n" + result.stdout_text);
  if (joined.find("untracked working tree files would be overwritten") != std::string::npos)
    return "UNTRACKED_COLLISION";
  return gr::git_command_error(result);
}

}  // namespace qm::git_commands
