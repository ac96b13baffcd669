/*
 * Builds the GitStatus of a project folder. First come queries whose failure only leaves a field
 * empty: branch, upstream, origin URL and the ahead/behind counts. Then come the porcelain status,
 * the base branch, the merge state and the tracked private notes, where any failure fails the
 * whole call. Porcelain entries are split into project-relative entries and repository-relative
 * outside changes. The to_json overloads then serialise the result, writing each missing optional
 * as null.
 */
#include "git_commands/repository_status.hpp"

#include <cctype>
#include <charconv>
#include <system_error>

#include "core/text.hpp"
#include "git_commands/draft_binding.hpp"
#include "git_commands/git_queries.hpp"
#include "git_commands/remote_url.hpp"
#include "git_repository/merge_probe.hpp"

namespace qm::git_commands {
namespace fs = std::filesystem;
namespace gr = qm::git_repository;
namespace {

ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// One of the plain queries whose failure only means "unknown".
std::optional<std::string> query_text(const fs::path& folder, const std::vector<std::string>& args) {
  // A run that cannot start, exits with failure or prints nothing counts as unknown. For example,
  // a branch with no upstream leaves upstream null, and the ahead/behind count is then skipped.
  auto run = gr::run_git(folder, args);
  if (!run || !run->success || run->stdout_text.empty()) return std::nullopt;
  return run->stdout_text;
}

// One leading '+' is allowed. Any word that is not wholly digits, or that overflows 32 bits, reads
// as 0: "+3" is 3, while "3a", "+" and "" are 0.
std::uint32_t read_count(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return 0;
  return value;
}

}  // namespace

ordered_json to_json(const GitStatusEntry& entry) {
  ordered_json out;
  out["path"] = entry.path;
  out["status"] = entry.status;
  return out;
}

ordered_json to_json(const GitStatus& status) {
  ordered_json out;
  out["isRepo"] = status.isRepo;
  out["repoRoot"] = optional_text(status.repoRoot);
  out["projectRelativePath"] = optional_text(status.projectRelativePath);
  out["branch"] = optional_text(status.branch);
  out["upstream"] = optional_text(status.upstream);
  out["remoteUrl"] = optional_text(status.remoteUrl);
  out["ahead"] = status.ahead;
  out["behind"] = status.behind;
  out["entries"] = ordered_json::array();
  for (const auto& entry : status.entries) out["entries"].push_back(to_json(entry));
  out["outsideChanges"] = ordered_json::array();
  for (const auto& entry : status.outsideChanges) out["outsideChanges"].push_back(to_json(entry));
  out["baseBranch"] = optional_text(status.baseBranch);
  out["mergeInProgress"] = status.mergeInProgress;
  out["privateNotesTracked"] = status.privateNotesTracked;
  return out;
}

std::string porcelain_status_word(std::string_view code) {
  if (code == "??") return "untracked";
  if (code.find('R') != std::string_view::npos) return "renamed";
  if (code.find('D') != std::string_view::npos) return "deleted";
  if (code.find('A') != std::string_view::npos) return "added";
  if (code.find('M') != std::string_view::npos) return "modified";
  return "changed";
}

// The prefix is stripped only at a path boundary. With prefix "story", "story/a.json" becomes
// "a.json", while "storyboard.json" and "story" itself stay as they are. An empty prefix means the
// project is the repository root.
std::string project_relative_entry_path(const gr::RepositoryContext& context, const std::string& path) {
  const std::string prefix = gr::path_to_slash_text(context.projectRelative);
  if (prefix.empty()) return path;
  if (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/')
    return path.substr(prefix.size() + 1);
  return path;
}

// Splits on any white space and reads the first two words: "2\t5\n" gives 2 and 5. With
// "HEAD...@{upstream}", the left count is the commits only on HEAD.
std::pair<std::uint32_t, std::uint32_t> parse_ahead_behind(std::string_view output) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < output.size()) {
    while (i < output.size() && std::isspace(static_cast<unsigned char>(output[i]))) ++i;
    const std::size_t start = i;
    while (i < output.size() && !std::isspace(static_cast<unsigned char>(output[i]))) ++i;
    if (i > start) words.push_back(output.substr(start, i - start));
  }
  if (words.size() < 2) return {0, 0};
  return {read_count(words[0]), read_count(words[1])};
}

Result<GitStatus> read_git_status(const std::string& project_path) {
  std::error_code ec;
  const fs::path folder(project_path);
  // An empty path or one that is not a directory gives INVALID_PATH. A folder in no repository
  // gives a default status with isRepo false.
  if (project_path.empty() || !fs::is_directory(folder, ec)) return fail("INVALID_PATH");
  auto resolved = gr::resolve_repository_context(folder);
  if (!resolved) return fail(resolved.error());
  GitStatus status;
  if (!*resolved) return status;
  const gr::RepositoryContext& context = **resolved;

  // These queries run in the project folder itself. The porcelain status, base branch and notes
  // below use the resolved context.
  status.branch = query_text(folder, {"rev-parse", "--abbrev-ref", "HEAD"});
  status.upstream = query_text(folder, {"rev-parse", "--abbrev-ref", "@{upstream}"});
  status.remoteUrl = query_text(folder, {"remote", "get-url", "origin"});
  // The URL is stripped of its credentials before it can be shown.
  if (status.remoteUrl) status.remoteUrl = remote_url_without_credentials(*status.remoteUrl);
  if (status.upstream) {
    auto count = gr::run_git(folder, {"rev-list", "--left-right", "--count", "HEAD...@{upstream}"});
    if (count && count->success) std::tie(status.ahead, status.behind) = parse_ahead_behind(count->stdout_text);
  }

  auto porcelain = gr::read_porcelain_status(context);
  if (!porcelain) return fail(porcelain.error());
  for (const auto& entry : *porcelain) {
    GitStatusEntry out{entry.path, porcelain_status_word(entry.code)};
    if (entry.inProject) {
      out.path = project_relative_entry_path(context, entry.path);
      status.entries.push_back(std::move(out));
    } else {
      status.outsideChanges.push_back(std::move(out));
    }
  }

  // On a draft branch, failing to find its base fails the whole status. Off a draft, a missing or
  // unreadable origin default branch only leaves baseBranch null.
  if (status.branch && is_draft_branch_name(*status.branch)) {
    auto base = draft_base_branch(context, *status.branch);
    if (!base) return fail(base.error());
    status.baseBranch = *base;
  } else {
    auto base = gr::origin_default_branch(context);
    if (base && *base) status.baseBranch = **base;
  }
  // The root keeps the canonical form's separators; only the relative path is "/"-joined.
  status.repoRoot = text::from_utf8_lossy(context.root.native());
  status.projectRelativePath = gr::path_to_slash_text(context.projectRelative);
  // The story merge's state files count as well: a merge whose git run died
  // before MERGE_HEAD was written still has to be recovered before any save.
  auto merging = gr::merge_in_progress(context.projectDir);
  if (!merging) return fail(merging.error());
  status.mergeInProgress = *merging;
  auto notes = gr::tracked_private_notes(context);
  if (!notes) return fail(notes.error());
  status.privateNotesTracked = notes->has_value();
  status.isRepo = true;
  return status;
}

}  // namespace qm::git_commands
