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
// Until a body is written the handler answers "NOT_IMPLEMENTED: <name>".
#include <optional>
#include <string>
#include <vector>

#include "app/handlers.hpp"

namespace qm::app {
namespace {

// Argument records of the repository commands. Each reads from an object by
// its keys or from an array of its values in declared order.
struct GitAuthorIdentity {
  std::string name;
  std::string email;
  bool configured_locally = false;
};

struct GitDraftSemanticProof {
  std::string base_commit;
  std::string main_commit;
  std::string draft_commit;
  std::string base_branch;
  std::string draft_branch;
};

struct GitResolvedFile {
  std::string relative_path;
  std::string contents;
};

enum class GitBlobSide { Main, Draft };

struct GitBlobResolution {
  std::string relative_path;
  GitBlobSide side = GitBlobSide::Main;
};

}  // namespace

template <>
struct Decoder<GitAuthorIdentity> {
  static Result<GitAuthorIdentity> decode(const json& v) {
    static const RecordSpec<GitAuthorIdentity> spec{
        "GitAuthorIdentity",
        {field("name", &GitAuthorIdentity::name), field("email", &GitAuthorIdentity::email),
         field("configuredLocally", &GitAuthorIdentity::configured_locally)}};
    return spec.read(v);
  }
};

template <>
struct Decoder<GitDraftSemanticProof> {
  static Result<GitDraftSemanticProof> decode(const json& v) {
    static const RecordSpec<GitDraftSemanticProof> spec{
        "GitDraftSemanticProof",
        {field("baseCommit", &GitDraftSemanticProof::base_commit),
         field("mainCommit", &GitDraftSemanticProof::main_commit),
         field("draftCommit", &GitDraftSemanticProof::draft_commit),
         field("baseBranch", &GitDraftSemanticProof::base_branch),
         field("draftBranch", &GitDraftSemanticProof::draft_branch)}};
    return spec.read(v);
  }
};

template <>
struct Decoder<GitResolvedFile> {
  static Result<GitResolvedFile> decode(const json& v) {
    static const RecordSpec<GitResolvedFile> spec{
        "GitResolvedFile",
        {field("relativePath", &GitResolvedFile::relative_path),
         field("contents", &GitResolvedFile::contents)}};
    return spec.read(v);
  }
};

// "main" or "draft", exactly; or an object whose single key is one of them
// with the value null.
template <>
struct Decoder<GitBlobSide> {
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
    return fail("unknown variant `" + name + "`, expected `main` or `draft`");
  }
};

template <>
struct Decoder<GitBlobResolution> {
  static Result<GitBlobResolution> decode(const json& v) {
    static const RecordSpec<GitBlobResolution> spec{
        "GitBlobResolution",
        {field("relativePath", &GitBlobResolution::relative_path),
         field("side", &GitBlobResolution::side)}};
    return spec.read(v);
  }
};

namespace handlers {

void git_available(Call& call) { call.not_implemented(); }

void git_status(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.not_implemented();
}

void git_get_author_identity(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.not_implemented();
}

void git_set_author_identity(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(identity, call.arg<GitAuthorIdentity>("identity"));
  call.not_implemented();
}

void git_head_project_snapshot(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.not_implemented();
}

void git_init(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.not_implemented();
}

void git_commit_project(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(message, call.arg<std::string>("message"));
  call.not_implemented();
}

void git_create_draft(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(branch, call.arg<std::string>("branch"));
  call.not_implemented();
}

void git_save_draft(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(message, call.arg<std::string>("message"));
  call.not_implemented();
}

void git_fetch(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.not_implemented();
}

void git_publish(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(url, call.arg<std::string>("url"));
  QM_ARG(message, call.arg<std::string>("message"));
  call.not_implemented();
}

void git_push(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.not_implemented();
}

void git_pull(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.not_implemented();
}

void git_clone(Call& call) {
  QM_ARG(url, call.arg<std::string>("url"));
  QM_ARG(parent_dir, call.arg<std::string>("parentDir"));
  QM_ARG(folder_name, call.arg<std::string>("folderName"));
  call.not_implemented();
}

void git_connect_remote(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(url, call.arg<std::string>("url"));
  call.not_implemented();
}

void git_disconnect_remote(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.not_implemented();
}

void git_prepare_merge(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.not_implemented();
}

void git_apply_merge(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(expected_main, call.arg<std::string>("expectedMain"));
  QM_ARG(expected_draft, call.arg<std::string>("expectedDraft"));
  QM_ARG(files, call.arg<std::vector<GitResolvedFile>>("files"));
  QM_ARG(deleted_paths, call.arg<std::vector<std::string>>("deletedPaths"));
  QM_ARG(blob_resolutions, call.arg<std::vector<GitBlobResolution>>("blobResolutions"));
  call.not_implemented();
}

void git_abort_merge(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.not_implemented();
}

void git_check_draft_close(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  call.not_implemented();
}

void git_close_draft(Call& call) {
  QM_ARG(project_path, call.arg<std::string>("projectPath"));
  QM_ARG(allow_discard, call.arg<bool>("allowDiscard"));
  QM_ARG(delete_remote, call.arg<bool>("deleteRemote"));
  QM_ARG(semantic_proof, call.optional<GitDraftSemanticProof>("semanticProof"));
  call.not_implemented();
}

}  // namespace handlers
}  // namespace qm::app
