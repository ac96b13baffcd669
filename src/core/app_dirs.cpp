/*
 * Finds the user's home, the data and log folders, and the resource folder. Each comes from an
 * environment override when that is set and not empty, or from fallbacks otherwise. Resources are
 * searched beside the executable, then upward through the build tree.
 */
#include "core/app_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace qm::app_dirs {

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset.
const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

fs::path executable_dir() {
  std::error_code ec;
  // If /proc/self/exe cannot be read, the working folder stands in for the executable's folder.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

}  // namespace

fs::path home_dir() {
  if (const char* home = non_empty_env("HOME")) return home;
  // Without HOME, the password entry of the real user is used, and "/" when there is none.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

fs::path data_dir() {
  if (const char* dir = non_empty_env("QUILLMARK_DATA_DIR")) return dir;
  fs::path base;
  // A relative XDG_DATA_HOME is ignored, like an unset one.
  if (const char* xdg = non_empty_env("XDG_DATA_HOME"); xdg != nullptr && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    base = home_dir() / ".local" / "share";
  }
  return base / "app.quillmark.desktop";
}

fs::path log_dir() { return data_dir() / "logs"; }

fs::path resource_dir() {
  if (const char* dir = non_empty_env("QUILLMARK_RESOURCE_DIR")) return dir;
  const fs::path exe_dir = executable_dir();
  // Installed: <prefix>/bin/quillmark → <prefix>/share/quillmark.
  const fs::path installed = exe_dir.parent_path() / "share" / "quillmark";
  std::error_code ec;
  if (fs::is_directory(installed, ec)) return installed;
  // In the build tree: the resources are gathered under <build>/share/quillmark;
  // fall back to the source tree the build came from.
  for (fs::path dir = exe_dir; !dir.empty(); dir = dir.parent_path()) {
    const fs::path candidate = dir / "share" / "quillmark";
    if (fs::is_directory(candidate, ec)) return candidate;
    // The walk stops at the build root, marked by CMakeCache.txt, or at the file-system root,
    // whose parent is itself.
    if (fs::exists(dir / "CMakeCache.txt", ec)) break;
    if (dir == dir.parent_path()) break;
  }
#ifdef QM_SOURCE_ROOT_DIR
  return QM_SOURCE_ROOT_DIR;
#else
  return exe_dir;
#endif
}

}  // namespace qm::app_dirs
