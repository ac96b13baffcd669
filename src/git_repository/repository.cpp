/*
 * Wraps the git runner with the questions repository commands share: where the work tree and the
 * project folder inside it are, the porcelain status, the project's pathspec, the author identity,
 * origin's default branch, and a commit limited to the project folder. The functions that act on
 * the work tree take a RepositoryContext from resolve_repository_context, and its projectRelative
 * decides both the status filter and the pathspec. commit_project_scope strings the others
 * together in a fixed order: identity, editor files, blocking-change check, notes check, staging,
 * unstaging the notes, commit.
 */
#include "git_repository/repository.hpp"

#include <system_error>

#include "core/error.hpp"
#include "core/text.hpp"
#include "git_repository/snapshot.hpp"

namespace qm::git_repository {
namespace fs = std::filesystem;
namespace {

std::string error_or_command_failed(const GitCommandResult& result) {
  return result.stderr_text.empty() ? std::string("GIT_COMMAND_FAILED") : result.stderr_text;
}

bool is_blank(std::string_view value) { return text::trim(value).empty(); }

// `folder` with the components of `top` taken off its front; nothing when
// `folder` does not lie at or below `top`.
std::optional<fs::path> relative_below(const fs::path& folder, const fs::path& top) {
  // Compares whole components, not text. Examples: folder /w/a/b under top /w gives a/b, folder /w
  // under top /w gives an empty path, and /wx under /w gives nothing.
  auto f = folder.begin();
  for (auto t = top.begin(); t != top.end(); ++t, ++f) {
    if (t->empty()) continue;  // a trailing separator of the top
    if (f == folder.end() || *f != *t) return std::nullopt;
  }
  fs::path rest;
  for (; f != folder.end(); ++f)
    if (!f->empty()) rest /= *f;
  return rest;
}

}  // namespace

Result<std::optional<RepositoryContext>> resolve_repository_context(const fs::path& folder) {
  auto run = run_git(folder, {"rev-parse", "--show-toplevel"});
  if (!run) return fail(run.error());
  // Only these three stderr texts mean no work tree, returned as an empty optional; any other
  // failure stays an error, so a broken git run is never taken for a plain folder.
  if (!run->success) {
    const std::string& err = run->stderr_text;
    if (err.find("not a git repository") != std::string::npos ||
        err.find("not a git work tree") != std::string::npos ||
        err.find("must be run in a work tree") != std::string::npos)
      return std::optional<RepositoryContext>{};
    return fail(error_or_command_failed(*run));
  }
  std::error_code ec;
  // Both paths are made canonical so that links or relative spellings in either cannot make the
  // component comparison miss; canonical also fails when the folder no longer exists.
  fs::path root = fs::canonical(fs::path(run->stdout_text), ec);
  if (ec) return fail(os_error_text(ec));
  fs::path project = fs::canonical(folder, ec);
  if (ec) return fail(os_error_text(ec));
  auto relative = relative_below(project, root);
  if (!relative) return fail("prefix not found");
  return std::optional<RepositoryContext>{RepositoryContext{root, project, *relative}};
}

Result<RepositoryContext> require_repository_context(const fs::path& folder) {
  auto resolved = resolve_repository_context(folder);
  if (!resolved) return fail(resolved.error());
  if (!*resolved) return fail("NOT_A_REPO");
  return std::move(**resolved);
}

bool path_in_project(std::string_view path, std::string_view prefix) {
  // With prefix docs, both docs and docs/a.md are inside, but docsx/a.md is not, because the
  // character right after the prefix must be a slash.
  if (prefix.empty()) return true;
  if (path.size() < prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '/';
}

std::vector<PorcelainEntry> parse_porcelain_status(std::string_view output,
                                                   std::string_view prefix) {
  // Splits on NUL first; output ending in NUL leaves one empty last record, and empty output
  // leaves one empty record, both dropped by the size test below.
  std::vector<std::string_view> records;
  size_t start = 0;
  while (start <= output.size()) {
    size_t nul = output.find('\0', start);
    if (nul == std::string_view::npos) {
      records.push_back(output.substr(start));
      break;
    }
    records.push_back(output.substr(start, nul - start));
    start = nul + 1;
  }
  std::vector<PorcelainEntry> entries;
  for (size_t i = 0; i < records.size(); ++i) {
    std::string_view record = records[i];
    // A record is two status letters, a space and a path, so anything shorter than four characters
    // holds no path.
    if (record.size() < 4) continue;
    PorcelainEntry entry;
    entry.code = std::string(record.substr(0, 2));
    entry.path = std::string(record.substr(3));
    entry.inProject = path_in_project(entry.path, prefix);
    // Either letter being R or C marks a rename or copy. For example, records "R  new.md" and
    // "old.md" become one entry with path new.md and origPath old.md. The second record is
    // consumed so it is never parsed as an entry of its own.
    const bool moved = entry.code.find_first_of("CR") != std::string::npos;
    if (moved) {
      // The record after a rename or copy is where it came from.
      entry.origPath = (i + 1 < records.size()) ? std::string(records[i + 1]) : std::string();
      if (i + 1 < records.size()) ++i;
      entry.origInProject = path_in_project(*entry.origPath, prefix);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<std::vector<PorcelainEntry>> read_porcelain_status(const RepositoryContext& context) {
  // Runs at the work-tree top so every path is relative to it, matching the prefix built from
  // projectRelative; -z keeps paths unquoted, and untracked files are listed one by one rather
  // than as folders.
  auto run = run_git(context.root,
                     {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  if (!run) return fail(run.error());
  if (!run->success) return fail(error_or_command_failed(*run));
  return parse_porcelain_status(run->stdout_text, path_to_slash_text(context.projectRelative));
}

std::string path_to_slash_text(const fs::path& path) {
  std::string text = text::from_utf8_lossy(path.native());
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

std::string project_pathspec(const RepositoryContext& context) {
  std::string prefix = path_to_slash_text(context.projectRelative);
  // The top magic makes the pathspec independent of git's working folder, and literal stops
  // wildcard characters in the folder's name from matching other paths.
  if (prefix.empty()) return ":(top)";
  return ":(top,literal)" + prefix;
}

Status require_author_identity(const RepositoryContext& context) {
  for (const char* key : {"user.name", "user.email"}) {
    auto run = run_git(context.root, {"config", "--local", "--get", key});
    if (!run) return fail(run.error());
    if (!run->success || is_blank(run->stdout_text)) return fail("GIT_AUTHOR_REQUIRED");
  }
  return ok();
}

Result<std::optional<std::string>> origin_default_branch(const RepositoryContext& context) {
  auto run = run_git(context.root,
                     {"symbolic-ref", "--quiet", "--short", "refs/remotes/origin/HEAD"});
  if (!run) return fail(run.error());
  constexpr std::string_view kOrigin = "origin/";
  // --short yields, for example, origin/main, returned as main; a failed lookup or a ref outside
  // origin/ gives nothing rather than an error.
  if (run->success && run->stdout_text.starts_with(kOrigin))
    return std::optional<std::string>(run->stdout_text.substr(kOrigin.size()));
  return std::optional<std::string>{};
}

Result<std::string> refresh_origin_default_branch(const RepositoryContext& context) {
  auto run = run_git_network(context.root, {"remote", "set-head", "origin", "-a"});
  if (!run) return fail(run.error());
  if (!run->success) {
    // A plain bare repository's HEAD may name a branch it lacks, so the
    // remote cannot say; its "main" is then the team's branch. Any other
    // failure (an unreachable remote) stays a failure.
    if (run->stderr_text.find("Cannot determine remote HEAD") == std::string::npos) return fail("NO_DEFAULT_BRANCH");
    // Fallback: accept main only when the remote-tracking ref origin/main exists locally, then
    // point origin/HEAD at it.
    auto main = run_git(context.root, {"rev-parse", "--verify", "--quiet", "refs/remotes/origin/main"});
    if (!main) return fail(main.error());
    if (!main->success) return fail("NO_DEFAULT_BRANCH");
    auto set = run_git(context.root, {"remote", "set-head", "origin", "main"});
    if (!set) return fail(set.error());
    if (!set->success) return fail("NO_DEFAULT_BRANCH");
  }
  // Whichever way origin/HEAD was set, the answer is read back from it, so the result matches what
  // origin_default_branch reports afterwards.
  auto branch = origin_default_branch(context);
  if (!branch) return fail(branch.error());
  if (!*branch) return fail("NO_DEFAULT_BRANCH");
  return **branch;
}

std::vector<PorcelainEntry> collect_blocking_changes(const std::vector<PorcelainEntry>& entries) {
  std::vector<PorcelainEntry> blocking;
  for (const auto& entry : entries) {
    // Untracked files never block: with a subfolder project, add -A with the project pathspec
    // leaves those outside it alone.
    if (entry.code == "??") continue;
    // origInProject equals false only when present and false, so a rename into the project from
    // outside blocks, while an entry without origPath blocks only when it lies outside.
    if (!entry.inProject || entry.origInProject == false) blocking.push_back(entry);
  }
  return blocking;
}

Status untrack_editor_registration(const RepositoryContext& context) {
  if (!context.projectRelative.empty()) return ok();
  auto run = run_git(context.root, {"rm", "-q", "--cached", "--ignore-unmatch", "--", ":(top,literal).vscode/mcp.json",
                                    ":(top,literal).cursor/mcp.json"});
  if (!run) return fail(run.error());
  return require_git_success(*run);
}

namespace {

// The notes file's path from the work-tree top.
std::string private_notes_text(const RepositoryContext& context) {
  // At the top this gives .quillmark/private-notes.json; for project folder book it gives
  // book/.quillmark/private-notes.json.
  const std::string prefix = path_to_slash_text(context.projectRelative);
  return (prefix.empty() ? "" : prefix + "/") + ".quillmark/private-notes.json";
}

}  // namespace

Result<GitCommandResult> commit_project_scope(const RepositoryContext& context,
                                              const std::string& message) {
  // The identity is checked before anything touches the index. The editor files are unstaged
  // before the status read; at the top every path counts as inside the project, so their removals
  // cannot block.
  if (auto identity = require_author_identity(context); !identity) return fail(identity.error());
  if (auto untracked = untrack_editor_registration(context); !untracked) return fail(untracked.error());
  auto status = read_porcelain_status(context);
  if (!status) return fail(status.error());
  if (!collect_blocking_changes(*status).empty()) return fail("OUTSIDE_CHANGES");

  auto notes = tracked_private_notes(context);
  if (!notes) return fail(notes.error());
  std::vector<std::string> add = {"add", "-A"};
  std::vector<std::string> commit = {"commit"};
  // At the top every path belongs to the project, so add -A stages the whole work tree without a
  // pathspec.
  if (!context.projectRelative.empty()) add.insert(add.end(), {"--", project_pathspec(context)});
  if (!context.projectRelative.empty() && !*notes) {
    commit.insert(commit.end(), {"--only", "-m", message, "--", project_pathspec(context)});
  } else {
    // Untracking the notes needs the index as staged: "--only" would take
    // the file from the work tree again. Nothing outside the project is
    // staged (checked above), so the index holds the project's changes only.
    commit.insert(commit.end(), {"-m", message});
  }
  auto added = run_git(context.root, add);
  if (!added) return fail(added.error());
  // A failed add is returned as its git result, not as an error, so the caller sees git's output;
  // nothing is committed then.
  if (!added->success) return *added;
  // Must follow add -A, which would otherwise have staged the notes file again.
  if (auto kept_out = unstage_private_notes(context); !kept_out) return fail(kept_out.error());
  return run_git(context.root, commit);
}

Result<std::optional<std::string>> tracked_private_notes(const RepositoryContext& context) {
  // In the index or in HEAD: a commit limited to the project's paths takes
  // a file that HEAD holds from the work tree again.
  const std::string pathspec = ":(top,literal,icase)" + private_notes_text(context);
  // --with-tree=HEAD also lists a file that HEAD holds but the index no longer does. When that
  // listing exits non-zero, the index alone is listed instead, and a second non-zero exit is read
  // as no tracked file.
  auto listed = run_git_raw(context.root, {"ls-files", "-z", "--with-tree=HEAD", "--", pathspec});
  if (listed && listed->exit_code != 0) listed = run_git_raw(context.root, {"ls-files", "-z", "--", pathspec});
  if (!listed) return fail(listed.error());
  if (listed->exit_code != 0) return std::optional<std::string>{};
  const std::string prefix = path_to_slash_text(context.projectRelative);
  std::size_t start = 0;
  const std::string& out = listed->stdout_data;
  // Paths are NUL-separated and relative to the top. The icase pathspec can match more than this
  // project's own file, so each path must lie below the prefix and its rest must pass
  // is_private_notes_path. The path is returned as git spells it.
  while (start < out.size()) {
    std::size_t nul = out.find('\0', start);
    if (nul == std::string::npos) nul = out.size();
    std::string path = out.substr(start, nul - start);
    start = nul + 1;
    std::string_view inside = path;
    if (!prefix.empty()) {
      if (!inside.starts_with(prefix + "/")) continue;
      inside.remove_prefix(prefix.size() + 1);
    }
    if (is_private_notes_path(inside)) return std::optional<std::string>(path);
  }
  return std::optional<std::string>{};
}

Status unstage_private_notes(const RepositoryContext& context) {
  // Any letter case, as the snapshot reader drops them; the copy on disk stays.
  auto removed = run_git(context.root, {"rm", "--cached", "-f", "-q", "--ignore-unmatch", "--",
                                        ":(top,literal,icase)" + private_notes_text(context)});
  if (!removed) return fail(removed.error());
  if (!removed->success) return fail(git_command_error(*removed));
  return ok();
}

bool has_git_dir(const fs::path& folder) {
  std::error_code ec;
  // An error while checking, such as a denied permission, counts as no .git entry.
  return fs::exists(folder / ".git", ec) && !ec;
}

std::string git_command_error(const GitCommandResult& result) {
  if (!result.stderr_text.empty()) return result.stderr_text;
  if (!result.stdout_text.empty()) return result.stdout_text;
  return "GIT_COMMAND_FAILED";
}

Status require_git_success(const GitCommandResult& result) {
  if (result.success) return ok();
  return fail(git_command_error(result));
}

Result<std::optional<std::string>> read_git_config_scoped(const fs::path& folder,
                                                          std::string_view scope,
                                                          std::string_view key) {
  // A missing key makes git fail, which is read as no value; only a failure to run git at all is
  // an error.
  auto run = run_git(folder, {"config", std::string(scope), "--get", std::string(key)});
  if (!run) return fail(run.error());
  if (run->success && !is_blank(run->stdout_text))
    return std::optional<std::string>(run->stdout_text);
  return std::optional<std::string>{};
}

Result<std::optional<std::string>> read_git_config(const fs::path& folder, std::string_view key) {
  auto run = run_git(folder, {"config", "--get", std::string(key)});
  if (!run) return fail(run.error());
  if (run->success && !is_blank(run->stdout_text))
    return std::optional<std::string>(run->stdout_text);
  return std::optional<std::string>{};
}

}  // namespace qm::git_repository
