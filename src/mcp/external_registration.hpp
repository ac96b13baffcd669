#pragma once
// Registers the program's own MCP server with external editors: Codex through
// its command line (config.toml restored from a snapshot when the add fails),
// then Windsurf through its mcp_config.json. Each failure is logged as a
// warning; the caller never sees one.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/process.hpp"
#include "core/result.hpp"

namespace qm::mcp {

void register_external_editors(const std::string& mcp_server_script, const std::string& project_path);

// Each returns the failure message that the warning wraps.
Status register_with_codex(const std::string& mcp_server_script, const std::string& project_path);
Status register_with_windsurf(const std::string& mcp_server_script, const std::string& project_path);

// "{message}: {trimmed stderr}", or "{message} (exit code N)" without stderr.
std::string process_failure_message(const std::string& message, const process::Output& run);

// The file's bytes; nothing when it does not exist; "Could not read {}: {}".
Result<std::optional<std::string>> read_optional_file(const std::filesystem::path& path);

// Replaces a user's config file whole: a temporary file beside it, then a
// rename, so a failure never leaves it half written. Permission bits are
// kept; a symbolic link is replaced at its target and stays a link.
Status replace_file_atomically(const std::filesystem::path& path, const std::string& bytes);

// A codex run still going after this is killed with its process group and
// counts as failed (tests shorten it).
void set_codex_run_limit(std::chrono::milliseconds limit);

}  // namespace qm::mcp
