/*
 * Puts the sample project in the data folder by copying the installed one from the resource folder
 * the first time it is asked for. ensure_demo_project finds the two folders and hands over to
 * ensure_demo_project_in. A regular project.json in the target counts as proof that a copy
 * finished; without one, copy_directory_tree copies the tree and holds project.json back as its
 * last entry. Plain files are replaced in place, and the last entry is written through a temporary
 * sibling and a rename, so an interrupted copy leaves no manifest and the whole copy runs again on
 * the next call.
 */
#include "project_files/demo_project.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/app_dirs.hpp"
#include "core/error.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace qm::project_files {
namespace {

constexpr const char* kDemoFolder = "demo-projects";
constexpr const char* kDemoName = "QuillmarkDemo";
constexpr const char* kManifest = "project.json";

// True only for an existing regular file; a missing path, a folder or any stat failure gives
// false, which callers read as no finished project at that place.
bool is_plain_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status copy_plain_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // overwrite_existing lets a rerun after an interrupted copy replace the partial files instead of
  // failing on them.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(os_error_text(ec));
  return ok();
}

// Copies to a sibling first and renames, so the name appears only complete.
Status copy_file_atomically(const fs::path& from, const fs::path& to) {
  // For example, to = .../project.json gives part = .../project.json.qm-part, in the same folder
  // as the final name, so the rename below moves it within that folder.
  fs::path part = to;
  part += ".qm-part";
  if (auto copied = copy_plain_file(from, part); !copied) return copied;
  // The sync is best effort: open and fsync failures are ignored, and only the copy and the rename
  // decide the result. It flushes the bytes before the final name becomes visible.
  int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  if (::rename(part.c_str(), to.c_str()) != 0) {
    // errno is captured before unlink can change it, so the reported text is the rename's error.
    std::string error = last_os_error();
    ::unlink(part.c_str());
    return fail(error);
  }
  return ok();
}

}  // namespace

Status copy_directory_tree(const fs::path& source, const fs::path& target,
                           const std::string& last) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail(os_error_text(ec));

  DIR* dir = ::opendir(source.c_str());
  if (dir == nullptr) return fail(last_os_error());
  // All names are collected and the handle is closed before anything is copied, so no directory
  // handle stays open while subfolders are copied.
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, so errno is cleared first and read after
  // the loop to tell the two apart.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  int read_error = errno;
  ::closedir(dir);
  if (read_error != 0) return fail(os_error_text(read_error));

  bool has_last = false;
  for (const std::string& name : names) {
    // An empty `last` matches nothing, and then every entry is copied in readdir order.
    if (!last.empty() && name == last) {
      has_last = true;
      continue;
    }
    fs::path from = source / name;
    fs::path to = target / name;
    struct stat st {};
    // lstat rather than stat, so a link is seen as a link and skipped instead of followed.
    if (::lstat(from.c_str(), &st) != 0) return fail(last_os_error());
    if (S_ISDIR(st.st_mode)) {
      // Nested levels get no `last`: only a top-level entry is ever held back.
      if (auto copied = copy_directory_tree(from, to); !copied) return copied;
    } else if (S_ISREG(st.st_mode)) {
      if (auto copied = copy_plain_file(from, to); !copied) return copied;
    }
    // Links, FIFOs, sockets and devices are not part of a project.
  }
  if (has_last) {
    fs::path from = source / last;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return fail(last_os_error());
    // Only a regular file gets the deferred atomic copy; a folder or link with that name is left
    // uncopied and the call still succeeds.
    if (S_ISREG(st.st_mode)) return copy_file_atomically(from, target / last);
  }
  return ok();
}

Result<std::string> ensure_demo_project_in(const fs::path& data_dir, const fs::path& resource_dir) {
  fs::path target = data_dir / kDemoFolder / kDemoName;
  // project.json is written last, so its presence means an earlier copy finished, and the folder
  // is returned without copying again.
  if (is_plain_file(target / kManifest)) return text::from_utf8_lossy(target.string());
  fs::path source = resource_dir / kDemoFolder / kDemoName;
  if (!is_plain_file(source / kManifest)) {
    return fail(fmt::format("DEMO_PROJECT_MISSING: {}", source.string()));
  }
  if (auto copied = copy_directory_tree(source, target, kManifest); !copied) {
    return std::unexpected(copied.error());
  }
  return text::from_utf8_lossy(target.string());
}

// The data folder is found and checked first, so an existing copy is returned without looking up
// the resource folder; a throw from either lookup becomes the error text.
Result<std::string> ensure_demo_project() {
  fs::path data_dir, resource_dir;
  try {
    data_dir = app_dirs::data_dir();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  fs::path target = data_dir / kDemoFolder / kDemoName;
  if (is_plain_file(target / kManifest)) return text::from_utf8_lossy(target.string());
  try {
    resource_dir = app_dirs::resource_dir();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return ensure_demo_project_in(data_dir, resource_dir);
}

}  // namespace qm::project_files
