#include "git_repository/lock_folders.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "git_repository/lock_keys.hpp"

namespace qm::git_repository {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLocksFolderName = "quillmark-repository-locks";
constexpr const char* kOwnerFile = "owner";
// Fixed file under the locks folder: whoever clears a stale lock folder holds
// an exclusive flock on it while judging and removing, so two processes can
// never both clear (and then both claim) one folder.
constexpr const char* kStaleClearingGuard = "stale-clearing.guard";

enum class Verdict { Held, Stale, Gone };

// An unsigned 32-bit decimal number with at most one leading "+"; nothing for
// an empty text, a lone sign, any other character or a value above 4294967295.
std::optional<long long> parse_owner_pid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 0xFFFFFFFFll) return std::nullopt;
  }
  return value;
}

// Judges an existing lock folder: held by a live owner (or too young to
// judge), stale, or gone meanwhile. Errors are returned as text.
Result<Verdict> judge_lock_folder(const fs::path& folder) {
  const fs::path owner = folder / kOwnerFile;
  int fd = ::open(owner.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    auto read = file_io::read_all(fd);
    ::close(fd);
    if (!read) return fail(read.error());
    const std::string& content = *read;
    if (!text::is_valid_utf8(content)) return fail("stream did not contain valid UTF-8");
    if (auto pid = parse_owner_pid(text::trim(content))) {
      auto alive = process::process_alive(*pid);
      if (!alive) return fail(alive.error());
      return *alive ? Verdict::Held : Verdict::Stale;
    }
    // Not a process id: judged by age like a folder without an owner.
  } else if (errno != ENOENT) {
    return fail(last_os_error());
  }

  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno == ENOENT ? Verdict::Gone : Verdict::Held;
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  const auto now = std::chrono::system_clock::now();
  if (modified > now || now - modified < std::chrono::seconds(1)) return Verdict::Held;
  return Verdict::Stale;
}

// Removes a stale lock folder. Holds the clearing guard while it judges the
// folder again and removes it, so a folder that another process has cleared,
// created again and claimed in the meantime is left alone.
Result<Verdict> clear_stale_folder(const fs::path& root, const fs::path& folder) {
  const fs::path guard = root / kStaleClearingGuard;
  int fd = ::open(guard.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(last_os_error());
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      std::string message = last_os_error();
      ::close(fd);
      return fail(message);
    }
  }
  struct Unlock {
    int fd;
    ~Unlock() {
      ::flock(fd, LOCK_UN);
      ::close(fd);
    }
  } unlock{fd};

  auto verdict = judge_lock_folder(folder);
  if (!verdict || *verdict != Verdict::Stale) return verdict;

  if (::unlink((folder / kOwnerFile).c_str()) != 0 && errno != ENOENT)
    return fail(last_os_error());
  if (::rmdir(folder.c_str()) == 0 || errno == ENOENT) return Verdict::Gone;
  if (errno == ENOTEMPTY || errno == EEXIST) return Verdict::Held;
  return fail(last_os_error());
}

Status write_owner(const fs::path& folder) {
  const fs::path owner = folder / kOwnerFile;
  int fd = ::open(owner.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_os_error());
  if (auto wrote = file_io::write_all(fd, std::to_string(::getpid())); !wrote) {
    ::close(fd);
    return fail(wrote.error());
  }
  if (::close(fd) != 0) return fail(last_os_error());
  return ok();
}

}  // namespace

fs::path repository_locks_root() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return fs::path(runtime) / kLocksFolderName;
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / fmt::format("{}-{}", kLocksFolderName, ::geteuid());
}

Status prepare_repository_locks_root(const fs::path& root) {
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    if (errno != ENOENT) return fail(last_os_error());
    std::error_code ec;
    fs::create_directories(root.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error());
  }
  // Whatever is there now, made by us a moment ago or by anyone before.
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return fail(last_os_error());
  auto unsafe = [&](std::string_view why) {
    return fail(fmt::format("LOCKS_FOLDER_UNSAFE: {}: {}", root.string(), why));
  };
  if (S_ISLNK(st.st_mode)) return unsafe("it is a link");
  if (!S_ISDIR(st.st_mode)) return unsafe("it is not a folder");
  if (st.st_uid != ::geteuid()) return unsafe(fmt::format("it belongs to user {}", st.st_uid));
  return ok();
}

fs::path lock_folder_for_key(const fs::path& key) {
  return repository_locks_root() / (lock_key_hash(key) + ".lock");
}

void RepositoryLockGuard::release() {
  if (held_) {
    held_ = false;
    release_repository_lock(folder_);
  }
}

void release_repository_lock(const fs::path& folder) {
  ::unlink((folder / kOwnerFile).c_str());
  ::rmdir(folder.c_str());
}

Result<RepositoryLockGuard> acquire_repository_lock(const fs::path& key, LockDeadline deadline) {
  const fs::path root = repository_locks_root();
  const fs::path folder = root / (lock_key_hash(key) + ".lock");
  while (true) {
    if (auto prepared = prepare_repository_locks_root(root); !prepared) return fail(prepared.error());

    if (::mkdir(folder.c_str(), 0755) == 0) {
      // Created: the lock is ours from this moment; the owner file follows.
      if (auto wrote = write_owner(folder); !wrote) {
        release_repository_lock(folder);
        return fail(wrote.error());
      }
      return RepositoryLockGuard(folder);
    }
    if (errno != EEXIST) return fail(last_os_error());

    auto verdict = judge_lock_folder(folder);
    if (!verdict) return fail(verdict.error());
    if (*verdict == Verdict::Stale) {
      verdict = clear_stale_folder(root, folder);
      if (!verdict) return fail(verdict.error());
    }
    if (*verdict == Verdict::Gone) continue;  // claim it anew at once

    if (std::chrono::steady_clock::now() >= deadline) return fail("REPOSITORY_BUSY");
    std::this_thread::sleep_for(kLockPoll);
  }
}

}  // namespace qm::git_repository
