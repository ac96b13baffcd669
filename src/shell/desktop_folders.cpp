// The user's folders as the desktop session names them: the localised
// Documents, Desktop and the like come from the session's user folders.
#include "shell/shell_internal.hpp"

namespace qm::shell {

const app::plugins::UserFolders& desktop_folders() {
  static const app::plugins::UserFolders folders = [] {
    app::plugins::UserFolders f = app::plugins::UserFolders::without_desktop();
    auto special = [](GUserDirectory d) {
      const char* p = g_get_user_special_dir(d);
      return p ? std::string(p) : std::string();
    };
    f.document = special(G_USER_DIRECTORY_DOCUMENTS);
    f.desktop = special(G_USER_DIRECTORY_DESKTOP);
    f.download = special(G_USER_DIRECTORY_DOWNLOAD);
    f.picture = special(G_USER_DIRECTORY_PICTURES);
    f.audio = special(G_USER_DIRECTORY_MUSIC);
    f.video = special(G_USER_DIRECTORY_VIDEOS);
    f.public_share = special(G_USER_DIRECTORY_PUBLIC_SHARE);
    f.templates = special(G_USER_DIRECTORY_TEMPLATES);
    f.data = g_get_user_data_dir();
    f.config = g_get_user_config_dir();
    f.cache = g_get_user_cache_dir();
    f.temp = g_get_tmp_dir();
    f.app_cache = f.cache + "/" + std::string(app::kIdentifier);
    return f;
  }();
  return folders;
}

}  // namespace qm::shell
