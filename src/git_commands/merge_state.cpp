/*
 * Keeps the on-disk record of a draft merge started here: a marker naming commits, branches,
 * project folder, origin and the journal's id and SHA-256, and a journal of files the merge
 * created. Both are stored as compact JSON in git's folder and written by renaming a finished
 * temporary over the target. load_owned_merge_state accepts an in-progress git merge only when
 * every marker and journal field matches the repository; otherwise it reports
 * FOREIGN_MERGE_IN_PROGRESS. With no MERGE_HEAD, clean_stale_merge_state undoes a half-done start,
 * restores the private notes copy and deletes the state files. The readers take each record either
 * as an object with exactly its keys or as an array in field order.
 */
#include "git_commands/merge_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <system_error>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/sha256.hpp"
#include "core/text.hpp"
#include "git_commands/draft_binding.hpp"
#include "git_commands/git_queries.hpp"
#include "git_commands/project_data_files.hpp"
#include "git_repository/merge_probe.hpp"
#include "git_repository/snapshot.hpp"
#include "project_files/atomic_file.hpp"
#include "project_files/path_guards.hpp"

namespace qm::git_commands {
namespace fs = std::filesystem;
namespace gr = qm::git_repository;
namespace pf = qm::project_files;
namespace {

// Parses one JSON value and refuses an object that names a key twice, which
// the JSON library alone would silently read as its last copy.
}  // namespace

// One key set is kept per open object on a stack, so the same key in sibling or nested objects is
// allowed. For example {"a":1,"b":{"a":2}} passes, while {"a":1,"a":2} sets the flag.
std::optional<json> parse_strict_json(std::string_view bytes) {
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  json::parser_callback_t callback = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case json::parse_event_t::key:
        // For a key event the library passes the key text in parsed. A failed insert means the key
        // is already in the innermost open object.
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default:
        break;
    }
    return true;
  };
  // With exceptions off, malformed input yields a discarded value, which is rejected the same way
  // as a duplicate key.
  json value = json::parse(bytes.begin(), bytes.end(), callback, false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

namespace {

// Reads the listed string fields from an object (exactly these keys) or an
// array (exactly this many values, in order).
bool read_strings(const json& value, std::initializer_list<std::pair<const char*, std::string*>> fields) {
  // A size equal to the field count plus every listed key found as a string means the object holds
  // exactly these keys and no others.
  if (value.is_object()) {
    if (value.size() != fields.size()) return false;
    for (const auto& [key, target] : fields) {
      auto it = value.find(key);
      if (it == value.end() || !it->is_string()) return false;
      *target = it->get<std::string>();
    }
    return true;
  }
  // The array form is positional: the i-th value fills the i-th listed field, so the order of
  // fields in each call defines the format.
  if (value.is_array()) {
    if (value.size() != fields.size()) return false;
    std::size_t i = 0;
    for (const auto& [key, target] : fields) {
      if (!value[i].is_string()) return false;
      *target = value[i++].get<std::string>();
    }
    return true;
  }
  return false;
}

// The object form here only requires the two keys to be strings and skips the rest. The array form
// goes through read_strings and needs exactly two strings.
std::optional<CreatedMergeOutput> read_created_output(const json& value) {
  CreatedMergeOutput out;
  if (value.is_object()) {
    // Other keys are skipped.
    auto path = value.find("relativePath");
    auto sha = value.find("sha256");
    if (path == value.end() || sha == value.end() || !path->is_string() || !sha->is_string()) return std::nullopt;
    return CreatedMergeOutput{path->get<std::string>(), sha->get<std::string>()};
  }
  if (!read_strings(value, {{"relativePath", &out.relativePath}, {"sha256", &out.sha256}})) return std::nullopt;
  return out;
}

}  // namespace

// Only a regular file is read. A missing path, a folder or a failed read all give nullopt, which
// callers treat as absent state.
std::optional<std::string> read_whole_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto bytes = file_io::read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

namespace {

// Writes with no indentation and no ASCII escaping. Invalid UTF-8 is replaced rather than thrown
// on, so the dump never fails on bytes.
std::string compact(const ordered_json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// git may answer with a path relative to the work tree, so a relative answer is joined onto root.
Result<fs::path> git_path(const fs::path& root, const char* name) {
  auto run = gr::run_git(root, {"rev-parse", "--git-path", name});
  if (!run) return fail(run.error());
  if (!run->success) return fail(gr::git_command_error(*run));
  fs::path path(run->stdout_text);
  return path.is_absolute() ? path : root / path;
}

}  // namespace

// Writes a sibling temporary named with the process id, fsyncs it and renames it over the target,
// so a reader sees either the old bytes or all of the new ones.
Status replace_git_folder_file(const fs::path& target, const std::string& bytes) {
  const fs::path temporary = target.parent_path() / (target.filename().string() + ".tmp-" + std::to_string(::getpid()));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_os_error());
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes from done until everything is
  // written.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      const std::string error = last_os_error();
      ::close(fd);
      return fail(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(last_os_error());
  // When the rename fails, the temporary is unlinked so no stray copy remains beside the target.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string error = last_os_error();
    ::unlink(temporary.c_str());
    return fail(error);
  }
  return ok();
}

namespace {

// A file that is already gone counts as success, so removal can be repeated.
Status remove_if_present(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(os_error_text(ec));
  return ok();
}


// Accepts exactly 64 hex digits in either case, the length of a SHA-256 hex digest.
bool is_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Accepts only variables/<folder>/<name>.variables.json with a non-empty folder and no deeper
// nesting. variables/cast/a.variables.json passes; variables//a.variables.json and
// variables/a.variables.json do not.
bool is_variable_set_file(std::string_view path) {
  const std::size_t first = path.find('/');
  if (first == std::string_view::npos || path.substr(0, first) != "variables") return false;
  const std::size_t second = path.find('/', first + 1);
  if (second == std::string_view::npos || second == first + 1) return false;
  const std::string_view file = path.substr(second + 1);
  return file.find('/') == std::string_view::npos && file.ends_with(".variables.json");
}

// cat-file -e succeeds only when "<rev>:<path>" names an object. A run that cannot start also
// counts as absent.
bool object_exists(const fs::path& root, const std::string& object) {
  auto run = gr::run_git(root, {"cat-file", "-e", object});
  return run && run->success;
}

}  // namespace

ordered_json to_json(const CreatedMergeOutput& output) {
  ordered_json out;
  out["relativePath"] = output.relativePath;
  out["sha256"] = output.sha256;
  return out;
}

// The keys follow the same order as the positional array form accepted by read_merge_state_marker.
ordered_json to_json(const MergeStateMarker& m) {
  ordered_json out;
  out["expectedMain"] = m.expectedMain;
  out["expectedDraft"] = m.expectedDraft;
  out["baseBranch"] = m.baseBranch;
  out["draftBranch"] = m.draftBranch;
  out["projectRelative"] = m.projectRelative;
  out["expectedOrigin"] = m.expectedOrigin;
  out["journalId"] = m.journalId;
  out["journalSha256"] = m.journalSha256;
  return out;
}

ordered_json to_json(const MergeOutputJournal& j) {
  ordered_json out;
  out["id"] = j.id;
  out["expectedMain"] = j.expectedMain;
  out["expectedDraft"] = j.expectedDraft;
  out["projectRelative"] = j.projectRelative;
  out["createdOutputs"] = ordered_json::array();
  for (const auto& output : j.createdOutputs) out["createdOutputs"].push_back(to_json(output));
  return out;
}

// All eight fields must be strings, and duplicate keys were already rejected by parse_strict_json.
std::optional<MergeStateMarker> read_merge_state_marker(std::string_view bytes) {
  auto value = parse_strict_json(bytes);
  if (!value) return std::nullopt;
  MergeStateMarker m;
  if (!read_strings(*value, {{"expectedMain", &m.expectedMain},
                             {"expectedDraft", &m.expectedDraft},
                             {"baseBranch", &m.baseBranch},
                             {"draftBranch", &m.draftBranch},
                             {"projectRelative", &m.projectRelative},
                             {"expectedOrigin", &m.expectedOrigin},
                             {"journalId", &m.journalId},
                             {"journalSha256", &m.journalSha256}}))
    return std::nullopt;
  return m;
}

std::optional<MergeOutputJournal> read_merge_output_journal(std::string_view bytes) {
  auto value = parse_strict_json(bytes);
  if (!value) return std::nullopt;
  MergeOutputJournal j;
  json outputs;
  if (value->is_object()) {
    // An object needs exactly five keys: createdOutputs plus the four strings, which read_strings
    // checks once createdOutputs is erased.
    if (value->size() != 5 || !value->contains("createdOutputs")) return std::nullopt;
    outputs = (*value)["createdOutputs"];
    json rest = *value;
    rest.erase("createdOutputs");
    if (!read_strings(rest, {{"id", &j.id},
                             {"expectedMain", &j.expectedMain},
                             {"expectedDraft", &j.expectedDraft},
                             {"projectRelative", &j.projectRelative}}))
      return std::nullopt;
  } else if (value->is_array()) {
    // The array form holds four strings, then the outputs array at index 4.
    if (value->size() != 5) return std::nullopt;
    outputs = (*value)[4];
    json rest = json::array({(*value)[0], (*value)[1], (*value)[2], (*value)[3]});
    if (!read_strings(rest, {{"id", &j.id},
                             {"expectedMain", &j.expectedMain},
                             {"expectedDraft", &j.expectedDraft},
                             {"projectRelative", &j.projectRelative}}))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  // An empty outputs array is accepted, but a single malformed entry rejects the whole journal.
  if (!outputs.is_array()) return std::nullopt;
  for (const auto& element : outputs) {
    auto output = read_created_output(element);
    if (!output) return std::nullopt;
    j.createdOutputs.push_back(std::move(*output));
  }
  return j;
}

Result<fs::path> merge_state_marker_path(const fs::path& root) { return git_path(root, gr::kMergeStateFile); }
Result<fs::path> merge_output_journal_path(const fs::path& root) {
  return git_path(root, gr::kMergeOutputJournalFile);
}

Status write_merge_state_marker(const fs::path& root, const MergeStateMarker& marker) {
  auto path = merge_state_marker_path(root);
  if (!path) return fail(path.error());
  return replace_git_folder_file(*path, compact(to_json(marker)));
}

// Returns the exact bytes written so the caller can hash them into the marker's journalSha256,
// which load_owned_merge_state recomputes from the file on disk.
Result<std::string> write_merge_output_journal(const fs::path& root, const MergeOutputJournal& journal) {
  auto path = merge_output_journal_path(root);
  if (!path) return fail(path.error());
  std::string bytes = compact(to_json(journal));
  if (auto written = replace_git_folder_file(*path, bytes); !written) return fail(written.error());
  return bytes;
}

Result<fs::path> merge_private_notes_copy_path(const fs::path& root) {
  return git_path(root, "QUILLMark_MERGE_PRIVATE_NOTES");
}

// A merge start whose git run died (the program killed while git wrote the
// work tree: git then dies on its closed output pipe) leaves the work tree
// half merged with no MERGE_HEAD, and the writer could neither resume nor
// start again. The marker names the commits: every path the merge could have
// written goes back to HEAD. Inside the project that is always the merge's
// doing (the start required a clean project and project writes are refused
// while the state files exist); outside it only where the file holds main's
// version exactly, so that nothing another tool wrote is lost.
Status undo_interrupted_merge_start(const gr::RepositoryContext& context) {
  // Having no marker, or one that does not parse, leaves nothing to undo and returns ok.
  const fs::path& root = context.root;
  auto marker_path = merge_state_marker_path(root);
  if (!marker_path) return fail(marker_path.error());
  auto bytes = read_whole_file(*marker_path);
  if (!bytes) return ok();
  auto marker = read_merge_state_marker(*bytes);
  if (!marker) return ok();
  auto head = gr::run_git(root, {"rev-parse", "HEAD"});
  if (!head) return fail(head.error());
  // Undo runs only while HEAD is still the draft commit the marker names.
  if (!head->success || head->stdout_text != marker->expectedDraft) return ok();
  // The paths that differ between draft and main are the ones the merge could have written. -z
  // gives raw NUL-separated names, and --no-renames lists both ends of a rename. A diff that exits
  // nonzero stops the undo without error.
  auto changed = gr::run_git_raw(root, {"diff", "--name-only", "-z", "--no-renames", marker->expectedDraft,
                                        marker->expectedMain, "--"});
  if (!changed) return fail(changed.error());
  if (changed->exit_code != 0) return ok();
  const std::string& out = changed->stdout_data;
  // Splits the output on NUL. The NUL after the last name leaves an empty piece, which is skipped.
  for (std::size_t start = 0; start < out.size();) {
    std::size_t end = out.find('\0', start);
    if (end == std::string::npos) end = out.size();
    const std::string path = out.substr(start, end - start);
    start = end + 1;
    if (path.empty()) continue;
    // The top and literal magic make the pathspec root-relative and stop git from treating
    // wildcard characters in the name as patterns.
    const std::string pathspec = ":(top,literal)" + path;
    const fs::path file = root / path;
    // A link anywhere on the way (a folder the draft tracked as a link, say)
    // leads outside what the merge wrote: nothing is read or removed there.
    if (pf::first_link_below(root, path)) continue;
    const bool at_head = object_exists(root, "HEAD:" + path);
    const auto holds_main_version = [&] {
      auto current = read_whole_file(file);
      auto theirs = gr::read_git_blob(root, marker->expectedMain + ":" + path);
      return current && theirs && *current == *theirs;
    };
    // Inside the project the path is restored from HEAD unconditionally. Outside it the path is
    // restored only when the file still equals main's blob. The checkout and rm results are not
    // checked, so one failure does not stop the loop.
    if (at_head) {
      if (!gr::path_in_project(path, gr::path_to_slash_text(context.projectRelative)) && !holds_main_version())
        continue;
      (void)gr::run_git(root, {"checkout", "HEAD", "--", pathspec});
    } else {
      // A file HEAD lacks may be an ignored file of the writer's (the private
      // notes among them): it goes only when it is what the merge wrote.
      (void)gr::run_git(root, {"rm", "-q", "--cached", "--ignore-unmatch", "--", pathspec});
      std::error_code ec;
      // symlink_status does not follow a link, and a folder at the path is never removed. Errors
      // end up in ec and are not reported.
      if (holds_main_version() && !fs::is_directory(fs::symlink_status(file, ec))) fs::remove(file, ec);
    }
  }
  return ok();
}

// An existing copy is written back to .quillmark/private-notes.json through a temporary folder in
// the project. With no copy there is nothing to do.
Status restore_private_notes_copy(const gr::RepositoryContext& context) {
  auto copy = merge_private_notes_copy_path(context.root);
  if (!copy) return fail(copy.error());
  auto bytes = read_whole_file(*copy);
  if (!bytes) return ok();
  auto target = pf::resolve_project_path(context.projectDir, ".quillmark/private-notes.json");
  if (!target) return fail(target.error());
  auto temp = pf::TempDir::open(context.projectDir);
  if (!temp) return fail(temp.error());
  return temp->replace_file(*target, *bytes);
}

// Files are removed in the order marker, journal, notes copy. The first failure returns at once
// and leaves the later files in place.
Status remove_merge_state_files(const fs::path& root) {
  auto marker = merge_state_marker_path(root);
  if (!marker) return fail(marker.error());
  if (auto removed = remove_if_present(*marker); !removed) return removed;
  auto journal = merge_output_journal_path(root);
  if (!journal) return fail(journal.error());
  if (auto removed = remove_if_present(*journal); !removed) return removed;
  auto notes = merge_private_notes_copy_path(root);
  if (!notes) return fail(notes.error());
  return remove_if_present(*notes);
}

// Splits on both slash kinds and trims trailing dots and spaces from each part. It then compares
// the part with .git case-insensitively, since OR 0x20 lowercases ASCII letters, so "a/.GIT. /b"
// matches. The loop steps once past the last separator so the final part is checked too; an empty
// path gives false.
bool has_git_path_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
    if (part.size() == 4 && part[0] == '.' && (part[1] | 0x20) == 'g' && (part[2] | 0x20) == 'i' &&
        (part[3] | 0x20) == 't')
      return true;
    start = end + 1;
  }
  return false;
}

