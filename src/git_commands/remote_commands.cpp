/*
 * Carries out the repository's remote-facing commands — publishing a project to an empty remote,
 * cloning, init, fetch, push, fast-forward pull, committing, and linking or unlinking origin — by
 * running git through the repository layer and turning outcomes into error codes. Push, pull,
 * connect and disconnect first call ensure_remote_unlocked, which refuses while a draft branch is
 * checked out or a merge is in progress; fetch instead verifies a checked-out draft's origin
 * binding. Every typed URL passes accept_typed_url before git sees it. Publishing follows a fixed
 * order: remote emptiness checked, work committed, emptiness checked again, origin settings saved
 * for rollback, then a push that only creates main.
 */
#include "git_commands/remote_commands.hpp"

#include <system_error>

#include "core/error.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "git_commands/draft_binding.hpp"
#include "git_commands/git_queries.hpp"
#include "git_commands/remote_url.hpp"
#include "git_repository/merge_probe.hpp"

namespace qm::git_commands {
namespace fs = std::filesystem;
namespace gr = qm::git_repository;
using gr::GitCommandResult;
namespace {

// An empty string is refused before the filesystem is asked, and the error_code overload turns a
// failing lookup into false instead of an exception.
bool is_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(fs::path(path), ec);
}

// A typed URL: trimmed, valid, and free of a password (secrets belong in
// git's credential helpers, never in .git/config).
Result<std::string> accept_typed_url(const std::string& url) {
  // Returns the validated value rather than the raw input, and checks that value for a password.
  auto valid = validate_remote_url(url);
  if (!valid) return fail(valid.error());
  if (auto clean = refuse_remote_url_password(*valid); !clean) return fail(clean.error());
  return *valid;
}

// Both a failure to start git and an unsuccessful git run become errors, the latter through
// require_git_success.
Status run_checked(const fs::path& folder, const std::vector<std::string>& args) {
  auto run = gr::run_git(folder, args);
  if (!run) return fail(run.error());
  return gr::require_git_success(*run);
}

// Upper-cases ASCII letters only, then matches CON, PRN, AUX, NUL and COM1 to COM9 or LPT1 to
// LPT9; "COM0" and "COM10" pass.
bool is_reserved_device_stem(std::string_view stem) {
  std::string upper(stem);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// Steps 1 to 3 of connect and disconnect: the top of the repository that
// holds the project, which may be a subfolder of it ("Link project" is
// offered there too); "NOT_A_REPO" only outside any repository.
Result<fs::path> require_connectable(const std::string& project_path) {
  if (auto unlocked = ensure_remote_unlocked(project_path); !unlocked) return fail(unlocked.error());
  if (!is_folder(project_path)) return fail("INVALID_PATH");
  auto context = gr::require_repository_context(fs::path(project_path));
  if (!context) return fail(context.error());
  return context->root;
}

// Nothing when git cannot run, fails or prints nothing, so callers can use it as a yes/no test
// such as whether an upstream is set.
std::optional<std::string> printed(const fs::path& folder, const std::vector<std::string>& args) {
  auto run = gr::run_git(folder, args);
  if (!run || !run->success || run->stdout_text.empty()) return std::nullopt;
  return run->stdout_text;
}

// A clone whose remote HEAD names a branch the remote lacks (a fresh bare
// repository published to) checks out nothing. The team's branch is then
// "main" when the remote has it; a clone with nothing to check out is refused.
Status check_out_cloned_main(const fs::path& clone) {
  // A resolvable HEAD means the clone checked something out and nothing more is done.
  auto head = gr::run_git(clone, {"rev-parse", "--verify", "--quiet", "HEAD"});
  if (!head) return fail(head.error());
  if (head->success) return ok();
  auto main = gr::run_git(clone, {"rev-parse", "--verify", "--quiet", "refs/remotes/origin/main"});
  if (!main) return fail(main.error());
  if (!main->success) return fail("CLONE_EMPTY");
  // -B creates local main at origin/main, or resets it there, and makes it track origin/main;
  // set-head then records main as origin's default branch.
  if (auto switched = run_checked(clone, {"checkout", "-q", "-B", "main", "--track", "origin/main"}); !switched)
    return switched;
  return run_checked(clone, {"remote", "set-head", "origin", "main"});
}

}  // namespace

// The text fields appear under the keys "stdout" and "stderr"; the other keys keep the field
// names.
ordered_json to_json(const GitPublishResult& result) {
  ordered_json out;
  out["success"] = result.success;
  out["stdout"] = result.stdout_text;
  out["stderr"] = result.stderr_text;
  out["repoRoot"] = result.repoRoot;
  out["branch"] = result.branch;
  out["remoteUrl"] = result.remoteUrl;
  return out;
}

ordered_json to_json(const GitCloneResult& result) {
  ordered_json out;
  out["success"] = result.success;
  out["path"] = result.path;
  out["stdout"] = result.stdout_text;
  out["stderr"] = result.stderr_text;
  return out;
}

// Outside any repository nothing is locked. A detached HEAD makes symbolic-ref fail, which counts
// as no draft branch; a merge in progress locks too, whatever branch is checked out.
Status ensure_remote_unlocked(const std::string& project_path) {
  auto resolved = gr::resolve_repository_context(fs::path(project_path));
  if (!resolved) return fail(resolved.error());
  if (!*resolved) return ok();
  auto head = gr::run_git((*resolved)->root, {"symbolic-ref", "--quiet", "--short", "HEAD"});
  if (!head) return fail(head.error());
  if (head->success && is_draft_branch_name(head->stdout_text)) return fail("DRAFT_REMOTE_LOCKED");
  auto merging = gr::merge_in_progress(fs::path(project_path));
  if (!merging) return fail(merging.error());
  if (*merging) return fail("DRAFT_REMOTE_LOCKED");
  return ok();
}

// An empty optional when HEAD is detached or names a non-draft branch; otherwise the value
// verify_draft_origin returns, or its error.
Result<std::optional<std::string>> check_current_draft_origin(const gr::RepositoryContext& context) {
  auto head = gr::run_git(context.root, {"symbolic-ref", "--quiet", "--short", "HEAD"});
  if (!head) return fail(head.error());
  if (!head->success || !is_draft_branch_name(head->stdout_text)) return std::optional<std::string>{};
  auto verified = verify_draft_origin(context, head->stdout_text);
  if (!verified) return fail(verified.error());
  return std::optional<std::string>(*verified);
}

// Checks and returns the trimmed name. Refused: empty, a leading "-", bytes below 0x20 or 0x7F,
// any of "*:<>?| and the double quote, a trailing space or dot, a reserved device stem before the
// first dot ("Nul.md" fails), ".", "..", and any slash or backslash.
Result<std::string> check_clone_folder_name(const std::string& folder_name) {
  const std::string name = text::trim(folder_name);
  const auto refuse = [] { return fail("INVALID_FOLDER_NAME"); };
  if (name.empty() || name.front() == '-') return refuse();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return refuse();
    // C2 followed by 80 to 9F is the UTF-8 encoding of U+0080 to U+009F, the C1 controls.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(name[i + 1]) >= 0x80)
      return refuse();
    if (std::string_view("\"*:<>?|").find(static_cast<char>(c)) != std::string_view::npos) return refuse();
  }
  if (name.back() == ' ' || name.back() == '.') return refuse();
  if (is_reserved_device_stem(std::string_view(name).substr(0, name.find('.')))) return refuse();
  // One ordinary component on every platform: "a\b" is two parts elsewhere.
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) return refuse();
  return name;
}

