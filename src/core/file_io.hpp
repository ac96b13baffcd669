#pragma once
// Whole-file reads and writes on file descriptors, retried when a signal
// interrupts them, with errors in the replies' "<message> (os error N)" form.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qm {

// Does the text hold a NUL byte? The system cuts paths and process
// arguments at the first one, so ".git\0x" would name ".git": every path or
// argument that crosses into the system is checked with this first.
inline bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

namespace file_io {

// Everything left to read from `fd` (which stays open).
Result<std::string> read_all(int fd);
// The whole file at `path` (opened read-only, closed again).
Result<std::string> read_file(const std::filesystem::path& path);
// All of `bytes` to `fd` (which stays open).
Status write_all(int fd, std::string_view bytes);

}  // namespace file_io
}  // namespace qm