// Every entry must pass every check, and an empty list passes.
bool created_outputs_are_new(const std::vector<CreatedMergeOutput>& outputs, const gr::RepositoryContext& context) {
  std::set<std::string> lowered;
  for (const auto& output : outputs) {
    // An entry is rejected if its hash is not a hex digest, if it names the private notes file, or
    // if it contains a .git part.
    if (!is_hex64(output.sha256)) return false;
    if (gr::is_private_notes_path(output.relativePath) || has_git_path_component(output.relativePath)) return false;
    // Names that differ only by case count as duplicates, so "A.json" and "a.json" reject the
    // list.
    if (!lowered.insert(text::to_lower_js(output.relativePath)).second) return false;
    if (!pf::resolve_project_path(context.projectDir, output.relativePath)) return false;
    const std::string repo_path = pf::join_project_relative(context.projectRelative, output.relativePath);
    // Apart from data files and variable set files, an output must exist in MERGE_HEAD at its
    // repository path.
    if (!is_project_data_file(output.relativePath) && !is_variable_set_file(output.relativePath) &&
        !object_exists(context.root, "MERGE_HEAD:" + repo_path))
      return false;
    // An output already tracked at HEAD was not created by the merge, so it is rejected.
    if (object_exists(context.root, "HEAD:" + repo_path)) return false;
  }
  return true;
}

