/*
 * Builds the user's folder set from the home folder, the XDG variables, TMPDIR and the app_dirs
 * locations, without asking the desktop for anything. scope() then passes five of these folders on
 * as a ScopeFolders value.
 */
#include <cstdlib>

#include "app/plugins/plugin.hpp"
#include "core/app_dirs.hpp"

namespace qm::app::plugins {

namespace {

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback below the home folder.
std::string base_folder(const char* variable, const std::string& home, const char* fallback) {
  const char* value = std::getenv(variable);
  // A relative or unset variable is ignored. Example: with XDG_DATA_HOME unset and home "/home/u",
  // the result is "/home/u/.local/share"; with no home, it is empty.
  if (value != nullptr && value[0] == '/') return value;
  return home.empty() ? std::string() : home + fallback;
}

}  // namespace

// Aggregate initialization follows the field order of ScopeFolders, so the five values must stay
// in that order.
ScopeFolders UserFolders::scope() const { return ScopeFolders{home, document, desktop, download, app_data}; }

UserFolders UserFolders::without_desktop() {
  UserFolders f;
  f.home = app_dirs::home_dir().string();
  // Without a home folder, document, desktop and download stay empty.
  if (!f.home.empty()) {
    f.document = f.home + "/Documents";
    f.desktop = f.home + "/Desktop";
    f.download = f.home + "/Downloads";
  }
  f.data = base_folder("XDG_DATA_HOME", f.home, "/.local/share");
  f.config = base_folder("XDG_CONFIG_HOME", f.home, "/.config");
  f.cache = base_folder("XDG_CACHE_HOME", f.home, "/.cache");
  const char* tmp = std::getenv("TMPDIR");
  f.temp = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  f.resource = app_dirs::resource_dir().string();
  f.app_data = app_dirs::data_dir().string();
  f.app_log = app_dirs::log_dir().string();
  // app_cache stays empty when no cache folder could be derived.
  if (!f.cache.empty()) f.app_cache = f.cache + "/" + std::string(kIdentifier);
  return f;
}

}  // namespace qm::app::plugins
