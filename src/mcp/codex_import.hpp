#pragma once
// The MCP servers configured for Codex, read from its config.toml and turned
// into import items for the page's server settings. Reads one file; changes
// and keeps nothing.
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qm::mcp {

// $USERPROFILE, else $HOME, joined with .codex/config.toml; relative when
// neither is set.
std::filesystem::path default_codex_config_path();

// The reply record `CodexImportResult`.
Result<ordered_json> import_codex_config(const std::optional<std::string>& path);

}  // namespace qm::mcp
