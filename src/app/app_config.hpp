#pragma once
// The application's fixed configuration: identity, the one window, the page's
// content security policy, and what the page may call or read. Nothing here
// is read from a file or changed while the program runs.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/embedded_files.hpp"

namespace qm::app {

inline constexpr std::string_view kIdentifier = "app.quillmark.desktop";
inline constexpr std::string_view kProductName = "Quillmark";
inline constexpr std::string_view kVersion = "0.8.1";
inline constexpr std::string_view kDescription = "Quillmark \u2014 visual game-design and narrative tool.";

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // a page of the embedded table
  std::string title{kProductName};
  int width = 1280, height = 800;          // inner size, logical pixels
  int min_width = 900, min_height = 600;
  bool resizable = true;
  bool decorations = true;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool drag_drop_enabled = false;  // the page handles its own drag and drop
};

// The ten HTTPS origins the page may reach besides the local machine, in the
// policy's order: release check, AI providers, usage analytics (EU, US).
inline constexpr std::string_view kRemoteOrigins[] = {
    "https://api.github.com",
    "https://api.openai.com",
    "https://api.anthropic.com",
    "https://generativelanguage.googleapis.com",
    "https://api.deepseek.com",
    "https://api.groq.com",
    "https://openrouter.ai",
    "https://api.mistral.ai",
    "https://eu.i.posthog.com",
    "https://us.i.posthog.com",
};

// The configured policy: default-src, connect-src, img-src, media-src, frame-src.
std::string configured_content_security_policy();

// The policy served with a page: the configured one, and when the page has
// scripts to allow by hash, a script-src made of default-src's sources plus
// those hashes (global list first, then the page's own).
std::string content_security_policy(std::span<const std::string_view> global_hashes,
                                    std::span<const std::string_view> page_hashes);

// Plug-in commands the page of window `main` may call ("fs|read_file").
std::span<const std::string_view> allowed_plugin_commands();
bool plugin_command_allowed(std::string_view plugin, std::string_view command);

// Scope patterns ("$HOME/**", "**"), before the folder names are filled in.
std::span<const std::string_view> fs_scope_patterns();
std::span<const std::string_view> asset_scope_patterns();
std::span<const std::string_view> opener_url_patterns();  // "http://*" …

// Folder values for the "$HOME", "$DOCUMENT", … names of a scope pattern.
struct ScopeFolders {
  std::string home, document, desktop, download, data;
};

// Does an absolute path fall under one of the patterns? The path is judged
// in its lexically normal form ("a/../b" → "b"); "**" matches any path,
// "X/**" anything below X, and a wildcard matches names starting with a dot.
bool path_in_scope(std::string_view path, std::span<const std::string_view> patterns,
                   const ScopeFolders& folders);
bool url_in_opener_scope(std::string_view url);

struct AppContext {
  WindowConfig window;
  const EmbeddedAssetTable* assets = nullptr;
  std::string csp;  // configured policy, without hashes
};

// Assembles the context at start-up from the embedded table.
AppContext create_app_context(const EmbeddedAssetTable& assets);

}  // namespace qm::app
