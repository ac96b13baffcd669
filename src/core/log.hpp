#pragma once
// Logging with per-module targets ("app_lib::project_files"). Installed by the
// app's start-up at level Info; before that, records go nowhere.
//
// Each line: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message", time in UTC,
// written to standard output and to one log file. The file is kept under a
// size limit: when it is not empty and the next line would take it past the
// limit, it is deleted and the line starts a new file (one file kept; a
// single line longer than the limit is still written whole).
#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qm::log {

enum class Level { Trace, Debug, Info, Warn, Error };

void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Debug, target, fmt::format(f, std::forward<Args>(args)...));
}

inline constexpr std::size_t kDefaultMaxFileBytes = 40000;

struct Settings {
  Level level = Level::Info;                  // records below it are dropped
  bool to_stdout = true;                      // first output
  std::optional<std::filesystem::path> file;  // second output; its folder is created
  std::size_t max_file_bytes = kDefaultMaxFileBytes;
};

// Installs (or replaces) the outputs. Fails when the log folder cannot be
// created or the file cannot be opened.
Status install(const Settings& settings);
// Removes every output: later records go nowhere.
void uninstall();

// One line without its line break, as written.
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message);

}  // namespace qm::log
