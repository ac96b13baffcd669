/*
 * Decides whether a path from the page may be handed to the default application, and returns it
 * unchanged when it may. Any program choice is refused first. The path must be absolute and made
 * of plain segments, and it is walked one segment at a time with lstat so that no symbolic link on
 * the way is followed. Finally, some "assets" or "documents" folder above the file must have a
 * parent holding a regular project.json. segments_of feeds both the syntax check and the walk, and
 * is_regular_file serves the project test.
 */
#include "app/open_path.hpp"

#include <sys/stat.h>

#include <vector>

namespace qm::app {

namespace {

// Splitting starts after the leading slash and runs while start <= size, so "/a//b/" yields "a",
// "", "b", "". The empty segments are then rejected by the caller, and "/" gives a single empty
// segment.
std::vector<std::string> segments_of(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<std::string> checked_open_path(std::string_view path, bool with_program) {
  const std::string shown(path);
  if (with_program) return fail("Not allowed to open path " + shown + " with another program");
  if (path.find('\0') != std::string_view::npos || path.empty() || path.front() != '/') {
    return fail("Not allowed to open path " + shown + ": not an absolute path");
  }
  std::vector<std::string> parts = segments_of(path);
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == "..") {
      return fail("Not allowed to open path " + shown + ": not a plain path");
    }
  }
  // Every folder on the way and the file itself, checked without following links.
  std::string walked;
  // parts.size() means that no project tree has been found yet.
  std::size_t tree_at = parts.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    walked += '/';
    walked += parts[i];
    struct stat st {};
    if (::lstat(walked.c_str(), &st) != 0) return fail("Not allowed to open path " + shown + ": not found");
    if (S_ISLNK(st.st_mode)) return fail("Not allowed to open path " + shown + ": a symbolic link is on the way");
    bool last = i + 1 == parts.size();
    if (!last && !S_ISDIR(st.st_mode)) return fail("Not allowed to open path " + shown + ": not found");
    if (last && !S_ISREG(st.st_mode)) return fail("Not allowed to open path " + shown + ": not a file");
  }
  // The nearest "assets" or "documents" folder whose parent is a project folder.
  for (std::size_t i = parts.size() - 1; i-- > 0;) {
    if (parts[i] != "assets" && parts[i] != "documents") continue;
    std::string project;
    for (std::size_t j = 0; j < i; ++j) (project += '/') += parts[j];
    // lstat is used here as well, so a project.json that is a symbolic link does not qualify.
    if (is_regular_file(project + "/project.json")) {
      tree_at = i;
      break;
    }
  }
  if (tree_at == parts.size()) {
    return fail("Not allowed to open path " + shown + ": not a file of a project's assets or documents");
  }
  return shown;
}

}  // namespace qm::app
