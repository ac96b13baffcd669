/*
 * Starts a draft branch from origin's default branch and saves a draft back to origin.
 * create_draft_branch checks the name, the clean work tree and that no local or remote branch has
 * the name, then fetches origin. It records the draft's base and origin binding in local git
 * config and switches to a new branch; a later failure unsets what was recorded. Saving is split:
 * commit_draft_for_save checks the draft, commits changes inside the project and builds the push
 * arguments, and push_saved_draft checks the origin binding again before running the push.
 */
#include "git_commands/drafts.hpp"

#include "core/text.hpp"
#include "git_commands/draft_binding.hpp"
#include "git_commands/git_queries.hpp"
#include "git_commands/remote_url.hpp"
#include "git_repository/merge_probe.hpp"
#include "git_repository/repository.hpp"

namespace qm::git_commands {
namespace fs = std::filesystem;
namespace gr = qm::git_repository;
namespace {

// Best-effort rollback of the binding written by record_draft_base and record_draft_origin:
// results are discarded, and the origin key is left alone unless `origin_too` is set.
void unset_binding(const fs::path& root, const std::string& draft, bool origin_too) {
  (void)gr::run_git(root, {"config", "--local", "--unset-all", draft_base_key(draft)});
  if (origin_too) (void)gr::run_git(root, {"config", "--local", "--unset-all", draft_origin_key(draft)});
}

}  // namespace

ordered_json to_json(const GitCreateDraftResult& result) {
  ordered_json out;
  out["success"] = result.success;
  out["stdout"] = result.stdout_text;
  out["stderr"] = result.stderr_text;
  out["branch"] = result.branch;
  out["baseBranch"] = result.baseBranch;
  return out;
}

Result<GitCreateDraftResult> create_draft_branch(const std::string& project_path, const std::string& branch) {
  auto context = gr::require_repository_context(project_path);
  if (!context) return fail(context.error());
  const fs::path& root = context->root;
  const std::string draft = text::trim(branch);
  // The trimmed name must begin with kDraftPrefix, e.g. "quillmark/chapter-3"; git's own ref rules
  // are checked next.
  if (draft.size() < kDraftPrefix.size() || !is_draft_branch_name(draft)) return fail("INVALID_DRAFT_BRANCH");

  auto format = gr::run_git(root, {"check-ref-format", "--branch", draft});
  if (!format) return fail(format.error());
  if (!format->success) return fail("INVALID_DRAFT_BRANCH");
  // --quiet --verify exits 0 only when the local branch exists, so success here means the name is
  // taken.
  auto local = gr::run_git(root, {"show-ref", "--verify", "--quiet", "refs/heads/" + draft});
  if (!local) return fail(local.error());
  if (local->success) return fail("DRAFT_EXISTS");

  auto porcelain = gr::read_porcelain_status(*context);
  if (!porcelain) return fail(porcelain.error());
  if (!gr::collect_blocking_changes(*porcelain).empty()) return fail("OUTSIDE_CHANGES");

  // The origin fingerprint is read before and after the fetch, and any difference refuses. This
  // binds the draft only to the origin that was actually fetched.
  auto fingerprint = origin_fingerprint(*context);
  if (!fingerprint) return fail(fingerprint.error());
  auto fetched = run_git_remote_command(root, {"fetch", "origin"});
  if (!fetched) return fail(fetched.error());
  if (!fetched->success) return fail(gr::git_command_error(*fetched));
  auto after = origin_fingerprint(*context);
  if (!after) return fail(after.error());
  if (*after != *fingerprint) return fail("DRAFT_ORIGIN_CHANGED");

  auto listed = run_git_remote_command(root, {"ls-remote", "--heads", "origin", "refs/heads/" + draft});
  if (!listed) return fail(listed.error());
  if (!listed->success) return fail(gr::git_command_error(*listed));
  // ls-remote prints a line only for a matching ref, so any output means origin already has the
  // branch.
  if (!listed->stdout_text.empty()) return fail("DRAFT_EXISTS");

  auto base = gr::refresh_origin_default_branch(*context);
  if (!base) return fail(base.error());
  // The base is recorded before the origin. If the origin record fails, the base is removed again
  // so no half binding is left.
  if (auto recorded = record_draft_base(root, draft, *base); !recorded) return fail(recorded.error());
  if (auto recorded = record_draft_origin(root, draft, *fingerprint); !recorded) {
    unset_binding(root, draft, false);
    return fail(recorded.error());
  }

  auto switched = gr::run_git(root, {"switch", "-c", draft, "--no-track", "origin/" + *base});
  if (!switched) return fail(switched.error());
  if (!switched->success) {
    // A failed switch leaves no branch, so both binding keys are removed.
    unset_binding(root, draft, true);
    return fail(classify_switch_failure(*switched));
  }
  return GitCreateDraftResult{true, switched->stdout_text, switched->stderr_text, draft, *base};
}

Result<DraftPush> commit_draft_for_save(const std::string& project_path, const std::string& message) {
  auto context = gr::require_repository_context(project_path);
  if (!context) return fail(context.error());
  const fs::path& root = context->root;
  const std::string trimmed = text::trim(message);
  if (trimmed.empty()) return fail("EMPTY_MESSAGE");
  auto draft = current_draft_branch(root);
  if (!draft) return fail(draft.error());
  if (auto verified = verify_draft_origin(*context, *draft); !verified) return fail(verified.error());

  // With the project at the repository root, `add -A` and `commit` would
  // conclude a merge someone started by hand, conflict markers and all; and
  // the story merge's state files without MERGE_HEAD mean its git run died
  // while writing the work tree, which may hold half a merge.
  auto merging = gr::merge_in_progress(context->projectDir);
  if (!merging) return fail(merging.error());
  // Checked before the status read so a half-finished merge is never committed by the
  // add-and-commit below.
  if (*merging) return fail("MERGE_IN_PROGRESS");

  auto porcelain = gr::read_porcelain_status(*context);
  if (!porcelain) return fail(porcelain.error());
  if (!gr::collect_blocking_changes(*porcelain).empty()) return fail("OUTSIDE_CHANGES");
  bool project_changed = false;
  // A change counts when its path is in the project, or when it is a rename whose original path
  // was in the project.
  for (const auto& entry : *porcelain)
    project_changed = project_changed || entry.inProject || entry.origInProject == true;
  // With nothing changed in the project no commit is made, and the push still runs to upload
  // earlier commits.
  if (project_changed) {
    auto committed = gr::commit_project_scope(*context, trimmed);
    if (!committed) return fail(committed.error());
    if (!committed->success) return fail(gr::git_command_error(*committed));
  }

  auto upstream = gr::run_git(root, {"rev-parse", "--abbrev-ref", "@{upstream}"});
  if (!upstream) return fail(upstream.error());
  // Example: with draft "quillmark/x" and upstream "origin/quillmark/x", no -u is added. A missing
  // upstream makes rev-parse fail, and then -u is added.
  const bool upstream_current = upstream->success && upstream->stdout_text == "origin/" + *draft;
  // An explicit same-name refspec pushes the draft to its own branch on origin, e.g.
  // "refs/heads/quillmark/x:refs/heads/quillmark/x".
  const std::string refspec = "refs/heads/" + *draft + ":refs/heads/" + *draft;
  std::vector<std::string> push = {"push"};
  if (!upstream_current) push.push_back("-u");
  push.insert(push.end(), {"origin", refspec});
  return DraftPush{*context, *draft, std::move(push)};
}

Result<gr::GitCommandResult> push_saved_draft(const DraftPush& push) {
  // Verified again because the push runs apart from the commit step, and the origin binding may
  // change in between.
  if (auto verified = verify_draft_origin(push.context, push.draft); !verified) return fail(verified.error());
  return run_git_remote_command(push.context.root, push.args);
}

Result<gr::GitCommandResult> save_draft_branch(const std::string& project_path, const std::string& message) {
  auto push = commit_draft_for_save(project_path, message);
  if (!push) return fail(push.error());
  return push_saved_draft(*push);
}

}  // namespace qm::git_commands
