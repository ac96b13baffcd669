/*
 * Builds a GitTreeSnapshot of the project folder at one commit. A single `git ls-tree -r -z` lists
 * every entry under the project pathspec; paths are made project-relative, the private notes file
 * is dropped, and every remaining entry's blob id is kept. Regular ".json" files are then read
 * through one `git cat-file --batch`, whose answers are matched to requests by order. to_json
 * serialises a snapshot, and read_git_blob reads one object's bytes on its own.
 */
#include "git_repository/snapshot.hpp"

#include "core/log.hpp"
#include "core/text.hpp"

namespace qm::git_repository {
namespace {

// Git's error output as text, with invalid UTF-8 replaced and surrounding whitespace trimmed; used
// as the failure text whenever git exits nonzero.
std::string trimmed_error(const process::Output& output) {
  return text::trim(text::from_utf8_lossy(output.stderr_data));
}

// Splits on runs of the six ASCII whitespace characters, so " 100644  blob\tabc " gives exactly
// three fields and never an empty one.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\f' || text[i] == '\v'))
      ++i;
    size_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                                text[i] == '\r' || text[i] == '\f' || text[i] == '\v'))
      ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

}  // namespace

// Both maps are std::map, so the JSON objects list paths in byte order of their keys.
ordered_json to_json(const GitTreeSnapshot& snapshot) {
  ordered_json out;
  out["refName"] = snapshot.refName;
  out["commit"] = snapshot.commit;
  ordered_json files = ordered_json::object();
  for (const auto& [path, contents] : snapshot.files) files[path] = contents;
  ordered_json blobs = ordered_json::object();
  for (const auto& [path, id] : snapshot.blobIds) blobs[path] = id;
  out["files"] = std::move(files);
  out["blobIds"] = std::move(blobs);
  return out;
}

// Lengths must match exactly, so only the file at the project top matches, not one deeper; each
// byte is folded (backslash to "/", ASCII upper to lower) before comparing, so
// ".QuillMark\\Private-Notes.json" matches.
bool is_private_notes_path(std::string_view path) {
  constexpr std::string_view kNotes = ".quillmark/private-notes.json";
  if (path.size() != kNotes.size()) return false;
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i] == '\\' ? '/' : path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kNotes[i]) return false;
  }
  return true;
}

Result<GitTreeSnapshot> read_project_tree_snapshot(const RepositoryContext& context,
                                                   const std::string& refName,
                                                   const std::string& commit) {
  // -z ends entries with NUL so paths are not quoted, and --full-tree makes paths
  // repository-relative, which is why the project prefix is stripped below.
  auto listed = run_git_raw(context.root, {"ls-tree", "-r", "-z", "--full-tree", commit, "--",
                                           project_pathspec(context)});
  if (!listed) return fail(listed.error());
  if (listed->exit_code != 0) return fail(trimmed_error(*listed));

  const std::string prefix = path_to_slash_text(context.projectRelative);
  GitTreeSnapshot snapshot{refName, commit, {}, {}};
  std::vector<std::pair<std::string, std::string>> json_blobs;  // path, blob id
  std::string_view rest = listed->stdout_data;
  // Each entry is "<mode> <type> <id>\t<path>"; a final entry without a trailing NUL is still
  // taken, and empty pieces are skipped.
  while (!rest.empty()) {
    size_t nul = rest.find('\0');
    std::string_view entry = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
    if (entry.empty()) continue;

    size_t tab = entry.find('\t');
    if (tab == std::string_view::npos) return fail("INVALID_GIT_TREE");
    std::string_view head = entry.substr(0, tab);
    std::string_view path = entry.substr(tab + 1);
    if (!text::is_valid_utf8(head) || !text::is_valid_utf8(path))
      return fail("UNSUPPORTED_PROJECT_PATH");
    // With prefix "docs/book", "docs/book/a.json" becomes "a.json", while "docs/bookish/x" or
    // "docs/book" itself fails because the byte after the prefix must be '/'.
    if (!prefix.empty()) {
      if (path.size() <= prefix.size() || !path.starts_with(prefix) || path[prefix.size()] != '/')
        return fail("INVALID_GIT_TREE");
      path.remove_prefix(prefix.size() + 1);
    }
    if (is_private_notes_path(path)) continue;
    auto fields = split_fields(head);
    if (fields.size() < 3) return fail("INVALID_GIT_TREE");
    const std::string id(fields[2]);
    const std::string key(path);
    snapshot.blobIds[key] = id;
    snapshot.files.erase(key);
    // Only a regular file can be a record: a ".json" link (mode 120000; its
    // blob is the target's path) or a submodule stays a non-record file.
    const bool regular = fields[0] == "100644" || fields[0] == "100755";
    if (path.ends_with(".json") && !regular)
      log::warn("app_lib::git_repository", "{} in {} is not a regular file and is not read as a record", key, refName);
    if (path.ends_with(".json") && regular) json_blobs.emplace_back(key, id);
  }
  // No JSON files: no cat-file process is started.
  if (json_blobs.empty()) return snapshot;

  // Every JSON blob through one `cat-file --batch`: a project of hundreds of
  // files would otherwise start hundreds of git processes. A blob that is
  // missing, not a blob, or not UTF-8 text stays out of `files`.
  std::string request;
  // One id per line; cat-file answers in request order, which the reading loop below relies on to
  // pair answers with keys.
  for (const auto& [key, id] : json_blobs) request += id + "\n";
  auto options = git_process_options(context.root, {"cat-file", "--batch"});
  if (!options) return fail(options.error());
  options->stdin_data = std::move(request);
  auto batch = process::run(*options);
  if (!batch) return fail("GIT_NOT_FOUND: " + batch.error());
  // A failed batch still returns the listing with every blob id, just without JSON texts.
  if (batch->exit_code != 0) return snapshot;
  std::string_view out = batch->stdout_data;
  // Each answer is "<id> <type> <size>\n", then size bytes and a newline; "abc blob 12\n" consumes
  // 12 body bytes plus 1. A "<id> missing" line has no body, so only its line is consumed.
  for (const auto& [key, id] : json_blobs) {
    const size_t line_end = out.find('\n');
    if (line_end == std::string_view::npos) break;
    auto fields = split_fields(out.substr(0, line_end));
    out.remove_prefix(line_end + 1);
    if (fields.size() != 3) continue;  // "<id> missing" and the like
    size_t size = 0;
    for (char c : fields[2]) size = size * 10 + static_cast<size_t>(c - '0');
    // Output shorter than the announced body stops reading; the remaining JSON files stay out of
    // `files`.
    if (out.size() < size + 1) break;
    std::string_view contents = out.substr(0, size);
    out.remove_prefix(size + 1);
    if (fields[1] == "blob" && text::is_valid_utf8(contents)) snapshot.files[key] = std::string(contents);
  }
  return snapshot;
}

// Returns the raw bytes with no UTF-8 check, unlike the snapshot's JSON texts.
Result<std::string> read_git_blob(const std::filesystem::path& root, const std::string& blobId) {
  auto blob = run_git_raw(root, {"cat-file", "blob", blobId});
  if (!blob) return fail(blob.error());
  if (blob->exit_code != 0) return fail(trimmed_error(*blob));
  return std::move(blob->stdout_data);
}

}  // namespace qm::git_repository
