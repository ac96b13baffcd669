// The page's read-only view of the disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/args.hpp"
#include "app/plugins/plugin.hpp"
#include "core/error.hpp"
#include "core/file_io.hpp"

namespace qm::app::plugins {

namespace {

namespace stdfs = std::filesystem;

// Milliseconds since the epoch; the nanoseconds are cut to whole milliseconds before adding, so 2
// s and 1,999,999 ns give 2001.0.
double millis(const struct timespec& t) {
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec / 1000000);
}

// readonly is true only when no write bit is set for owner, group or others, so mode 0444 gives
// true and 0644 false. isSymlink can be true only for an lstat result, since stat follows the
// link.
json stat_record(const struct stat& st) {
  return json{{"isFile", S_ISREG(st.st_mode)},
              {"isDirectory", S_ISDIR(st.st_mode)},
              {"isSymlink", S_ISLNK(st.st_mode)},
              {"size", static_cast<std::uint64_t>(st.st_size)},
              {"mtime", millis(st.st_mtim)},
              {"atime", millis(st.st_atim)},
              {"mode", st.st_mode},
              {"readonly", (st.st_mode & 0222) == 0}};
}

Result<std::string> read_whole(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of any program started later by exec.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("failed to open file at path: " + path + " with error: " + last_os_error());
  auto data = file_io::read_all(fd);
  ::close(fd);
  // The descriptor is already closed here, so a failed read releases it too.
  if (!data) return fail("failed to read file at path: " + path + " with error: " + data.error());
  return data;
}

class FsPlugin final : public Plugin {
 public:
  explicit FsPlugin(ScopeFolders folders) : folders_(std::move(folders)) {}
  std::string_view name() const override { return "fs"; }
  bool runs_on_command_thread() const override { return true; }

  bool handle(std::string_view command, Request& request) override {
    Call call(request, command);
    if (command == "exists") {
      with_path(call, [&](const std::string& path) {
        struct stat st {};
        // stat follows symbolic links, so a link whose target is missing answers false below.
        if (::stat(path.c_str(), &st) == 0) return call.reply(json(true));
        // Only a missing entry or a non-folder inside the path means false; any other error, such
        // as denied search permission, fails the call.
        if (errno == ENOENT || errno == ENOTDIR) return call.reply(json(false));
        call.fail_with(last_os_error());
      });
    } else if (command == "read_file") {
      with_path(call, [&](const std::string& path) {
        auto data = read_whole(path);
        if (!data) return call.fail_with(data.error());
        // The bytes go out as a JSON array of numbers from 0 to 255, one per byte; reserving first
        // avoids regrowing the array.
        json bytes = json::array();
        bytes.get_ref<json::array_t&>().reserve(data->size());
        for (unsigned char c : *data) bytes.push_back(c);
        call.reply(bytes);
      });
    } else if (command == "read_text_file") {
      with_path(call, [&](const std::string& path) {
        auto data = read_whole(path);
        if (!data) return call.fail_with(data.error());
        call.reply(json(std::move(*data)));  // invalid UTF-8 becomes U+FFFD in the reply
      });
    } else if (command == "read_dir") {
      with_path(call, [&](const std::string& path) {
        std::error_code ec;
        // The error_code forms report failures in ec instead of throwing; the listing leaves out
        // "." and ".." and has no set order.
        stdfs::directory_iterator it(path, ec);
        if (ec) return call.fail_with("failed to read directory at path: " + path + " with error: " + os_error_text(ec));
        json entries = json::array();
        for (; it != stdfs::directory_iterator(); it.increment(ec)) {
          const auto& e = *it;
          // Each entry gets its own error codes: a type check that fails gives false for that flag
          // without failing the listing.
          std::error_code e1, e2, e3;
          entries.push_back({{"name", e.path().filename().string()},
                             {"isDirectory", e.is_directory(e1)},
                             {"isFile", e.is_regular_file(e2)},
                             {"isSymlink", e.is_symlink(e3)}});
        }
        // An error recorded while advancing fails the whole call, so no partial listing is sent.
        if (ec) return call.fail_with("failed to read directory at path: " + path + " with error: " + os_error_text(ec));
        call.reply(entries);
      });
    } else if (command == "stat" || command == "lstat") {
      // stat describes the target of a link, lstat the link itself.
      bool follow = command == "stat";
      with_path(call, [&](const std::string& path) {
        struct stat st {};
        int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
        if (rc != 0) return call.fail_with("failed to get metadata of path: " + path + " with error: " + last_os_error());
        call.reply(stat_record(st));
      });
    } else {
      return false;
    }
    return true;
  }

 private:
  // Runs fn only with a path argument that has no NUL byte and lies in the scope of folders_. A
  // NUL is refused because c_str() would end the text there, so the checked text and the opened
  // path could differ.
  template <class Fn>
  void with_path(Call& call, Fn&& fn) {
    auto path = call.arg<std::string>("path");
    if (!path) return call.fail_with(std::move(path.error()));
    if (has_nul(*path) || !path_in_scope(*path, fs_scope_patterns(), folders_)) {
      return call.fail_with("forbidden path: " + *path);
    }
    fn(*path);
  }

  ScopeFolders folders_;
};

}  // namespace

std::shared_ptr<Plugin> make_fs_plugin(ScopeFolders folders) {
  return std::make_shared<FsPlugin>(std::move(folders));
}

}  // namespace qm::app::plugins
