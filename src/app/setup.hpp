#pragma once
// The setup step of start-up: installs logging at level Info, to standard
// output and to "Quillmark.log" in the application's log folder.
#include <filesystem>

#include "app/dispatch.hpp"
#include "core/result.hpp"

namespace qm::app {

inline constexpr const char* kLogFileName = "Quillmark.log";

std::filesystem::path log_file_path(const AppHandle& app);

// Fails (with the reason) when the log folder cannot be created or the log
// file cannot be opened.
Status setup_app(const AppHandle& app);

}  // namespace qm::app