// A missing file, or one whose SHA-256 differs, gives MERGE_OUTPUT_CHANGED. A file that exists but
// cannot be read gives the OS error instead.
Status verify_merge_outputs(const fs::path& project_folder, const std::vector<CreatedMergeOutput>& outputs) {
  for (const auto& output : outputs) {
    auto path = pf::resolve_project_path(project_folder, output.relativePath);
    if (!path) return fail(path.error());
    std::error_code ec;
    if (!fs::exists(*path, ec)) return fail("MERGE_OUTPUT_CHANGED");
    auto bytes = read_whole_file(*path);
    if (!bytes) return fail(last_os_error());
    if (sha256_hex(*bytes) != output.sha256) return fail("MERGE_OUTPUT_CHANGED");
  }
  return ok();
}

// Compares whole entries, both path and hash. Returns true at the first output missing from the
// journal and false for an empty list.
bool outputs_outside_journal(const std::vector<CreatedMergeOutput>& outputs,
                             const std::vector<CreatedMergeOutput>& journal) {
  for (const auto& output : outputs)
    if (std::find(journal.begin(), journal.end(), output) == journal.end()) return true;
  return false;
}

// Undo runs first because it reads the marker that remove_merge_state_files deletes. The notes
// restore likewise reads a copy that is deleted afterwards.
Status clean_stale_merge_state(const gr::RepositoryContext& context) {
  if (auto undone = undo_interrupted_merge_start(context); !undone) return undone;
  if (auto restored = restore_private_notes_copy(context); !restored) return restored;
  return remove_merge_state_files(context.root);
}

