/*
 * Decides whether a draft branch's work has reached its base branch on origin and, if so, ends the
 * draft. evaluate_draft_inclusion verifies the origin binding, fetches, refuses an unfinished
 * merge or local changes, and records three facts: ancestry, an identical project tree and a merge
 * session. close_draft_branch runs that check again, applies the authorisation table, switches to
 * the base and fast-forwards it, deletes the draft ref only at the checked commit, then removes
 * the draft's config and, if asked, deletes it on origin under a lease. Once the local ref is
 * gone, some failures come back as replies with success false and DRAFT_CLOSED_LOCALLY instead of
 * errors.
 */
#include "git_commands/draft_close.hpp"

#include "core/text.hpp"
#include "git_commands/draft_binding.hpp"
#include "git_commands/git_queries.hpp"
#include "git_commands/remote_commands.hpp"
#include "git_commands/remote_url.hpp"
#include "git_commands/semantic_inclusion.hpp"

namespace qm::git_commands {
namespace fs = std::filesystem;
namespace gr = qm::git_repository;
namespace {

// Builds the reply for outcomes reached after the checks: stdout carries the outcome code and
// stderr the error, if any.
gr::GitCommandResult result_of(bool success, std::string stdout_text, std::string stderr_text) {
  return gr::GitCommandResult{success, std::move(stdout_text), std::move(stderr_text)};
}

// An undo whose outcome does not change the reply.
void switch_back(const fs::path& root, const std::string& draft) { (void)gr::run_git(root, {"switch", "--", draft}); }

// The decision of the authorisation table; nothing when the close may go on.
std::optional<std::string> refuse_authorisation(const GitDraftCloseCheck& check, bool allow_discard,
                                                const std::optional<DraftSemanticProof>& proof) {
  if (allow_discard) {
    // Discarding and a semantic proof exclude each other, so giving both is refused.
    if (proof) return "INVALID_DRAFT_CLOSE_AUTHORIZATION";
    return std::nullopt;
  }
  // Either fact alone shows the draft is included, so no proof is needed.
  if (check.normalMerge || check.exactProjectTreeMatch) return std::nullopt;
  if (!proof) return "DRAFT_NOT_INCLUDED";
  const GitMergeSession& session = check.session;
  // The proof must name exactly the session just computed: if origin's base moved after the page
  // compared, mainCommit differs and the close is refused as stale.
  if (proof->baseCommit != session.base.commit || proof->mainCommit != session.main.commit ||
      proof->draftCommit != session.draft.commit || proof->baseBranch != session.baseBranch ||
      proof->draftBranch != session.draftBranch)
    return "STALE_DRAFT_CLOSE_PROOF";
  // Matching names is not enough; inclusion is computed again on the current session.
  if (!draft_semantically_included(session)) return "SEMANTIC_PROOF_INCOMPLETE";
  return std::nullopt;
}

}  // namespace

ordered_json to_json(const GitDraftCloseCheck& check) {
  ordered_json out;
  out["normalMerge"] = check.normalMerge;
  out["exactProjectTreeMatch"] = check.exactProjectTreeMatch;
  out["session"] = to_json(check.session);
  return out;
}

Result<GitDraftCloseCheck> evaluate_draft_inclusion(const gr::RepositoryContext& context) {
  const fs::path& root = context.root;
  if (auto bound = check_current_draft_origin(context); !bound) return fail(bound.error());

  // Fetching first makes origin/<base> below reflect the branch as origin has it now.
  auto fetched = run_git_remote_command(root, {"fetch", "origin"});
  if (!fetched) return fail(fetched.error());
  if (!fetched->success) return fail(gr::git_command_error(*fetched));

  // Before the working tree: a merge half done is the first thing to settle.
  auto merging = merge_head_exists(root);
  if (!merging) return fail(merging.error());
  if (*merging) return fail("MERGE_IN_PROGRESS");

  auto porcelain = gr::read_porcelain_status(context);
  if (!porcelain) return fail(porcelain.error());
  if (!gr::collect_blocking_changes(*porcelain).empty()) return fail("OUTSIDE_CHANGES");
  for (const auto& entry : *porcelain)
    if (entry.code != "??" && (entry.inProject || entry.origInProject == true)) return fail("PROJECT_CHANGES");

  auto draft = current_draft_branch(root);
  if (!draft) return fail(draft.error());
  if (auto checked = check_branch_name(root, *draft); !checked) return fail(checked.error());
  auto base = draft_base_branch(context, *draft);
  if (!base) return fail(base.error());
  const std::string main_ref = "origin/" + *base;
  const std::string draft_ref = "refs/heads/" + *draft;

  GitDraftCloseCheck check;
  // This is true when the draft tip is already an ancestor of origin/<base>, that is, already
  // merged by history.
  auto ancestor = is_ancestor(root, draft_ref, main_ref);
  if (!ancestor) return fail(ancestor.error());
  check.normalMerge = *ancestor;
  auto same_tree = project_trees_equal(context, main_ref, draft_ref);
  if (!same_tree) return fail(same_tree.error());
  check.exactProjectTreeMatch = *same_tree;
  auto session = build_merge_session(context);
  if (!session) return fail(session.error());
  check.session = std::move(*session);
  return check;
}

Result<bool> draft_checked_out_elsewhere(const fs::path& root, const std::string& draft) {
  auto ran = gr::run_git_raw(root, {"worktree", "list", "--porcelain", "-z"});
  if (!ran) return fail(ran.error());
  // git's stderr is repaired to valid UTF-8 before it is trimmed into the error.
  if (ran->exit_code != 0) return fail(text::trim(text::from_utf8_lossy(ran->stderr_data)));
  const std::string line = "branch refs/heads/" + draft;
  const std::string_view out = ran->stdout_data;
  // With -z the output is NUL-separated. Whole fields are compared, so a draft named a never
  // matches the line for a/b. The <= bound lets a last field without a trailing NUL be read, after
  // which start moves past the end.
  for (std::size_t start = 0; start <= out.size();) {
    std::size_t nul = out.find('\0', start);
    if (nul == std::string_view::npos) nul = out.size();
    if (out.substr(start, nul - start) == line) return true;
    start = nul + 1;
  }
  return false;
}

Status restore_branch_ref(const fs::path& root, const std::string& ref, const std::string& commit) {
  // The all-zero old value makes git create the ref only where none exists.
  auto run = gr::run_git(root, {"update-ref", ref, commit, std::string(commit.size(), '0')});
  if (!run) return fail(run.error());
  if (!run->success) return fail("DRAFT_WORKTREE_REF_RESTORE_FAILED");
  return ok();
}

Result<GitDraftCloseCheck> check_draft_inclusion(const std::string& project_path) {
  auto context = gr::require_repository_context(project_path);
  if (!context) return fail(context.error());
  return evaluate_draft_inclusion(*context);
}

Result<gr::GitCommandResult> close_draft_branch(const std::string& project_path, bool allow_discard,
                                                bool delete_remote, const std::optional<DraftSemanticProof>& proof) {
  auto context = gr::require_repository_context(project_path);
  if (!context) return fail(context.error());
  const fs::path& root = context->root;

  // The close trusts no earlier answer: the check runs again under these locks.
  auto check = evaluate_draft_inclusion(*context);
  if (!check) return fail(check.error());
  const std::string& draft = check->session.draftBranch;
  const std::string& base = check->session.baseBranch;
  const std::string& draft_commit = check->session.draft.commit;

  auto bound_origin = verify_draft_origin(*context, draft);
  if (!bound_origin) return fail(bound_origin.error());
  if (auto refused = refuse_authorisation(*check, allow_discard, proof)) return fail(*refused);

  // Names taken from the session are checked again before git receives them; the draft must look
  // like a draft, and the base must not.
  if (auto checked = check_branch_name(root, base); !checked) return fail(checked.error());
  if (auto checked = check_branch_name(root, draft); !checked) return fail(checked.error());
  if (base == draft || !is_draft_branch_name(draft) || is_draft_branch_name(base))
    return fail("INVALID_DRAFT_BRANCH");

  std::optional<std::string> remote_commit;
  if (delete_remote) {
    auto head = remote_branch_head(root, draft);
    if (!head) return fail(head.error());
    if (*head) {
      // Origin's draft must be contained in the checked commit, so deleting it cannot drop commits
      // pushed from elsewhere. With no remote draft, remote_commit stays empty and nothing is
      // pushed.
      auto contained = is_ancestor(root, **head, draft_commit);
      if (!contained) return fail(contained.error());
      if (!*contained) return fail("REMOTE_DRAFT_CHANGED");
      remote_commit = **head;
    }
  }

  // The base comes from the remote: "--" keeps a name like "--detach" a branch name.
  auto switched = gr::run_git(root, {"switch", "--", base});
  if (!switched) return fail(switched.error());
  if (!switched->success) return fail(classify_switch_failure(*switched));

  // Only a fast-forward is allowed, so the local base never gets a merge commit of its own.
  auto forwarded = gr::run_git(root, {"merge", "--ff-only", "origin/" + base});
  if (!forwarded) return fail(forwarded.error());
  if (!forwarded->success) {
    const std::string error = classify_switch_failure(*forwarded);
    // On failure the user is put back on the draft before the error is returned.
    switch_back(root, draft);
    return fail(error);
  }

  // After the switch this worktree no longer has the draft checked out, so any match is another
  // worktree.
  auto elsewhere = draft_checked_out_elsewhere(root, draft);
  if (!elsewhere) {
    switch_back(root, draft);
    return fail(elsewhere.error());
  }
  if (*elsewhere) return fail("DRAFT_IN_OTHER_WORKTREE");

  const std::string draft_ref = "refs/heads/" + draft;
  // Deletes the draft only while it still points at the commit that was checked.
  auto deleted = gr::run_git(root, {"update-ref", "-d", draft_ref, draft_commit});
  if (!deleted) return fail(deleted.error());
  if (!deleted->success) {
    switch_back(root, draft);
    return fail("STALE_DRAFT_CLOSE");
  }

  // A checkout of the draft elsewhere may have raced with the deletion.
  auto raced = draft_checked_out_elsewhere(root, draft);
  if (!raced || *raced) {
    // The ref is put back at the checked commit before reporting; if restoring fails, that error
    // is the reply.
    if (auto restored = restore_branch_ref(root, draft_ref, draft_commit); !restored) return fail(restored.error());
    if (!raced) return fail(raced.error());
    return fail("DRAFT_IN_OTHER_WORKTREE");
  }

  auto removed = gr::run_git(root, {"config", "--local", "--remove-section", "branch." + draft});
  if (!removed) return fail(removed.error());
  // git exits non-zero without a message when there is no section to remove.
  if (!removed->success && !removed->stderr_text.empty())
    return result_of(false, "DRAFT_CLOSED_LOCALLY", "DRAFT_CONFIG_CLEANUP_FAILED");

  if (!remote_commit) return result_of(true, "DRAFT_CLOSED", "");

  auto fingerprint = origin_fingerprint(*context);
  if (!fingerprint) return fail(fingerprint.error());
  if (*fingerprint != *bound_origin) return fail("DRAFT_ORIGIN_CHANGED");
  // The lease deletes origin's draft only while it is still the commit seen above.
  auto pushed = run_git_remote_command(
      root, {"push", "--force-with-lease=" + draft_ref + ":" + *remote_commit, "origin", ":" + draft_ref});
  if (!pushed) return fail(pushed.error());
  if (pushed->success) return result_of(true, "DRAFT_CLOSED", "");
  // A refused push leaves the local close in place and reports git's error.
  return result_of(false, "DRAFT_CLOSED_LOCALLY", gr::git_command_error(*pushed));
}

}  // namespace qm::git_commands
