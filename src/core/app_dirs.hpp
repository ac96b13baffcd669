#pragma once
// Where the application keeps its things. XDG on Linux; QUILLMARK_RESOURCE_DIR
// and QUILLMARK_DATA_DIR override resources and data (tests use them).
#include <filesystem>

namespace qm::app_dirs {

std::filesystem::path data_dir();      // ${XDG_DATA_HOME:-~/.local/share}/app.quillmark.desktop
std::filesystem::path log_dir();       // <data>/logs
std::filesystem::path resource_dir();  // beside the executable (share/quillmark) or the build tree
std::filesystem::path home_dir();

}  // namespace qm::app_dirs