Result<std::optional<OwnedMergeState>> load_owned_merge_state(const gr::RepositoryContext& context) {
  const fs::path& root = context.root;
  auto merging = merge_head_exists(root);
  if (!merging) return fail(merging.error());
  // Without MERGE_HEAD, any leftover state is stale: it is cleaned up and an empty optional is
  // returned.
  if (!*merging) {
    if (auto cleaned = clean_stale_merge_state(context); !cleaned) return fail(cleaned.error());
    return std::optional<OwnedMergeState>{};
  }
  // Missing or unparsable records, failed git runs and any mismatch all give
  // FOREIGN_MERGE_IN_PROGRESS, so a merge the records do not fully match is never resumed. Only
  // failures to locate the state files pass their own error.
  const auto foreign = [] { return fail("FOREIGN_MERGE_IN_PROGRESS"); };
  auto marker_path = merge_state_marker_path(root);
  if (!marker_path) return fail(marker_path.error());
  auto marker_bytes = read_whole_file(*marker_path);
  if (!marker_bytes) return foreign();
  auto marker = read_merge_state_marker(*marker_bytes);
  if (!marker) return foreign();
  auto journal_path = merge_output_journal_path(root);
  if (!journal_path) return fail(journal_path.error());
  auto journal_bytes = read_whole_file(*journal_path);
  if (!journal_bytes) return foreign();
  auto journal = read_merge_output_journal(*journal_bytes);
  if (!journal) return foreign();

  auto head = gr::run_git(root, {"rev-parse", "HEAD"});
  auto merge_head = gr::run_git(root, {"rev-parse", "MERGE_HEAD"});
  if (!head || !merge_head) return foreign();
  auto draft = current_draft_branch(root);
  if (!draft) return foreign();
  auto base = draft_base_branch(context, *draft);
  if (!base) return foreign();
  // outputs_new is computed along with the other lookups but only consulted after all the field
  // checks.
  const bool outputs_new = created_outputs_are_new(journal->createdOutputs, context);

  // Each marker field is checked against live state in turn: commits, branch names, project folder
  // and origin. Then come the journal's id, the hash of its exact bytes on disk, and its own
  // copies of the commits and folder.
  if (!head->success || !merge_head->success || head->stdout_text != marker->expectedDraft ||
      merge_head->stdout_text != marker->expectedMain)
    return foreign();
  if (*draft != marker->draftBranch || *base != marker->baseBranch) return foreign();
  if (gr::path_to_slash_text(context.projectRelative) != marker->projectRelative) return foreign();
  auto origin = verify_draft_origin(context, *draft);
  if (!origin || *origin != marker->expectedOrigin) return foreign();
  if (journal->id != marker->journalId) return foreign();
  if (sha256_hex(*journal_bytes) != marker->journalSha256) return foreign();
  if (journal->expectedMain != marker->expectedMain || journal->expectedDraft != marker->expectedDraft ||
      journal->projectRelative != marker->projectRelative)
    return foreign();
  if (!outputs_new) return foreign();
  return std::optional<OwnedMergeState>(OwnedMergeState{std::move(*marker), std::move(*journal)});
}

// EXTERNAL_MERGE_CONFLICT passes through unchanged. Any other error becomes MERGE_IN_PROGRESS when
// MERGE_HEAD exists, and stays as it is when it does not or when the check itself fails.
std::string map_error_during_merge(const fs::path& root, const std::string& error) {
  if (error == "EXTERNAL_MERGE_CONFLICT") return error;
  auto merging = merge_head_exists(root);
  return (merging && *merging) ? std::string("MERGE_IN_PROGRESS") : error;
}

}  // namespace qm::git_commands