Result<GitPublishResult> publish_project(const std::string& project_path, const std::string& url,
                                         const std::string& message) {
  if (!is_folder(project_path)) return fail("INVALID_PATH");
  const fs::path folder(project_path);
  auto remote = accept_typed_url(url);
  if (!remote) return fail(remote.error());
  const std::string trimmed = text::trim(message);
  if (trimmed.empty()) return fail("EMPTY_MESSAGE");
  // First emptiness check, before anything local is changed.
  if (auto empty = ensure_remote_empty(folder, *remote); !empty) return fail(empty.error());

  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  if (ec) return fail(os_error_text(ec));
  auto resolved = gr::resolve_repository_context(folder);
  if (!resolved) return fail(resolved.error());
  if (!*resolved) return fail("GIT_AUTHOR_REQUIRED");
  const gr::RepositoryContext& context = **resolved;
  // The canonical project folder must be the repository's root itself: a project inside a larger
  // repository is refused.
  if (canonical != context.root) return fail("PROJECT_INSIDE_EXISTING_REPO");
  if (auto identity = gr::require_author_identity(context); !identity) return fail(identity.error());

  auto head = gr::run_git(folder, {"rev-parse", "--verify", "HEAD"});
  if (!head) return fail(head.error());
  // A born repository must already be on main; an unborn one has HEAD pointed at refs/heads/main
  // so its first commit creates main.
  const bool born = head->success;
  if (born) {
    auto branch = gr::run_git(folder, {"symbolic-ref", "--quiet", "--short", "HEAD"});
    if (!branch) return fail(branch.error());
    if (!branch->success || branch->stdout_text != "main") return fail("PUBLISH_REQUIRES_MAIN");
  } else if (auto moved = run_checked(folder, {"symbolic-ref", "HEAD", "refs/heads/main"}); !moved) {
    return fail(moved.error());
  }
  if (auto untracked = gr::untrack_editor_registration(context); !untracked) return fail(untracked.error());
  auto status = gr::run_git(folder, {"status", "--porcelain=v1", "--untracked-files=all"});
  if (!status) return fail(status.error());
  if (!status->success) return fail(gr::git_command_error(*status));
  // A commit is made only when HEAD is unborn or status lists changes; a clean, born main is
  // pushed as it stands. Private notes are unstaged between the add and the commit.
  if (!born || !status->stdout_text.empty()) {
    if (auto added = run_checked(folder, {"add", "-A"}); !added) return fail(added.error());
    if (auto kept_out = gr::unstage_private_notes(context); !kept_out) return fail(kept_out.error());
    if (auto committed = run_checked(folder, {"commit", "-m", trimmed}); !committed)
      return fail(committed.error());
  }

  // Checked again just before origin is touched, now that the local commit is made.
  if (auto empty = ensure_remote_empty(folder, *remote); !empty) return fail(empty.error());
  // The saved settings record whether origin existed, so a failed add or push can put them back;
  // the rollback's own result is dropped when adding failed.
  auto saved = save_origin_config(folder);
  if (!saved) return fail(saved.error());
  if (auto added = add_origin_remote(folder, *remote, saved->originExisted); !added) {
    (void)rollback_origin(folder, *saved);
    return fail(added.error());
  }
  // A lease with an empty expected value lets the push succeed only while the remote has no main.
  auto push = run_git_remote_command(
      folder, {"push", "-u", "--force-with-lease=refs/heads/main:", "origin", "refs/heads/main:refs/heads/main"});
  if (!push || !push->success) {
    std::string error;
    if (!push) {
      error = push.error();
    } else {
      // Git's rejection texts, lower-cased, are searched for phrases of a remote that gained a
      // main; any match becomes "REMOTE_NOT_EMPTY", anything else keeps git's error. A failed
      // rollback is appended on its own line.
      const std::string said = text::to_lower_js(push->stderr_text + "\n" + push->stdout_text);
      bool taken = false;
      for (const char* phrase : {"non-fast-forward", "fetch first", "remote contains work that you do not have locally",
                                 "stale info"})
        taken = taken || said.find(phrase) != std::string::npos;
      error = taken ? "REMOTE_NOT_EMPTY" : gr::git_command_error(*push);
    }
    if (auto rolled = rollback_origin(folder, *saved); !rolled) error += "\nORIGIN_ROLLBACK_FAILED: " + rolled.error();
    return fail(error);
  }
  // A fresh bare remote's HEAD may name a branch it does not have, so that
  // git cannot tell its default branch: record the one just published.
  (void)gr::run_git(folder, {"remote", "set-head", "origin", "main"});
  return GitPublishResult{true, push->stdout_text, push->stderr_text, text::from_utf8_lossy(context.root.native()),
                          "main", *remote};
}

