#pragma once
// The user manual over plain HTTP on the loopback interface, so that the
// system browser can show the copy in the resource folder (a browser cannot
// read the files built into the program).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qm::docs_server {

// The page the manual opens on when no path is given.
inline constexpr std::string_view kDefaultManualPath = "/docs/manual/index.html";

// Starts the server on first use (one per process, never stopped) and
// returns "http://127.0.0.1:<port>/<path without leading slashes>". The
// manual root is `resource_dir`/docs, checked on every call; the root the
// server started with stays its root.
Result<std::string> open_user_manual(const std::filesystem::path& resource_dir,
                                     const std::optional<std::string>& path);

// The port of the running server, empty before the first successful start.
std::optional<std::uint16_t> manual_server_port();

// The canonical path of the regular file inside `root` that a request path
// names, or nothing. Nothing is percent-decoded: a target names its file
// byte for byte, and whatever resolves outside the root is refused.
std::optional<std::filesystem::path> resolve_manual_file(const std::filesystem::path& root,
                                                         std::string_view request_path);

// The Content-Type header for a file, by its extension (ASCII lower-cased).
std::string_view manual_content_type(const std::filesystem::path& file);

}  // namespace qm::docs_server
