/*
 * Answers whether a merge is under way in the repository holding a path. It checks three names,
 * without following links, first in the common git folder and then in each folder under its
 * worktrees folder, which holds the git folder of each linked worktree. Any failure to look, other
 * than the entry being absent, is passed back as an error and never read as no merge.
 */
#include "git_repository/merge_probe.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "core/error.hpp"
#include "git_repository/lock_keys.hpp"

namespace qm::git_repository {
namespace fs = std::filesystem;

Result<bool> find_merge_state_entry(const fs::path& git_dir) {
  for (const char* name : {"MERGE_HEAD", kMergeStateFile, kMergeOutputJournalFile}) {
    struct stat st {};
    // The entry itself counts, whatever it is: a dangling link too.
    if (::lstat((git_dir / name).c_str(), &st) == 0) return true;
    // Below a plain file (a stray entry of `worktrees`) nothing can exist.
    if (errno != ENOENT && errno != ENOTDIR) return fail(last_os_error());
  }
  return false;
}

Result<bool> merge_in_progress(const fs::path& path) {
  auto common = git_rev_parse_path(path, "--git-common-dir");
  if (!common) return fail(common.error());
  // No common git folder means the path lies outside any repository, which is a plain false, not
  // an error.
  if (!*common) return false;
  auto found = find_merge_state_entry(**common);
  if (!found) return fail(found.error());
  if (*found) return true;

  const fs::path worktrees = **common / "worktrees";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(worktrees.c_str()), ::closedir);
  if (!dir) {
    if (errno == ENOENT) return false;
    return fail(last_os_error());
  }
  while (true) {
    // readdir returns null both at the end and on a failure; clearing errno first is the only way
    // to tell the two apart.
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return fail(last_os_error());
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto in_worktree = find_merge_state_entry(worktrees / name);
    if (!in_worktree) return fail(in_worktree.error());
    if (*in_worktree) return true;
  }
  return false;
}

}  // namespace qm::git_repository