Result<GitCloneResult> clone_repository(const std::string& url, const std::string& parent_dir,
                                        const std::string& folder_name) {
  if (!is_folder(parent_dir)) return fail("INVALID_PATH");
  auto remote = accept_typed_url(url);
  if (!remote) return fail(remote.error());
  auto name = check_clone_folder_name(folder_name);
  if (!name) return fail(name.error());
  const fs::path target = fs::path(parent_dir) / *name;
  std::error_code ec;
  // Any lookup error other than not-found counts as the name being taken.
  if (fs::exists(target, ec) || (ec && ec != std::errc::no_such_file_or_directory)) return fail("TARGET_EXISTS");

  // The folder did not exist: whatever stands there after a failed clone is
  // the clone's own leftover, and a retry must find the name free again.
  const auto discard_target = [&] {
    std::error_code removed;
    fs::remove_all(target, removed);
  };
  // Runs in the parent folder, with "--" so the URL is never read as an option. A cancelled run
  // keeps whatever it left; other failures to run remove the target.
  auto ran = gr::run_git_network_raw(fs::path(parent_dir), {"clone", "--", *remote, *name}, true);
  if (!ran) {
    if (ran.error() != "GIT_NETWORK_CANCELLED") discard_target();
    return fail(ran.error());
  }
  GitCloneResult result{ran->exit_code == 0, text::from_utf8_lossy(target.native()),
                        text::trim(text::from_utf8_lossy(ran->stdout_data)),
                        text::trim(text::from_utf8_lossy(ran->stderr_data))};
  // A clone git itself rejected comes back as a result with success false, not as an error, and
  // its folder is not removed.
  if (!result.success) return result;
  // A clone with nothing to check out is removed, so the name is free for a retry.
  if (auto checked_out = check_out_cloned_main(target); !checked_out) {
    discard_target();
    return fail(checked_out.error());
  }
  return result;
}

