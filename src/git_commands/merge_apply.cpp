/*
 * Applies and aborts merges of the base branch into a draft from the merge screen's decisions.
 * check_merge_resolutions and collect_created_merge_outputs check the submitted files, deletions
 * and whole-file blob choices against the base, main and draft snapshots of a GitMergeSession.
 * They also list the files the merge would newly create. apply_draft_merge writes a journal of
 * those outputs and a state marker, saves the private notes, starts `git merge --no-commit`,
 * settles conflicts, commits and pushes the draft. A rerun while MERGE_HEAD exists resumes from
 * the journal. abort_draft_merge uses the journal to undo the merge while keeping the writer's
 * edits to created files.
 */
#include "git_commands/merge_apply.hpp"

#include <algorithm>
#include <system_error>

#include "core/error.hpp"
#include "core/random_hex.hpp"
#include "core/sha256.hpp"
#include "core/text.hpp"
#include "git_commands/draft_binding.hpp"
#include "git_commands/git_queries.hpp"
#include "git_commands/project_data_files.hpp"
#include "git_commands/remote_commands.hpp"
#include "project_files/atomic_file.hpp"
#include "project_files/batch_writer.hpp"
#include "project_files/path_guards.hpp"

namespace qm::git_commands {
namespace fs = std::filesystem;
namespace gr = qm::git_repository;
namespace pf = qm::project_files;
using gr::GitCommandResult;
namespace {

// Relative to the project folder; repository_path adds the project's place in the repository.
constexpr const char* kPrivateNotes = ".quillmark/private-notes.json";

// Pathspecs that git reads literally: a folder named "My [S]" must never
// match "My S".
std::string literal(const std::string& repository_path) { return ":(top,literal)" + repository_path; }

// Turns a project-relative path into a repository-relative one, e.g. "story.md" in project
// "books/a" becomes "books/a/story.md".
std::string repository_path(const gr::RepositoryContext& context, const std::string& relative) {
  return pf::join_project_relative(context.projectRelative, relative);
}

// 128 bits from the secure random source as 32 lower-case hex digits.
bool in_project_folder(const gr::RepositoryContext& context, const std::string& path) {
  // Tests a repository-relative path reported by git against the project's folder.
  return gr::path_in_project(path, gr::path_to_slash_text(context.projectRelative));
}

// Turns both a failure to run git and an unsuccessful run into a failed Status.
Status run_checked(const fs::path& root, const std::vector<std::string>& args) {
  auto run = gr::run_git(root, args);
  if (!run) return fail(run.error());
  return gr::require_git_success(*run);
}

// Every path present in any of the three snapshots, deduplicated.
std::set<std::string> union_of_paths(const GitMergeSession& session) {
  std::set<std::string> paths;
  for (const auto* side : {&session.base, &session.main, &session.draft})
    for (const auto& [path, blob] : side->blobIds) paths.insert(path);
  return paths;
}

// id and name of a variable-set file: an object holding both (each once,
// other members ignored) or an array of exactly the two strings.
std::optional<VariableSetName> read_variable_set_identity(const std::string& contents) {
  // Anything that is not valid JSON in the expected shape gives no identity, and the caller
  // refuses it.
  auto value = parse_strict_json(contents);
  if (!value) return std::nullopt;
  if (value->is_object()) {
    auto id = value->find("id");
    auto name = value->find("name");
    if (id == value->end() || name == value->end() || !id->is_string() || !name->is_string()) return std::nullopt;
    return VariableSetName{id->get<std::string>(), name->get<std::string>()};
  }
  if (value->is_array() && value->size() == 2 && (*value)[0].is_string() && (*value)[1].is_string())
    return VariableSetName{(*value)[0].get<std::string>(), (*value)[1].get<std::string>()};
  return std::nullopt;
}

// Keeps empty segments: "a//b" gives three parts and "a/" ends with an empty one.
std::vector<std::string> split_slash(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    parts.emplace_back(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The new variable-set paths (expected paths that no snapshot holds). Every
// set must sit where the editor itself would save it.
Result<std::set<std::string>> check_variable_set_resolutions(const std::vector<ResolvedFile>& files,
                                                             const std::set<std::string>& union_paths) {
  const auto refuse = [] { return fail("INVALID_MERGE_RESOLUTION"); };
  std::vector<std::string> paths;
  std::vector<VariableSetName> sets;
  std::set<std::string> ids;
  for (const auto& file : files) {
    // Only files named variables.json or under variables/ are checked here, and the rest pass
    // through untouched. A top-level variables.json has a single part and is refused by the next
    // test.
    if (file.relativePath != "variables.json" && !file.relativePath.starts_with("variables/")) continue;
    const auto parts = split_slash(file.relativePath);
    if (parts.size() != 3 || parts[2].size() < 15 || !parts[2].ends_with(".variables.json")) return refuse();
    auto identity = read_variable_set_identity(file.contents);
    if (!identity) return refuse();
    // Two resolved files carrying the same set id are refused.
    if (!ids.insert(identity->id).second) return refuse();
    paths.push_back(file.relativePath);
    sets.push_back(std::move(*identity));
  }
  // `expected` is read index by index against `paths`, so each set's file must be at the path
  // variable_set_file_paths computes for it.
  const auto expected = variable_set_file_paths(sets);
  std::set<std::string> added;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (paths[i] != expected[i]) return refuse();
    // A path that no snapshot holds is a new set. The returned set contains these new paths, and a
    // repeated new path is refused.
    if (!union_paths.contains(expected[i]) && !added.insert(expected[i]).second) return refuse();
  }
  return added;
}

// Example: paths "b" and "a" give "MERGE_ABORTED_CLEANUP_REQUIRED: a, b".
std::string cleanup_error(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  std::string out = "MERGE_ABORTED_CLEANUP_REQUIRED: ";
  for (std::size_t i = 0; i < paths.size(); ++i) out += (i ? ", " : "") + paths[i];
  return out;
}

// Removes the empty folders above a removed file, up to the project folder.
void prune_empty_folders(fs::path folder, const fs::path& project_folder) {
  std::error_code ec;
  // Stops at the project folder, including when only a trailing separator differs. fs::remove
  // fails on a folder that still has entries, which ends the climb.
  while (!folder.empty() && folder != project_folder && folder.lexically_relative(project_folder) != ".") {
    if (!fs::remove(folder, ec) || ec) return;
    folder = folder.parent_path();
  }
}

// The project's data files, variable sets and whole-file conflicts: what the
// merge screen decides. `path` is relative to the repository root.
bool is_project_record(const gr::RepositoryContext& context, const GitMergeSession& session, const std::string& path) {
  const std::string prefix = gr::path_to_slash_text(context.projectRelative);
  std::string relative = path;
  if (!prefix.empty()) {
    // With a project below the root, paths outside "<prefix>/" are not records. The rest is made
    // project-relative before the tests below.
    if (!path.starts_with(prefix + "/")) return false;
    relative = path.substr(prefix.size() + 1);
  }
  if (is_project_data_file(relative) || relative == "variables.json") return true;
  if (relative.starts_with("variables/") && relative.ends_with(".variables.json")) return true;
  return find_blob_conflict(session.blobConflicts, relative) != nullptr;
}

}  // namespace

// Checks every submitted decision before anything is written. A path must not be the private notes
// or contain a git folder component. It must not repeat case-insensitively across files, deletions
// and blob choices, and it must resolve in the project. It must also be known to a snapshot, be a
// project data file, or be a new variable set. The blob choices must cover exactly the session's
// blob conflicts.
Result<CheckedResolutions> check_merge_resolutions(const gr::RepositoryContext& context,
                                                   const GitMergeSession& session,
                                                   const std::vector<ResolvedFile>& files,
                                                   const std::vector<std::string>& deleted_paths,
                                                   const std::vector<BlobResolution>& blob_resolutions) {
  const auto union_paths = union_of_paths(session);
  auto new_variable_sets = check_variable_set_resolutions(files, union_paths);
  if (!new_variable_sets) return fail(new_variable_sets.error());
  CheckedResolutions out;
  std::set<std::string> seen;
  auto common = [&](const std::string& path) -> Status {
    if (gr::is_private_notes_path(path) || has_git_path_component(path)) return fail("INVALID_MERGE_RESOLUTION");
    // Keys are lower-cased, so "Notes.md" and "notes.md" count as one path even across the three
    // lists.
    if (!seen.insert(text::to_lower_js(path)).second) return fail("INVALID_MERGE_RESOLUTION");
    return ok();
  };
  for (const auto& file : files) {
    if (auto checked = common(file.relativePath); !checked) return fail(checked.error());
    // A written file may be new only as a project data file or as a new variable set found above.
    if (!union_paths.contains(file.relativePath) && !is_project_data_file(file.relativePath) &&
        !new_variable_sets->contains(file.relativePath))
      return fail("UNKNOWN_MERGE_OUTPUT_PATH");
    out.resolutionPaths.insert(file.relativePath);
    if (auto resolved = pf::resolve_project_path(context.projectDir, file.relativePath); !resolved)
      return fail(resolved.error());
    out.files.push_back(ProjectFile{file.relativePath, file.contents});
  }
  for (const auto& path : deleted_paths) {
    if (auto checked = common(path); !checked) return fail(checked.error());
    // Deletions cannot introduce new variable sets, so they are checked against snapshots and data
    // files only.
    if (!union_paths.contains(path) && !is_project_data_file(path)) return fail("UNKNOWN_MERGE_OUTPUT_PATH");
    out.resolutionPaths.insert(path);
    if (auto resolved = pf::resolve_project_path(context.projectDir, path); !resolved) return fail(resolved.error());
  }
  std::set<std::string> blob_paths;
  for (const auto& resolution : blob_resolutions) {
    if (auto checked = common(resolution.relativePath); !checked) return fail(checked.error());
    if (!blob_paths.insert(resolution.relativePath).second) return fail("INVALID_MERGE_RESOLUTION");
    out.resolutionPaths.insert(resolution.relativePath);
    if (auto resolved = pf::resolve_project_path(context.projectDir, resolution.relativePath); !resolved)
      return fail(resolved.error());
  }
  std::set<std::string> conflict_paths;
  for (const auto& conflict : session.blobConflicts) conflict_paths.insert(conflict.relativePath);
  // Each blob conflict needs one choice, and a choice for a path that is not a conflict also fails
  // here.
  if (blob_paths != conflict_paths) return fail("INCOMPLETE_BLOB_RESOLUTION");
  return out;
}

// Lists, with SHA-256 of their contents, the outputs the merge would create: paths the draft
// snapshot lacks that are not on disk yet. The journal keeps these so an abort can remove exactly
// the files that still match.
Result<std::vector<CreatedMergeOutput>> collect_created_merge_outputs(const gr::RepositoryContext& context,
                                                                      const GitMergeSession& session,
                                                                      const std::vector<ResolvedFile>& files,
                                                                      const std::vector<BlobResolution>& blobs) {
  std::vector<CreatedMergeOutput> outputs;
  std::error_code ec;
  for (const auto& file : files) {
    auto resolved = pf::resolve_project_path(context.projectDir, file.relativePath);
    if (!resolved) return fail(resolved.error());
    if (session.draft.blobIds.contains(file.relativePath) || fs::exists(*resolved, ec)) continue;
    outputs.push_back({file.relativePath, sha256_hex(file.contents)});
  }
  for (const auto& blob : blobs) {
    if (session.draft.blobIds.contains(blob.relativePath)) continue;
    const GitBlobConflict* conflict = find_blob_conflict(session.blobConflicts, blob.relativePath);
    if (!conflict) return fail("INVALID_MERGE_RESOLUTION");
    const auto& chosen = blob.side == BlobSide::Main ? conflict->mainBlob : conflict->draftBlob;
    // A chosen side with no blob means the file is deleted, so nothing is created.
    if (!chosen) continue;
    auto resolved = pf::resolve_project_path(context.projectDir, blob.relativePath);
    if (!resolved) return fail(resolved.error());
    if (fs::exists(*resolved, ec)) continue;
    auto bytes = gr::read_git_blob(context.root, *chosen);
    if (!bytes) return fail(bytes.error());
    outputs.push_back({blob.relativePath, sha256_hex(*bytes)});
  }
  // Sorted by path so the journal is stable; stable_sort keeps equal paths in the order added.
  std::stable_sort(outputs.begin(), outputs.end(),
                   [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
  return outputs;
}

// Finds the blob id at one conflict stage of a path, or nothing when that stage is absent. In this
// merge of main into the checked-out draft, stage 2 is the draft's side and stage 3 is main's.
Result<std::optional<std::string>> read_unmerged_stage_blob(const gr::RepositoryContext& context,
                                                            const std::string& relative_path, int stage) {
  const std::string wanted = repository_path(context, relative_path);
  // Each -z record reads "<mode> <blob> <stage>\t<path>", and the literal pathspec keeps glob
  // characters from matching other paths.
  auto ran = gr::run_git_raw(context.root, {"ls-files", "-u", "-z", "--", literal(wanted)});
  if (!ran) return fail(ran.error());
  if (ran->exit_code != 0) return fail(text::trim(text::from_utf8_lossy(ran->stderr_data)));
  const std::string& out = ran->stdout_data;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\0', start);
    if (end == std::string::npos) end = out.size();
    const std::string record = out.substr(start, end - start);
    start = end + 1;
    if (record.empty()) continue;
    const std::size_t tab = record.find('\t');
    if (tab == std::string::npos) return fail("INVALID_GIT_INDEX");
    const std::string head = record.substr(0, tab);
    if (!text::is_valid_utf8(head)) return fail("INVALID_GIT_INDEX");
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < head.size()) {
      while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
      const std::size_t s = i;
      while (i < head.size() && !std::isspace(static_cast<unsigned char>(head[i]))) ++i;
      if (i > s) fields.push_back(head.substr(s, i - s));
    }
    if (fields.size() < 3) return fail("INVALID_GIT_INDEX");
    std::string number = fields[2];
    if (number.starts_with('+')) number.erase(0, 1);
    // The stage must be one to three digits, with an optional '+', and at most 255. For example
    // "2" and "+3" pass, while "1000" and "2a" fail.
    if (number.empty() || number.size() > 3 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(number) > 255)
      return fail("INVALID_GIT_INDEX");
    const std::string path = record.substr(tab + 1);
    if (!text::is_valid_utf8(path)) return fail("UNSUPPORTED_PROJECT_PATH");
    if (path == wanted && std::stoi(number) == stage) return std::optional<std::string>(fields[1]);
  }
  return std::optional<std::string>{};
}

Result<GitCommandResult> apply_draft_merge(const std::string& project_path, const std::string& expected_main,
                                           const std::string& expected_draft, const std::vector<ResolvedFile>& files,
                                           const std::vector<std::string>& deleted_paths,
                                           const std::vector<BlobResolution>& blob_resolutions) {
  auto required = gr::require_repository_context(fs::path(project_path));
  if (!required) return fail(required.error());
  const gr::RepositoryContext& context = *required;
  const fs::path& root = context.root;
  // Errors raised once the checks pass go through map_error_during_merge with the repository root.
  const auto guarded = [&](const std::string& error) { return fail(map_error_during_merge(root, error)); };

  auto merging = merge_head_exists(root);
  if (!merging) return fail(merging.error());
  // An existing MERGE_HEAD means an earlier apply started the merge, so this run resumes it and
  // does not start another.
  const bool resume = *merging;
  auto session = build_merge_session(context);
  if (!session) return fail(session.error());
  // The preview the writer decided on must still describe the current main and draft commits.
  if (session->main.commit != expected_main || session->draft.commit != expected_draft)
    return fail("STALE_MERGE_PREVIEW");
  if (auto identity = gr::require_author_identity(context); !identity) return fail(identity.error());
  if (resume) {
    // On resume the tree is mid-merge, so only conflicts outside the project folder are refused.
    auto unmerged = list_unmerged_paths(root);
    if (!unmerged) return fail(unmerged.error());
    for (const auto& path : *unmerged)
      if (!in_project_folder(context, path)) return fail("EXTERNAL_MERGE_CONFLICT");
  } else {
    auto porcelain = gr::read_porcelain_status(context);
    if (!porcelain) return fail(porcelain.error());
    if (!gr::collect_blocking_changes(*porcelain).empty()) return fail("OUTSIDE_CHANGES");
    // A fresh merge needs a project with no uncommitted changes at all.
    for (const auto& entry : *porcelain)
      if (entry.inProject) return fail("PROJECT_CHANGES");
  }
  auto checked = check_merge_resolutions(context, *session, files, deleted_paths, blob_resolutions);
  if (!checked) return guarded(checked.error());
  auto created = collect_created_merge_outputs(context, *session, files, blob_resolutions);
  if (!created) return guarded(created.error());

  if (resume) {
    // The session loaded the owned state; a merge that is not ours failed there.
    if (!session->owned) return fail("INVALID_MERGE_STATE");
    // Resumed outputs must be ones the first attempt journaled, and verify_merge_outputs checks
    // the journaled files on disk.
    if (outputs_outside_journal(*created, session->owned->journal.createdOutputs))
      return guarded("INVALID_MERGE_STATE");
    if (auto verified = verify_merge_outputs(context.projectDir, session->owned->journal.createdOutputs); !verified)
      return guarded(verified.error());
  } else {
    // Origin is verified only when starting; its result goes into the marker.
    auto origin = verify_draft_origin(context, session->draftBranch);
    if (!origin) return fail(origin.error());
    const std::string project_relative = gr::path_to_slash_text(context.projectRelative);
    MergeOutputJournal journal{qm::random_hex(16), expected_main, expected_draft, project_relative, *created};
    auto bytes = write_merge_output_journal(root, journal);
    if (!bytes) return fail(bytes.error());
    MergeStateMarker marker{expected_main,    expected_draft, session->baseBranch, session->draftBranch,
                            project_relative, *origin,        journal.id,          sha256_hex(*bytes)};
    if (auto written = write_merge_state_marker(root, marker); !written) {
      (void)remove_merge_state_files(root);
      return fail(written.error());
    }
    // git's merge overwrites (or with step 14 removes) an ignored notes file
    // that the base branch tracks: keep the writer's copy beside the state.
    if (auto notes = pf::resolve_project_path(context.projectDir, kPrivateNotes)) {
      if (auto bytes_on_disk = read_whole_file(*notes)) {
        auto copy = merge_private_notes_copy_path(root);
        if (!copy) return fail(copy.error());
        if (auto saved = replace_git_folder_file(*copy, *bytes_on_disk); !saved) {
          (void)remove_merge_state_files(root);
          return fail(saved.error());
        }
      }
    }
    // Whether a merge began is judged by MERGE_HEAD, not by git's exit code. A conflicted merge
    // exits nonzero yet leaves MERGE_HEAD.
    auto started = start_no_commit_merge(root, expected_main);
    auto after = merge_head_exists(root);
    if (!after) return fail(after.error());
    // No MERGE_HEAD means nothing to resume: the notes and state files are restored or removed
    // first. A successful run without MERGE_HEAD reports MERGE_NOT_STARTED.
    if (!*after) {
      (void)restore_private_notes_copy(context);
      if (auto removed = remove_merge_state_files(root); !removed) return fail(removed.error());
      if (!started) return fail(started.error());
      if (started->success) return fail("MERGE_NOT_STARTED");
      return fail(gr::git_command_error(*started));
    }
    // A run error with MERGE_HEAD present still fails, and the merge is left for a resumed apply.
    if (!started) return fail(started.error());
  }

  // In the merge: from here a failure leaves it in progress.
  const std::string notes_path = repository_path(context, kPrivateNotes);
  // `cat-file -e` succeeds only when HEAD tracks the notes file.
  auto notes_at_head = gr::run_git(root, {"cat-file", "-e", "HEAD:" + notes_path});
  if (!notes_at_head) return fail(notes_at_head.error());
  // The notes return to the draft's own state before the writer's copy is restored: HEAD's version
  // is checked out, or the file is removed from the index when HEAD lacks it.
  Status notes_step = notes_at_head->success
                          ? run_checked(root, {"checkout", "HEAD", "--", literal(notes_path)})
                          : run_checked(root, {"rm", "-f", "--ignore-unmatch", "--", literal(notes_path)});
  if (!notes_step) return guarded(notes_step.error());
  if (auto restored = restore_private_notes_copy(context); !restored) return guarded(restored.error());

  auto unmerged = list_unmerged_paths(root);
  if (!unmerged) return fail(unmerged.error());
  for (const auto& path : *unmerged)
    if (!in_project_folder(context, path)) return fail("EXTERNAL_MERGE_CONFLICT");
  // Resolution paths are converted to repository-relative form to compare with git's unmerged
  // list.
  std::set<std::string> joined;
  for (const auto& path : checked->resolutionPaths) joined.insert(repository_path(context, path));
  for (const auto& path : *unmerged) {
    if (joined.contains(path)) continue;
    // A conflicting file that is none of the project's records (an editor's
    // settings, a note beside the story) has no decision on the merge
    // screen, so no later apply could settle it: the writer does, in git.
    if (!is_project_record(context, *session, path)) return fail("EXTERNAL_MERGE_CONFLICT");
    // A project record without a decision means the submission is incomplete; only the first such
    // path is reported.
    return guarded("INCOMPLETE_MERGE_RESOLUTION");
  }

  for (const auto& resolution : blob_resolutions) {
    const GitBlobConflict* conflict = find_blob_conflict(session->blobConflicts, resolution.relativePath);
    if (!conflict) return guarded("INVALID_MERGE_RESOLUTION");
    const bool main_side = resolution.side == BlobSide::Main;
    const auto& chosen = main_side ? conflict->mainBlob : conflict->draftBlob;
    const std::string path = repository_path(context, resolution.relativePath);
    if (!chosen) {
      // A resumed apply may find the path removed by its earlier attempt.
      std::vector<std::string> rm = {"rm", "-f", "--", literal(path)};
      // Inserting at position 2 gives "rm -f --ignore-unmatch -- <path>".
      if (resume) rm.insert(rm.begin() + 2, "--ignore-unmatch");
      if (auto removed = run_checked(root, rm); !removed) return guarded(removed.error());
      continue;
    }
    // Picking main reads stage 3 and picking the draft reads stage 2, matching
    // read_unmerged_stage_blob.
    auto staged = read_unmerged_stage_blob(context, resolution.relativePath, main_side ? 3 : 2);
    if (!staged) return guarded(staged.error());
    if (!*staged && resume) {
      // An earlier attempt that was stopped after staging its resolution
      // left the chosen blob at stage 0; anything else is not ours.
      auto entry = gr::run_git(root, {"ls-files", "-s", "--", literal(path)});
      if (!entry) return fail(entry.error());
      const auto fields = entry->success ? entry->stdout_text : std::string();
      // `ls-files -s` prints "<six-digit mode> <blob> <stage>\t<path>", so the blob starts at
      // offset 7 and must be followed by " 0\t".
      if (fields.size() > 48 && fields.compare(7, chosen->size(), *chosen) == 0 &&
          fields.compare(7 + chosen->size(), 3, " 0\t") == 0)
        staged = std::optional<std::string>(*chosen);
    }
    // The staged blob must be the one the preview offered; a different blob means the index
    // changed.
    if (!*staged || **staged != *chosen) return guarded("INVALID_MERGE_STATE");
    auto bytes = gr::read_git_blob(root, *chosen);
    if (!bytes) return guarded(bytes.error());
    auto target = pf::resolve_project_path(context.projectDir, resolution.relativePath);
    if (!target) return guarded(target.error());
    std::error_code ec;
    fs::create_directories(target->parent_path(), ec);
    if (ec) return guarded(os_error_text(ec));
    // Replaced whole, so a kill leaves the old file or the new one.
    auto temp = pf::TempDir::open(context.projectDir);
    if (!temp) return guarded(temp.error());
    if (auto written = temp->replace_file(*target, *bytes); !written) return guarded(written.error());
  }
  // Resolved file contents and deletions are applied after the blob choices, all within the
  // project folder.
  if (auto written = pf::apply_project_file_changes(context.projectDir, checked->files, deleted_paths); !written)
    return guarded(written.error());
  // Staging is limited to the project pathspec, so changes elsewhere in the repository are not
  // committed.
  if (auto added = run_checked(root, {"add", "-A", "--", gr::project_pathspec(context)}); !added)
    return guarded(added.error());
  auto left = list_unmerged_paths(root);
  if (!left) return fail(left.error());
  if (!left->empty()) return guarded("UNRESOLVED_MERGE");
  // Example: base "main" and draft "quillmark/x" give "Merge main into quillmark/x".
  const std::string message = "Merge " + session->baseBranch + " into " + session->draftBranch;
  if (auto committed = run_checked(root, {"commit", "-m", message}); !committed) return guarded(committed.error());

  // State files go once the commit exists, so a failed push below leaves a finished merge and no
  // resumable state.
  if (auto removed = remove_merge_state_files(root); !removed) return fail(removed.error());
  if (auto origin = verify_draft_origin(context, session->draftBranch); !origin) return fail(origin.error());
  auto push = run_git_remote_command(root, {"push", "-u", "origin", "HEAD:refs/heads/" + session->draftBranch});
  if (!push) return fail(push.error());
  // The commit stays local, and the error is prefixed so the caller can tell a push failure from a
  // merge failure.
  if (!push->success) return fail("MERGE_PUSH_FAILED: " + gr::git_command_error(*push));
  return *push;
}

// Aborts only a merge whose owned state was loaded. Outputs the merge created are removed where
// their bytes still match the journal. Files the writer edited are saved aside, reset for git and
// written back after the abort. Any path not returned to its pre-merge state is listed in the
// final error.
Result<GitCommandResult> abort_draft_merge(const std::string& project_path) {
  auto required = gr::require_repository_context(fs::path(project_path));
  if (!required) return fail(required.error());
  const gr::RepositoryContext& context = *required;
  const fs::path& root = context.root;
  auto merging = merge_head_exists(root);
  if (!merging) return fail(merging.error());
  if (!*merging) {
    // Without MERGE_HEAD, leftover state files are cleaned up, and NO_MERGE_IN_PROGRESS is still
    // reported.
    if (auto cleaned = clean_stale_merge_state(context); !cleaned) return fail(cleaned.error());
    return fail("NO_MERGE_IN_PROGRESS");
  }
  if (auto bound = check_current_draft_origin(context); !bound) return fail(bound.error());
  auto owned = load_owned_merge_state(context);
  if (!owned) return fail(owned.error());
  if (!*owned) return fail("FOREIGN_MERGE_IN_PROGRESS");
  const auto& outputs = (*owned)->journal.createdOutputs;

  // The writer's edits to created outputs, read before git's abort removes
  // what the merge added to the index.
  struct Changed {
    std::string relativePath;
    fs::path target;
    std::string bytes;
    fs::path copy;
  };
  std::vector<Changed> changed;
  for (const auto& output : outputs) {
    auto target = pf::resolve_project_path(context.projectDir, output.relativePath);
    // Outputs that cannot be resolved or read are treated as unedited here and handled after the
    // abort.
    if (!target) continue;
    auto bytes = read_whole_file(*target);
    if (!bytes || sha256_hex(*bytes) == output.sha256) continue;
    changed.push_back({output.relativePath, *target, std::move(*bytes), {}});
  }
  // Each edit is kept in the git folder and the file returned to git's
  // version, since git refuses to abort over a staged path that changed.
  if (!changed.empty()) {
    auto folder = gr::run_git(root, {"rev-parse", "--git-path", "QUILLMark_MERGE_EDITS"});
    if (!folder) return fail(folder.error());
    if (!folder->success) return fail(gr::git_command_error(*folder));
    fs::path edits(folder->stdout_text);
    if (!edits.is_absolute()) edits = root / edits;
    std::error_code ec;
    fs::create_directories(edits, ec);
    if (ec) return fail(os_error_text(ec));
    for (std::size_t i = 0; i < changed.size(); ++i) {
      // Copies are numbered by their index in `changed`, e.g. ".../0", ".../1".
      changed[i].copy = edits / std::to_string(i);
      if (auto saved = replace_git_folder_file(changed[i].copy, changed[i].bytes); !saved) return fail(saved.error());
    }
    for (const auto& edit : changed)
      (void)gr::run_git(root, {"checkout", "--", literal(repository_path(context, edit.relativePath))});
  }
  // Writes every saved edit back. Copies are removed only when all writes succeed, and each error
  // names its saved copy.
  const auto write_back = [&]() -> Status {
    std::string errors;
    for (const auto& edit : changed) {
      std::error_code ec;
      fs::create_directories(edit.target.parent_path(), ec);
      Status written = ec ? Status(fail(os_error_text(ec))) : pf::write_file_in_place(edit.target, edit.bytes);
      if (!written)
        errors += (errors.empty() ? "" : "\n") + written.error() + ": " + edit.relativePath + " (saved copy: " +
                  edit.copy.string() + ")";
    }
    if (!errors.empty()) return fail(errors);
    for (const auto& edit : changed) {
      std::error_code ec;
      fs::remove(edit.copy, ec);
    }
    return ok();
  };

  auto aborted = gr::run_git(root, {"merge", "--abort"});
  if (!aborted) {
    (void)write_back();
    return fail(aborted.error());
  }
  if (!aborted->success) {
    if (auto restored = write_back(); !restored) return fail(restored.error());
    // git refused the abort: after the write-back the unsuccessful run is returned as a result,
    // not an error.
    return *aborted;
  }

  std::vector<std::string> cleanup;
  for (const auto& output : outputs) {
    // Edited outputs are skipped because they are written back below.
    if (std::any_of(changed.begin(), changed.end(), [&](const auto& c) { return c.relativePath == output.relativePath; }))
      continue;
    auto target = pf::resolve_project_path(context.projectDir, output.relativePath);
    if (!target) return fail(target.error());
    std::error_code ec;
    // A missing output needs nothing. A filesystem error falls through to the read, and a failed
    // read lists the path for cleanup.
    if (!fs::exists(*target, ec) && !ec) continue;
    auto bytes = read_whole_file(*target);
    // An output whose bytes no longer match the journal is kept and reported.
    if (!bytes || sha256_hex(*bytes) != output.sha256) {
      cleanup.push_back(output.relativePath);
      continue;
    }
    fs::remove(*target, ec);
    if (ec) return fail(os_error_text(ec));
    prune_empty_folders(target->parent_path(), context.projectDir);
  }
  if (auto restored = write_back(); !restored) return fail(restored.error());
  // Edited outputs are always reported, since they now hold the writer's edits and not the
  // pre-merge state.
  for (const auto& edit : changed) cleanup.push_back(edit.relativePath);
  if (auto notes = restore_private_notes_copy(context); !notes) return fail(notes.error());
  if (auto removed = remove_merge_state_files(root); !removed) return fail(removed.error());
  if (!cleanup.empty()) return fail(cleanup_error(cleanup));
  return *aborted;
}

}  // namespace qm::git_commands
