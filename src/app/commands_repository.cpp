// Handlers of the repository commands and git_available.
//
// How a body is written: read every argument in table order with QM_ARG (the
// first bad one answers the call with its error string and returns), call
// the command function, answer with its result:
//
//   void git_status(Call& call) {
//     QM_ARG(project_path, call.arg<std::string>("projectPath"));
//     call.answer(qm::git_commands::git_status(*project_path));   // Result<T> → reply
//   }
//
// call.answer takes Status (reply null), Result<json>, Result<ordered_json>
// (records with a fixed key order) or any Result<T> that converts to json.
#include <optional>
#include <string>
#include <vector>

#include "app/handlers.hpp"
#include "git_commands/draft_close.hpp"
#include "git_commands/drafts.hpp"
#include "git_commands/merge_apply.hpp"
#include "git_commands/merge_session.hpp"
#include "git_commands/remote_commands.hpp"
#include "git_commands/repository_status.hpp"
#include "git_repository/git_runner.hpp"
#include "git_repository/locks.hpp"
#include "git_repository/repository.hpp"
#include "git_repository/repository_commands.hpp"

namespace qm::app {
namespace {

// Argument records of the repository commands. Each reads from an object by
// its keys or from an array of its values in declared order.
struct GitAuthorIdentity {
  std::string name;
  std::string email;
  bool configured_locally = false;
};

// The five values are copied one to one into gc::DraftSemanticProof by git_close_draft.
struct GitDraftSemanticProof {
  std::string base_commit;
  std::string main_commit;
  std::string draft_commit;
  std::string base_branch;
  std::string draft_branch;
};

// This is one file's merged text from the page, copied into gc::ResolvedFile by git_apply_merge.
struct GitResolvedFile {
  std::string relative_path;
  std::string contents;
};

// git_apply_merge maps this onto gc::BlobSide value for value.
enum class GitBlobSide { Main, Draft };

struct GitBlobResolution {
  std::string relative_path;
  GitBlobSide side = GitBlobSide::Main;
};

}  // namespace

// All three keys are read with `field`, not field_or_default. A missing configuredLocally
// therefore fails the decode even though only name and email are passed on.
template <>
struct Decoder<GitAuthorIdentity> {
  static Result<GitAuthorIdentity> decode(const json& v) {
    // The reader is a function-local static: it is built once on the first decode and shared by
    // later calls.
    static const RecordReader<GitAuthorIdentity> reader{
        "GitAuthorIdentity",
        {field("name", &GitAuthorIdentity::name), field("email", &GitAuthorIdentity::email),
         field("configuredLocally", &GitAuthorIdentity::configured_locally)}};
    return reader.read(v);
  }
};

template <>
struct Decoder<GitDraftSemanticProof> {
  static Result<GitDraftSemanticProof> decode(const json& v) {
    static const RecordReader<GitDraftSemanticProof> reader{
        "GitDraftSemanticProof",
        {field("baseCommit", &GitDraftSemanticProof::base_commit),
         field("mainCommit", &GitDraftSemanticProof::main_commit),
         field("draftCommit", &GitDraftSemanticProof::draft_commit),
         field("baseBranch", &GitDraftSemanticProof::base_branch),
         field("draftBranch", &GitDraftSemanticProof::draft_branch)}};
    return reader.read(v);
  }
};

template <>
struct Decoder<GitResolvedFile> {
  static Result<GitResolvedFile> decode(const json& v) {
    static const RecordReader<GitResolvedFile> reader{
        "GitResolvedFile",
        {field("relativePath", &GitResolvedFile::relative_path),
         field("contents", &GitResolvedFile::contents)}};
    return reader.read(v);
  }
};

// "main" or "draft", exactly; or an object whose single key is one of them
// with the value null.
template <>
struct Decoder<GitBlobSide> {
  // Two spellings are accepted. For example, "draft" gives Draft, and {"main": null} gives Main.
  // {"main": 1} fails as "unit variant". {"main": null, "draft": null} has two keys and fails as
  // "string or map".
  static Result<GitBlobSide> decode(const json& v) {
    std::string name;
    if (v.is_string()) {
      name = v.get<std::string>();
    } else if (v.is_object() && v.size() == 1) {
      name = v.begin().key();
      if (!v.begin().value().is_null()) return fail(invalid_type(v.begin().value(), "unit variant"));
    } else {
      return fail(invalid_type(v, "string or map"));
    }
    if (name == "main") return GitBlobSide::Main;
    if (name == "draft") return GitBlobSide::Draft;
    // The names are matched case-sensitively, so "Main" ends up here.
    return fail("unknown variant `" + name + "`, expected `main` or `draft`");
  }
};

template <>
struct Decoder<GitBlobResolution> {
  static Result<GitBlobResolution> decode(const json& v) {
    static const RecordReader<GitBlobResolution> reader{
        "GitBlobResolution",
        {field("relativePath", &GitBlobResolution::relative_path),
         field("side", &GitBlobResolution::side)}};
    return reader.read(v);
  }
};

namespace {

namespace gr = qm::git_repository;
namespace gc = qm::git_commands;
namespace fs = std::filesystem;

// A typed reply record as the JSON the page receives.
template <class T>
Result<ordered_json> as_json(const Result<T>& result) {
  // A failure passes its error string through as it is. A reply that is already ordered_json is
  // returned without conversion.
  if (!result) return fail(result.error());
  if constexpr (std::is_same_v<T, ordered_json>) {
    return *result;
  } else {
    using gr::to_json;
    // The unqualified call lets argument-dependent lookup find to_json in the record's namespace.
    // The using-declaration adds the git_repository overloads for records that live there.
    return to_json(*result);  // found by the record's own namespace
  }
}

// The lock family of git_init and git_publish: the repository's locks when
// the folder already holds ".git", else the folder's own standalone lock.
template <class Body>
auto with_init_locks(const fs::path& project_path, Body&& body) {
  // The lock family is chosen at call time by whether ".git" exists. Both branches must return the
  // same type for the conditional expression to compile.
  return gr::has_git_dir(project_path) ? gr::with_repository_locks(project_path, body)
                                       : gr::with_path_lock(project_path, body);
}

}  // namespace

namespace handlers {

// This command reads no arguments and answers with whatever git_available reports, converted to
// json.
void git_available(Call& call) { call.reply(json(gr::git_available())); }

// read_git_status runs inside with_repository_locks, so the status is read while this handler
// holds the repository locks.
void git_status(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.answer(as_json(gr::with_repository_locks(
      *project_path, [&] { return gc::read_git_status(*project_path); })));
}

// This handler takes no lock itself; any locking is left to git_get_author_identity.
void git_get_author_identity(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.answer(as_json(gr::git_get_author_identity(*project_path)));
}

void git_set_author_identity(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(identity, call.arg<GitAuthorIdentity>("identity"));
  // Only name and email reach the command function; configured_locally is decoded but not passed
  // on.
  call.answer(as_json(gr::git_set_author_identity(*project_path, identity->name, identity->email)));
}

void git_head_project_snapshot(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.answer(as_json(gr::git_head_project_snapshot(*project_path)));
}

// with_init_locks is used because the folder may not hold ".git" yet. In that case its standalone
// path lock is taken instead of the repository locks.
void git_init(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.answer(as_json(with_init_locks(
      *project_path, [&] { return gc::init_repository(*project_path); })));
}

void git_commit_project(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(message, call.arg<std::string>("message"));
  call.answer(as_json(gr::with_repository_locks(
      *project_path, [&] { return gc::commit_project_changes(*project_path, *message); })));
}

void git_create_draft(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(branch, call.arg<std::string>("branch"));
  call.answer(as_json(gr::with_repository_locks(
      *project_path, [&] { return gc::create_draft_branch(*project_path, *branch); })));
}

void git_save_draft(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(message, call.arg<std::string>("message"));
  // The commit under the repository locks, the upload after them: file
  // saves never wait for the network.
  auto push = gr::with_repository_locks(
      *project_path, [&] { return gc::commit_draft_for_save(*project_path, *message); });
  // On a successful commit, its value goes to push_saved_draft outside the locks. On a failed
  // commit, the push is skipped and the commit's error becomes the outcome that is logged and
  // answered.
  Result<gr::GitCommandResult> outcome = push ? gc::push_saved_draft(*push) : fail(push.error());
  call.answer(as_json(gr::log_git_failure("save draft", outcome)));
}

void git_fetch(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  // Only the checks hold the repository locks; the fetch runs after them.
  auto root = gr::with_repository_locks(*project_path, [&] { return gc::check_fetch_origin(*project_path); });
  // The checks return the root the fetch runs in. A failed check skips the fetch, and its error is
  // logged as a "fetch" failure.
  Result<gr::GitCommandResult> outcome = root ? gc::fetch_origin_in(*root) : fail(root.error());
  call.answer(as_json(gr::log_git_failure("fetch", outcome)));
}

// Like git_init, this takes the standalone path lock when the folder has no ".git" yet, and the
// repository locks otherwise.
void git_publish(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(url, call.arg<std::string>("url"));
  QM_ARG(message, call.arg<std::string>("message"));
  call.answer(as_json(with_init_locks(
      *project_path, [&] { return gc::publish_project(*project_path, *url, *message); })));
}

void git_push(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.answer(as_json(gr::with_repository_locks(
      *project_path, [&] { return gc::push_current_branch(*project_path); })));
}

void git_pull(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.answer(as_json(gr::with_repository_locks(
      *project_path, [&] { return gc::pull_fast_forward(*project_path); })));
}

// The lock is on parentDir/folderName. For example, "/work" and "story" lock "/work/story", so two
// clones into the same target wait on each other, while clones into different folders do not.
void git_clone(Call& call) {
  QM_ARG(url, call.arg<std::string>("url"));
  QM_ARG(parent_dir, call.arg<std::string>("parentDir"));
  QM_ARG(folder_name, call.arg<std::string>("folderName"));
  // The target folder, which need not exist yet, is the lock path.
  const fs::path target = fs::path(*parent_dir) / *folder_name;
  call.answer(as_json(
      gr::with_path_lock(target, [&] { return gc::clone_repository(*url, *parent_dir, *folder_name); })));
}

void git_connect_remote(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(url, call.arg<std::string>("url"));
  call.answer(as_json(gr::with_repository_locks(
      *project_path, [&] { return gc::connect_origin(*project_path, *url); })));
}

void git_disconnect_remote(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.answer(as_json(gr::with_repository_locks(
      *project_path, [&] { return gc::disconnect_origin(*project_path); })));
}

void git_prepare_merge(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  auto outcome = gr::with_repository_locks(
      *project_path, [&] { return gc::prepare_draft_merge(*project_path); });
  // Only a failure is logged: the session record has no success flag.
  call.answer(as_json(gr::log_git_failure("prepare merge", outcome)));
}

// All six arguments are decoded before any lock is taken. The conversion into gc types also
// happens outside the locks, so the locks are held only while apply_draft_merge runs.
void git_apply_merge(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(expected_main, call.arg<std::string>("expectedMain"));
  QM_ARG(expected_draft, call.arg<std::string>("expectedDraft"));
  QM_ARG(files, call.arg<std::vector<GitResolvedFile>>("files"));
  QM_ARG(deleted_paths, call.arg<std::vector<std::string>>("deletedPaths"));
  QM_ARG(blob_resolutions, call.arg<std::vector<GitBlobResolution>>("blobResolutions"));
  std::vector<gc::ResolvedFile> resolved;
  for (const auto& file : *files) resolved.push_back({file.relative_path, file.contents});
  std::vector<gc::BlobResolution> blobs;
  for (const auto& blob : *blob_resolutions)
    blobs.push_back({blob.relative_path, blob.side == GitBlobSide::Main ? gc::BlobSide::Main : gc::BlobSide::Draft});
  auto outcome = gr::with_repository_locks(*project_path, [&] {
    return gc::apply_draft_merge(*project_path, *expected_main, *expected_draft, resolved, *deleted_paths, blobs);
  });
  call.answer(as_json(gr::log_git_failure("apply merge", outcome)));
}

void git_abort_merge(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.answer(as_json(gr::with_repository_locks(
      *project_path, [&] { return gc::abort_draft_merge(*project_path); })));
}

void git_check_draft_close(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.answer(as_json(gr::with_repository_locks(
      *project_path, [&] { return gc::check_draft_inclusion(*project_path); })));
}

// allowDiscard and deleteRemote are required booleans. semanticProof may be omitted, in which case
// close_draft_branch receives nullopt.
void git_close_draft(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(allow_discard, call.arg<bool>("allowDiscard"));
  QM_ARG(delete_remote, call.arg<bool>("deleteRemote"));
  QM_ARG(semantic_proof, call.optional<GitDraftSemanticProof>("semanticProof"));
  std::optional<gc::DraftSemanticProof> proof;
  // When a proof is present, its five strings are copied in declared order into
  // gc::DraftSemanticProof.
  if (*semantic_proof) {
    const auto& p = **semantic_proof;
    proof = gc::DraftSemanticProof{p.base_commit, p.main_commit, p.draft_commit, p.base_branch, p.draft_branch};
  }
  call.answer(as_json(gr::with_repository_locks(*project_path, [&] {
    return gc::close_draft_branch(*project_path, *allow_discard, *delete_remote, proof);
  })));
}

}  // namespace handlers
}  // namespace qm::app