Result<GitCommandResult> init_repository(const std::string& project_path) {
  if (!is_folder(project_path)) return fail("INVALID_PATH");
  // An existing git folder reports success without running git.
  if (gr::has_git_dir(fs::path(project_path))) return GitCommandResult{true, "Repository already initialized.", ""};
  return gr::run_git(fs::path(project_path), {"init"});
}

Result<fs::path> check_fetch_origin(const std::string& project_path) {
  auto context = gr::require_repository_context(fs::path(project_path));
  if (!context) return fail(context.error());
  // Only the check matters: the verified origin is discarded and the root returned.
  if (auto bound = check_current_draft_origin(*context); !bound) return fail(bound.error());
  return context->root;
}

Result<GitCommandResult> fetch_origin_in(const fs::path& root) {
  return run_git_remote_command(root, {"fetch", "origin"});
}

Result<GitCommandResult> fetch_origin(const std::string& project_path) {
  auto root = check_fetch_origin(project_path);
  if (!root) return fail(root.error());
  return fetch_origin_in(*root);
}

Result<GitCommandResult> push_current_branch(const std::string& project_path) {
  if (auto unlocked = ensure_remote_unlocked(project_path); !unlocked) return fail(unlocked.error());
  const fs::path folder(project_path);
  if (!gr::has_git_dir(folder)) return fail("NOT_A_REPO");
  // With an upstream set, a plain push; otherwise the current branch is pushed to origin and made
  // to track it, "main" when rev-parse prints nothing.
  if (printed(folder, {"rev-parse", "--abbrev-ref", "@{upstream}"})) return gr::run_git_network(folder, {"push"});
  const std::string branch = printed(folder, {"rev-parse", "--abbrev-ref", "HEAD"}).value_or("main");
  // After "--": a branch named like an option ("--mirror") stays a branch name.
  return gr::run_git_network(folder, {"push", "-u", "--", "origin", branch});
}

Result<GitCommandResult> pull_fast_forward(const std::string& project_path) {
  if (auto unlocked = ensure_remote_unlocked(project_path); !unlocked) return fail(unlocked.error());
  const fs::path folder(project_path);
  if (!gr::has_git_dir(folder)) return fail("NOT_A_REPO");
  // --ff-only makes git refuse instead of creating a merge commit when the branches have diverged.
  return gr::run_git_network(folder, {"pull", "--ff-only"});
}

Result<GitCommandResult> commit_project_changes(const std::string& project_path, const std::string& message) {
  auto context = gr::require_repository_context(fs::path(project_path));
  if (!context) return fail(context.error());
  // A merge in progress is checked before the branch, and both before the message, so those errors
  // take precedence over "EMPTY_MESSAGE".
  auto merging = gr::merge_in_progress(fs::path(project_path));
  if (!merging) return fail(merging.error());
  if (*merging) return fail("MERGE_IN_PROGRESS");
  auto head = gr::run_git(context->root, {"symbolic-ref", "--quiet", "--short", "HEAD"});
  if (!head) return fail(head.error());
  if (head->success && is_draft_branch_name(head->stdout_text)) return fail("DRAFT_COMMAND_REQUIRED");
  const std::string trimmed = text::trim(message);
  if (trimmed.empty()) return fail("EMPTY_MESSAGE");
  return gr::commit_project_scope(*context, trimmed);
}

Result<GitCommandResult> connect_origin(const std::string& project_path, const std::string& url) {
  auto ready = require_connectable(project_path);
  if (!ready) return fail(ready.error());
  auto remote = accept_typed_url(url);
  if (!remote) return fail(remote.error());
  const fs::path& folder = *ready;
  auto existing = gr::run_git(folder, {"remote", "get-url", "origin"});
  // An existing origin has its URL replaced; when get-url fails, or git cannot run at all, origin
  // is added instead.
  if (existing && existing->success) return gr::run_git(folder, {"remote", "set-url", "origin", *remote});
  return gr::run_git(folder, {"remote", "add", "origin", *remote});
}

Result<GitCommandResult> disconnect_origin(const std::string& project_path) {
  auto ready = require_connectable(project_path);
  if (!ready) return fail(ready.error());
  const fs::path& folder = *ready;
  auto existing = gr::run_git(folder, {"remote", "get-url", "origin"});
  // No origin, or no answer from git, is reported as a success with a message rather than as an
  // error.
  if (!existing || !existing->success) return GitCommandResult{true, "No remote to remove.", ""};
  auto removed = gr::run_git(folder, {"remote", "remove", "origin"});
  if (!removed) return fail(removed.error());
  // Once origin is gone, an upstream the branch still reports is cleared; that step's result is
  // ignored and the removal's result returned, successful or not.
  if (removed->success && printed(folder, {"rev-parse", "--abbrev-ref", "@{upstream}"}))
    (void)gr::run_git(folder, {"branch", "--unset-upstream"});
  return *removed;
}

}  // namespace qm::git_commands
