/*
 * Builds the web view's Content-Security-Policy text from fixed source lists and answers the
 * shell's permission questions: whether a plugin command is on a sorted allow list, whether an
 * absolute path falls under a scope pattern, and whether a URL may be opened. Scope patterns may
 * start with a folder variable such as $HOME, which expand replaces with a folder from
 * ScopeFolders before matching. create_app_context pairs the policy text with the address of the
 * embedded asset table.
 */
#include "app/app_config.hpp"

#include "core/file_io.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>

namespace qm::app {

namespace {

// Also reused as the first sources of script-src when hashes are added.
constexpr std::string_view kDefaultSrc[] = {"'self'", "'unsafe-inline'", "'unsafe-eval'", "ipc:",
                                            "http://ipc.localhost"};
constexpr std::string_view kConnectLocal[] = {"'self'",
                                              "ipc:",
                                              "http://ipc.localhost",
                                              "http://localhost:*",
                                              "http://127.0.0.1:*",
                                              "ws://localhost:*",
                                              "ws://127.0.0.1:*"};
constexpr std::string_view kImgSrc[] = {"'self'", "asset:", "http://asset.localhost", "blob:", "data:"};
// Audio and video also come from the loopback media server (the web view's
// player does not read custom schemes).
constexpr std::string_view kMediaSrc[] = {"'self'", "asset:", "http://asset.localhost", "blob:", "data:",
                                          "http://127.0.0.1:*"};

// Sorted, for binary search.
constexpr std::string_view kAllowed[] = {
    "app|bundle_type", "app|identifier", "app|name", "app|register_listener",
    "app|remove_listener", "app|shell_version", "app|supports_multiple_windows", "app|version",
    "dialog|message", "dialog|open", "dialog|save",
    "event|emit", "event|emit_to", "event|listen", "event|unlisten",
    "fs|exists", "fs|fstat", "fs|lstat", "fs|open", "fs|read", "fs|read_dir", "fs|read_file",
    "fs|read_text_file", "fs|read_text_file_lines", "fs|read_text_file_lines_next", "fs|seek",
    "fs|stat", "fs|unwatch", "fs|watch",
    "image|from_bytes", "image|from_path", "image|new", "image|rgba", "image|size",
    "menu|append", "menu|create_default", "menu|get", "menu|insert", "menu|is_checked",
    "menu|is_enabled", "menu|items", "menu|new", "menu|popup", "menu|prepend", "menu|remove",
    "menu|remove_at", "menu|set_accelerator", "menu|set_as_app_menu",
    "menu|set_as_help_menu_for_nsapp", "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp", "menu|set_checked", "menu|set_enabled",
    "menu|set_icon", "menu|set_text", "menu|text",
    "opener|open_path", "opener|open_url", "opener|reveal_item_in_dir",
    "path|basename", "path|dirname", "path|extname", "path|is_absolute", "path|join",
    "path|normalize", "path|resolve", "path|resolve_directory",
    "resources|close",
    "tray|get_by_id", "tray|new", "tray|remove_by_id", "tray|set_icon", "tray|set_icon_as_template",
    "tray|set_icon_with_as_template", "tray|set_menu", "tray|set_show_menu_on_left_click",
    "tray|set_temp_dir_path", "tray|set_title", "tray|set_tooltip", "tray|set_visible",
    "webview|get_all_webviews", "webview|internal_toggle_devtools", "webview|webview_position",
    "webview|webview_size",
    "window|activity_name", "window|available_monitors", "window|current_monitor",
    "window|cursor_position", "window|destroy", "window|get_all_windows", "window|inner_position",
    "window|inner_size", "window|internal_toggle_maximize", "window|is_always_on_top",
    "window|is_closable", "window|is_decorated", "window|is_enabled", "window|is_focused",
    "window|is_fullscreen", "window|is_maximizable", "window|is_maximized", "window|is_minimizable",
    "window|is_minimized", "window|is_resizable", "window|is_visible", "window|monitor_from_point",
    "window|outer_position", "window|outer_size", "window|primary_monitor", "window|scale_factor",
    "window|scene_identifier", "window|take_restart_reason", "window|theme", "window|title",
};

// Tried first to last; path_in_scope returns on the first match, and the closing "**" matches any
// absolute path.
constexpr std::string_view kFsScope[] = {
    "$HOME",     "$HOME/**",     "$DOCUMENT", "$DOCUMENT/**", "$DESKTOP",      "$DESKTOP/**",
    "$DOWNLOAD", "$DOWNLOAD/**", "$HOME/**",  "$DOCUMENT/**", "$DESKTOP/**",   "$DOWNLOAD/**",
    "$DATA/**",  "**"};
constexpr std::string_view kAssetScope[] = {"$HOME/**",     "$DOCUMENT/**", "$DESKTOP/**",
                                            "$DOWNLOAD/**", "$DATA/**",     "**"};
// A PDF preview shows the document's in-memory copy in a frame.
constexpr std::string_view kFrameSrc[] = {"'self'", "blob:"};
// Matched by url_in_opener_scope with plain fnmatch, where * also crosses slashes.
constexpr std::string_view kOpenerScope[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// Separates directives with "; " and sources with single spaces; on an empty string no separator
// is added, giving "default-src 'self' ..." and then "; connect-src ...".
void append_directive(std::string& out, std::string_view name, std::span<const std::string_view> a,
                      std::span<const std::string_view> b = {}) {
  if (!out.empty()) out += "; ";
  out += name;
  for (std::string_view s : a) (out += ' ') += s;
  for (std::string_view s : b) (out += ' ') += s;
}

std::string expand(std::string_view pattern, const ScopeFolders& f) {
  static const std::pair<std::string_view, const std::string ScopeFolders::*> kNames[] = {
      {"$HOME", &ScopeFolders::home},         {"$DOCUMENT", &ScopeFolders::document},
      {"$DESKTOP", &ScopeFolders::desktop},   {"$DOWNLOAD", &ScopeFolders::download},
      {"$DATA", &ScopeFolders::data}};
  for (const auto& [name, member] : kNames) {
    if (pattern.starts_with(name)) {
      const std::string& value = f.*member;
      if (value.empty()) return {};  // unknown folder: the pattern matches nothing
      return value + std::string(pattern.substr(name.size()));
    }
  }
  return std::string(pattern);
}

}  // namespace

// Directive order is fixed: default, connect (local sources, then kRemoteOrigins), image, media,
// frame.
std::string configured_content_security_policy() {
  std::string out;
  append_directive(out, "default-src", kDefaultSrc);
  append_directive(out, "connect-src", kConnectLocal, kRemoteOrigins);
  append_directive(out, "img-src", kImgSrc);
  append_directive(out, "media-src", kMediaSrc);
  append_directive(out, "frame-src", kFrameSrc);
  return out;
}

std::string content_security_policy(std::span<const std::string_view> global_hashes,
                                    std::span<const std::string_view> page_hashes) {
  std::string out = configured_content_security_policy();
  // With no hashes there is no script-src, so scripts fall under default-src; otherwise script-src
  // repeats the default sources and adds the global hashes, then the page hashes, in the order
  // given.
  if (global_hashes.empty() && page_hashes.empty()) return out;
  append_directive(out, "script-src", kDefaultSrc, global_hashes);
  for (std::string_view s : page_hashes) (out += ' ') += s;
  return out;
}

std::span<const std::string_view> allowed_plugin_commands() { return kAllowed; }

// Builds "plugin|command", e.g. "fs|read_file", and finds it by binary search, which answers
// correctly only while kAllowed stays sorted by plain character order; an entry placed out of
// order may be reported as absent.
bool plugin_command_allowed(std::string_view plugin, std::string_view command) {
  std::string key;
  key.reserve(plugin.size() + command.size() + 1);
  key.append(plugin).append("|").append(command);
  return std::binary_search(std::begin(kAllowed), std::end(kAllowed), std::string_view(key));
}

std::span<const std::string_view> fs_scope_patterns() { return kFsScope; }
std::span<const std::string_view> asset_scope_patterns() { return kAssetScope; }
std::span<const std::string_view> opener_url_patterns() { return kOpenerScope; }

bool path_in_scope(std::string_view path, std::span<const std::string_view> patterns,
                   const ScopeFolders& folders) {
  // Relative paths, and those for which has_nul holds, are refused before any matching.
  if (has_nul(path)) return false;
  std::filesystem::path p(path);
  if (!p.is_absolute()) return false;
  // lexically_normal folds "." and ".." without touching the disk but keeps a trailing slash,
  // which the next line drops except for the root "/": "/home/u/a/../b/" becomes "/home/u/b".
  std::string normal = p.lexically_normal().generic_string();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  for (std::string_view pattern : patterns) {
    std::string expanded = expand(pattern, folders);
    if (expanded.empty()) continue;
    if (expanded == "**") return true;
    if (expanded.ends_with("/**")) {
      std::string base = expanded.substr(0, expanded.size() - 3);
      if (normal.size() > base.size() && normal.starts_with(base) && normal[base.size()] == '/') {
        return true;
      }
      continue;
    }
    // FNM_PATHNAME keeps * and ? from crossing a slash in the remaining patterns.
    if (fnmatch(expanded.c_str(), normal.c_str(), FNM_PATHNAME) == 0) return true;
  }
  return false;
}

bool url_in_opener_scope(std::string_view url) {
  if (has_nul(url)) return false;
  std::string text(url);
  for (std::string_view pattern : kOpenerScope) {
    if (fnmatch(std::string(pattern).c_str(), text.c_str(), 0) == 0) return true;
  }
  return false;
}

// The context stores only the address of assets, so the table must outlive it.
AppContext create_app_context(const EmbeddedAssetTable& assets) {
  AppContext context;
  context.assets = &assets;
  context.csp = configured_content_security_policy();
  return context;
}

}  // namespace qm::app
