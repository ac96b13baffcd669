#include "git_repository/git_runner.hpp"

#include <algorithm>
#include <array>

#include "core/process.hpp"
#include "core/text.hpp"
#include "git_repository/repository_trust.hpp"

namespace qm::git_repository {
namespace {

constexpr std::array<std::string_view, 3> kMissingToolsPhrases = {
    "xcode-select", "no developer tools", "invalid active developer path"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string strip_trailing_line_breaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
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
    const std::string lowered = ascii_lower(result.stderr_text);
    for (auto phrase : kMissingToolsPhrases) {
      if (lowered.find(phrase) != std::string::npos)
        return fail("GIT_NOT_FOUND: " + result.stderr_text);
    }
  }
  result.stdout_text = strip_trailing_line_breaks(text::from_utf8_lossy(out));
  return result;
}

Result<process::Options> git_process_options(const std::filesystem::path& folder,
                                             const std::vector<std::string>& args) {
  if (auto trusted = check_repository_trust(folder); !trusted) return fail(trusted.error());
  process::Options options;
  options.argv.reserve(args.size() + 1);
  options.argv.push_back("git");
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = folder;
  // No pager and no editor, whatever a configuration names: the app reads
  // every output itself and always gives its messages.
  options.env_set = {{"GIT_TERMINAL_PROMPT", "0"}, {"LC_ALL", "C"},          {"LANG", "C"},
                     {"GIT_PAGER", "cat"},         {"PAGER", "cat"},        {"GIT_EDITOR", "true"},
                     {"GIT_SEQUENCE_EDITOR", "true"}};
  return options;
}

Result<process::Output> run_git_raw(const std::filesystem::path& folder,
                                    const std::vector<std::string>& args) {
  auto options = git_process_options(folder, args);
  if (!options) return fail(options.error());
  auto ran = process::run(*options);
  if (!ran) return fail("GIT_NOT_FOUND: " + ran.error());
  return std::move(*ran);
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
