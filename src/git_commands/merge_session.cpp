/*
 * Builds the three-way view of a draft update. build_merge_session first runs
 * load_owned_merge_state, which either picks up an owned merge or cleans stale merge state before
 * any commit is read. It then resolves main (MERGE_HEAD when resuming, otherwise origin/<base
 * branch>) and the draft's HEAD, and reads project snapshots at their merge base and at both tips.
 * Last, it lists the paths whose three blobs all differ and that fall under the rule in
 * is_blob_conflict. The to_json overloads turn a session into the reply and write a missing blob
 * as JSON null.
 */
#include "git_commands/merge_session.hpp"

#include <set>

#include "git_commands/draft_binding.hpp"
#include "git_commands/git_queries.hpp"
#include "git_commands/remote_commands.hpp"

namespace qm::git_commands {
namespace fs = std::filesystem;
namespace gr = qm::git_repository;
namespace {

// A side that lacks the path gives nullopt, so in is_blob_conflict a path absent on two sides
// compares equal and counts as settled.
std::optional<std::string> blob_of(const gr::GitTreeSnapshot& snapshot, const std::string& path) {
  auto it = snapshot.blobIds.find(path);
  if (it == snapshot.blobIds.end()) return std::nullopt;
  return it->second;
}

ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

ordered_json to_json(const GitBlobConflict& conflict) {
  ordered_json out;
  out["relativePath"] = conflict.relativePath;
  out["baseBlob"] = optional_text(conflict.baseBlob);
  out["mainBlob"] = optional_text(conflict.mainBlob);
  out["draftBlob"] = optional_text(conflict.draftBlob);
  return out;
}

ordered_json to_json(const GitMergeSession& session) {
  ordered_json out;
  out["base"] = gr::to_json(session.base);
  out["main"] = gr::to_json(session.main);
  out["draft"] = gr::to_json(session.draft);
  out["baseBranch"] = session.baseBranch;
  out["draftBranch"] = session.draftBranch;
  out["blobConflicts"] = ordered_json::array();
  for (const auto& conflict : session.blobConflicts) out["blobConflicts"].push_back(to_json(conflict));
  return out;
}

// If any two sides hold the same blob, or both lack it, the path is not reported. Example: base
// lacks the path while main and draft add different blobs, so all three differ and the second test
// runs. It is reported only when some side has the path in blobIds but not in files.
bool is_blob_conflict(const std::string& path, const gr::GitTreeSnapshot& base, const gr::GitTreeSnapshot& main,
                      const gr::GitTreeSnapshot& draft) {
  const auto b = blob_of(base, path), m = blob_of(main, path), d = blob_of(draft, path);
  if (b == m || b == d || m == d) return false;
  for (const auto* side : {&base, &main, &draft})
    if (side->blobIds.contains(path) && !side->files.contains(path)) return true;
  return false;
}

const GitBlobConflict* find_blob_conflict(const std::vector<GitBlobConflict>& conflicts, const std::string& path) {
  for (const auto& conflict : conflicts)
    if (conflict.relativePath == path) return &conflict;
  return nullptr;
}

// The origin binding is checked before anything else, so a draft bound elsewhere fails before
// merge state is loaded or cleaned.
Result<GitMergeSession> build_merge_session(const gr::RepositoryContext& context) {
  const fs::path& root = context.root;
  if (auto bound = check_current_draft_origin(context); !bound) return fail(bound.error());
  auto owned = load_owned_merge_state(context);
  if (!owned) return fail(owned.error());
  auto draft = current_draft_branch(root);
  if (!draft) return fail(draft.error());
  std::string base_branch;
  // A resumed merge keeps the base branch recorded in its marker. A fresh one asks the draft
  // binding for it.
  if (*owned) {
    base_branch = (*owned)->marker.baseBranch;
  } else {
    auto base = draft_base_branch(context, *draft);
    if (!base) return fail(base.error());
    base_branch = *base;
  }
  const std::string main_ref = *owned ? "MERGE_HEAD" : "origin/" + base_branch;
  auto main_commit = gr::run_git(root, {"rev-parse", main_ref});
  if (!main_commit) return fail(main_commit.error());
  auto draft_commit = gr::run_git(root, {"rev-parse", "HEAD"});
  if (!draft_commit) return fail(draft_commit.error());
  // A run that started but exited nonzero gives the plain GIT_COMMAND_FAILED, while a run that
  // could not start passes its own error through.
  if (!main_commit->success || !draft_commit->success) return fail("GIT_COMMAND_FAILED");
  // The merge base of the two resolved commit ids becomes the base side of the session.
  auto merge_base = gr::run_git(root, {"merge-base", main_commit->stdout_text, draft_commit->stdout_text});
  if (!merge_base) return fail(merge_base.error());
  if (!merge_base->success) return fail(gr::git_command_error(*merge_base));

  GitMergeSession session;
  // Each snapshot gets a ref label and a commit id; the base has no branch name, so its commit id
  // serves as both.
  auto base = gr::read_project_tree_snapshot(context, merge_base->stdout_text, merge_base->stdout_text);
  if (!base) return fail(base.error());
  auto main = gr::read_project_tree_snapshot(context, main_ref, main_commit->stdout_text);
  if (!main) return fail(main.error());
  auto tip = gr::read_project_tree_snapshot(context, *draft, draft_commit->stdout_text);
  if (!tip) return fail(tip.error());
  session.base = std::move(*base);
  session.main = std::move(*main);
  session.draft = std::move(*tip);
  session.baseBranch = base_branch;
  session.draftBranch = *draft;

  std::set<std::string> paths;  // byte order
  // Gathering names from all three sides keeps paths added or deleted on only one side. Because
  // the set is sorted, blobConflicts comes out in the same path order on every run.
  for (const auto* side : {&session.base, &session.main, &session.draft})
    for (const auto& [path, blob] : side->blobIds) paths.insert(path);
  for (const auto& path : paths) {
    if (!is_blob_conflict(path, session.base, session.main, session.draft)) continue;
    session.blobConflicts.push_back(GitBlobConflict{path, blob_of(session.base, path), blob_of(session.main, path),
                                                    blob_of(session.draft, path)});
  }
  // The owned state is moved in last, after every step that can fail has passed.
  session.owned = std::move(*owned);
  return session;
}

// Fails when the folder is not inside a repository; otherwise the whole session build runs against
// that context.
Result<GitMergeSession> prepare_draft_merge(const std::string& project_path) {
  auto context = gr::require_repository_context(fs::path(project_path));
  if (!context) return fail(context.error());
  return build_merge_session(*context);
}

}  // namespace qm::git_commands
