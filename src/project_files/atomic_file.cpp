/*
 * Replaces whole files by writing a temporary file, flushing it and renaming it over the target.
 * TempDir holds an open descriptor on the project's ".quillmark" folder and renames its
 * temporaries to any target path, writing in place when the target is on another file system.
 * NoLinkFolder walks down to a folder one component at a time without following links and renames
 * temporaries within that folder. Both use the shared temporary-name prefix, which lets
 * TempDir::open delete files that crashed writes left behind.
 */
#include "project_files/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "project_files/path_guards.hpp"

namespace fs = std::filesystem;

namespace qm::project_files {
namespace {

std::string invalid_temp_dir() {
  return fmt::format("INVALID_PROJECT_FILE_PATH: {}", kLocalDataDir);
}

// The name joins the prefix, the process id, a process-wide counter and 64 random bits. The
// callers' O_EXCL still fails if a name ever collides.
std::string temp_name() {
  static std::atomic<unsigned long long> counter{0};
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format("{}{}-{}-{:016x}.tmp", kTempPrefix, ::getpid(), counter.fetch_add(1),
                     rng());
}

// Removes what a crashed write left behind in the folder.
void remove_leftovers(int dir_fd) {
  // fdopendir takes ownership of the descriptor it is given, so it gets a duplicate and dir_fd
  // stays open for the caller.
  int copy = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return;
  }
  // Names are collected first and unlinked only after the listing is closed, so removing entries
  // does not disturb the directory stream. unlinkat with flags 0 removes only non-folders, and its
  // failures are ignored.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, kTempPrefix, std::strlen(kTempPrefix)) == 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  for (const auto& name : names) ::unlinkat(dir_fd, name.c_str(), 0);
}

}  // namespace

Result<TempDir> TempDir::open(const fs::path& root) {
  auto resolved = resolve_project_path(root, kLocalDataDir);
  if (!resolved) return fail(invalid_temp_dir());
  TempDir dir;
  dir.path_ = *resolved;
  struct stat st {};
  // lstat does not follow links, so a link named ".quillmark" counts as a non-folder and is
  // refused.
  if (::lstat(dir.path_.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(last_os_error());
    // EEXIST here means the folder appeared between the lstat and the mkdir. It is then opened
    // without setting created_, so this batch never removes it.
    if (::mkdir(dir.path_.c_str(), 0777) == 0) {
      dir.created_ = true;
    } else if (errno != EEXIST) {
      return fail(last_os_error());
    }
  } else if (!S_ISDIR(st.st_mode)) {
    return fail(invalid_temp_dir());
  }
  // O_NOFOLLOW refuses a link that replaced the folder after the lstat. ELOOP or ENOTDIR then
  // gives the same invalid-path error.
  dir.fd_ = ::open(dir.path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir.fd_ < 0) {
    int err = errno;
    if (err == ELOOP || err == ENOTDIR) return fail(invalid_temp_dir());
    return fail(os_error_text(err));
  }
  remove_leftovers(dir.fd_);
  return dir;
}

TempDir::TempDir(TempDir&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      created_(std::exchange(other.created_, false)) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // Closes this object's handle and removes a folder it created before taking over the other
    // object's state.
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    created_ = std::exchange(other.created_, false);
  }
  return *this;
}

TempDir::~TempDir() { release(); }

void TempDir::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (created_) ::rmdir(path_.c_str());  // only when still empty
  created_ = false;
}

Status TempDir::replace_file(const fs::path& target, std::string_view bytes) const {
  std::string name = temp_name();
  int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
  if (fd < 0) return fail(last_os_error());
  auto discard = [&](std::string error) -> Status {
    ::unlinkat(fd_, name.c_str(), 0);
    return fail(std::move(error));
  };
  struct stat st {};
  // Only an existing regular file passes its permission bits on. A link or a missing target leaves
  // the new file at 0666 minus the umask.
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    ::fchmod(fd, st.st_mode & 07777);
  }
  Status written = file_io::write_all(fd, bytes);
  // The data is flushed before the rename, so the name never points at unflushed bytes. A close
  // error is kept only when nothing failed before it.
  if (written && ::fdatasync(fd) != 0) written = fail(last_os_error());
  if (::close(fd) != 0 && written) written = fail(last_os_error());
  if (!written) return discard(written.error());
  if (::renameat(fd_, name.c_str(), AT_FDCWD, target.c_str()) != 0) {
    int err = errno;
    if (err == EXDEV) {
      // The target lies on another file system (a mount inside the project):
      // no rename can reach it, so it is written in place.
      ::unlinkat(fd_, name.c_str(), 0);
      return write_file_in_place(target, bytes);
    }
    return discard(os_error_text(err));
  }
  return ok();
}

