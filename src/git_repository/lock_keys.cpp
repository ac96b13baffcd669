/*
 * Works out which locks an operation on a path takes, and the folder name of each. Both git
 * queries and the standalone key start from nearest_existing_ancestor, so a path that does not
 * exist yet maps to the same keys as its existing folder. repository_lock_keys asks git for the
 * work-tree top and common git folder, and falls back to the standalone key when git says the path
 * is in no work tree.
 */
#include "git_repository/lock_keys.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace qm::git_repository {
namespace fs = std::filesystem;
namespace {

// The path itself or its nearest ancestor that exists (links followed), and
// the components below it that do not exist yet.
Result<std::pair<fs::path, fs::path>> nearest_existing_ancestor(const fs::path& path) {
  if (path.empty() || has_nul(path.native())) return fail("INVALID_PATH");
  fs::path current = path;
  std::vector<fs::path> missing;
  while (true) {
    struct stat st {};
    // stat follows links, so a link to an existing target counts as existing.
    if (::stat(current.c_str(), &st) == 0) break;
    // A relative path whose first component is missing ends here too: for "a/b" with no "a", "a"
    // has no parent path.
    if (!current.has_parent_path() || current.parent_path() == current)
      return fail("INVALID_PATH");
    fs::path name = current.filename();
    // A trailing separator gives an empty file name, which adds nothing to the rest.
    if (!name.empty()) missing.push_back(name);
    current = current.parent_path();
  }
  fs::path rest;
  // Names were collected bottom-up: for /home/u/new/sub with only /home/u existing, missing is
  // [sub, new] and the rest is new/sub.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) rest /= *it;
  return std::pair{current, rest};
}

}  // namespace

Result<std::optional<fs::path>> git_rev_parse_path(const fs::path& path, std::string_view flag) {
  auto found = nearest_existing_ancestor(path);
  if (!found) return fail(found.error());
  // A path below a plain file: git is asked from the file's folder, so the
  // caller's own step meets the real error rather than a git that cannot start.
  std::error_code dir_ec;
  const fs::path folder = fs::is_directory(found->first, dir_ec) ? found->first : found->first.parent_path();

  process::Options options;
  options.argv = {"git", "rev-parse", std::string(flag)};
  options.cwd = folder;
  options.env_set = {{"LC_ALL", "C"}, {"LANG", "C"}};
  auto ran = process::run(options);
  if (!ran) return fail("GIT_NOT_FOUND: " + ran.error());
  // A non-zero exit means git found no work tree here; that is an empty answer, not an error.
  if (ran->exit_code != 0) return std::optional<fs::path>{};

  fs::path answer(text::trim(text::from_utf8_lossy(ran->stdout_data)));
  // git may answer relative to the folder it ran in, for instance for --git-common-dir.
  if (answer.is_relative()) answer = folder / answer;
  std::error_code ec;
  fs::path canonical = fs::canonical(answer, ec);
  if (ec) return fail(os_error_text(ec));
  return std::optional<fs::path>(canonical);
}

Result<fs::path> standalone_lock_key(const fs::path& path) {
  auto found = nearest_existing_ancestor(path);
  if (!found) return fail(found.error());
  std::error_code ec;
  fs::path canonical = fs::canonical(found->first, ec);
  if (ec) return fail(os_error_text(ec));
  if (found->second.empty()) return canonical;
  return canonical / found->second;
}

Result<std::vector<fs::path>> repository_lock_keys(const fs::path& path) {
  auto top = git_rev_parse_path(path, "--show-toplevel");
  if (!top) return fail(top.error());
  if (!*top) {
    auto key = standalone_lock_key(path);
    if (!key) return fail(key.error());
    return std::vector<fs::path>{*key};
  }
  std::vector<fs::path> keys{**top};
  auto common = git_rev_parse_path(path, "--git-common-dir");
  if (!common) return fail(common.error());
  if (*common) keys.push_back(**common);
  // hold_lock_keys takes the locks in this order, so sorting gives every caller one order; unique
  // drops a top that equals the common folder.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

std::string lock_key_hash(const fs::path& key) {
  std::string text = text::from_utf8_lossy(key.native());
  std::replace(text.begin(), text.end(), '\\', '/');
  // Lower-casing after the slash swap makes keys that differ only in letter case or separator
  // share one lock folder.
  text = text::to_lower_js(text);
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  // Zero-padded, so the name always has 16 digits.
  return fmt::format("{:016x}", hash);
}

}  // namespace qm::git_repository
