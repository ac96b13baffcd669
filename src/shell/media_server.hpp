#pragma once
// Audio and video for the page. The web view's media player fetches only
// http(s), blob and data addresses itself, so local media files are served
// on a loopback port under a per-launch secret path, with byte ranges for
// seeking. Only files inside the asset scope are served; nothing else on the
// machine can guess the path.
#include <string>

#include "app/app_config.hpp"

namespace qm::shell {

// Starts the server once, serving the asset scope with these folders;
// returns the prefix "http://127.0.0.1:PORT/TOKEN/" (empty when it cannot
// start).
std::string start_media_server(const app::ScopeFolders& scope);

}  // namespace qm::shell