Result<NoLinkFolder> NoLinkFolder::open(const fs::path& base, const std::vector<std::string>& components,
                                        bool create) {
  NoLinkFolder folder;
  folder.path_ = base;
  // The base is opened as given, following links. Only the components after it are checked.
  folder.fd_ = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.fd_ < 0) return fail(last_os_error());
  for (const std::string& name : components) {
    // Each component must be one plain name. Empty, ".", "..", a slash or a NUL is refused before
    // any system call.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || has_nul(name))
      return fail("NOT_A_FOLDER: " + (folder.path_ / name).string());
    folder.path_ /= name;
    // EEXIST is tolerated, so an entry of any kind that already exists falls through to openat,
    // which decides.
    if (create && ::mkdirat(folder.fd_, name.c_str(), 0777) != 0 && errno != EEXIST) return fail(last_os_error());
    int next = ::openat(folder.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int err = errno;
      struct stat st {};
      // fstatat without following links tells a link or a non-folder apart. If it fails too, the
      // openat error is reported.
      if (::fstatat(folder.fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return fail("PATH_IS_LINK: " + folder.path_.string());
        if (!S_ISDIR(st.st_mode)) return fail("NOT_A_FOLDER: " + folder.path_.string());
      }
      return fail(os_error_text(err));
    }
    ::close(folder.fd_);
    folder.fd_ = next;
  }
  return folder;
}

NoLinkFolder::NoLinkFolder(NoLinkFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

NoLinkFolder& NoLinkFolder::operator=(NoLinkFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

NoLinkFolder::~NoLinkFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Status NoLinkFolder::replace_file(const std::string& name, std::string_view bytes) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || has_nul(name))
    return fail("NOT_A_FOLDER: " + (path_ / name).string());
  struct stat st {};
  mode_t keep_mode = 0;
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return fail("PATH_IS_LINK: " + (path_ / name).string());
    // A missing name or a non-regular entry leaves keep_mode at 0, so the new file keeps the
    // creation default.
    if (S_ISREG(st.st_mode)) keep_mode = st.st_mode & 07777;
  }
  const std::string temp = temp_name();
  int fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_os_error());
  if (keep_mode != 0) ::fchmod(fd, keep_mode);
  Status written = file_io::write_all(fd, bytes);
  if (written && ::fdatasync(fd) != 0) written = fail(last_os_error());
  if (::close(fd) != 0 && written) written = fail(last_os_error());
  // Both names are in the same folder, so the rename never crosses file systems. Any failure,
  // including this rename, removes the temporary.
  if (written && ::renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0) written = fail(last_os_error());
  if (!written) ::unlinkat(fd_, temp.c_str(), 0);
  return written;
}

std::optional<fs::path> first_link_below(const fs::path& base, const fs::path& relative) {
  fs::path current = base;
  // Parts are appended and lstat-ed in turn. For "a/b/c" where b is a link, the result is
  // base/a/b. The root part of an absolute relative is skipped, so the walk still starts at base.
  for (const auto& part : relative) {
    if (part.empty() || part == "/") continue;
    current /= part;
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return current;
  }
  return std::nullopt;
}

Status write_file_in_place(const fs::path& target, std::string_view bytes) {
  // O_TRUNC empties an existing target before the write. A new file gets 0666 minus the umask.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_os_error());
  Status written = file_io::write_all(fd, bytes);
  if (::close(fd) != 0 && written) written = fail(last_os_error());
  return written;
}

}  // namespace qm::project_files
