#pragma once
// Shared between the shell's source files; includes GTK and WebKit.
//
// The files depend one way only: main_window (the window's state, the main
// thread) ← automation (dialog answers, the opener) ← dialogs; main_window
// ← uri_schemes, window_plugins, page_bridge; window.cpp builds the window
// from all of them and runs the loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/bridge.hpp"
#include "app/dispatch.hpp"
#include "app/plugins/plugin.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qm::shell {

inline constexpr const char* kAppScheme = "quillmark";
inline constexpr const char* kAppOrigin = "quillmark://localhost";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr const char* kCloseRequestedEvent = "quillmark://close-requested";
// The session is ending (logout, SIGTERM, SIGHUP): the page saves and then
// destroys the window itself, without asking.
inline constexpr const char* kSessionEndingEvent = "quillmark://session-ending";

// ---------------------------------------------------------------- main_window.cpp

// The one window and what the shell tracks about its page.
struct Window {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool automation = false;
  bool destroyed = false;
  bool page_loaded = false;         // load finished since the last commit
  bool web_process_alive = true;
  bool session_ending = false;      // a termination signal arrived; the page is saving
  // Why the page was loaded again after its web process ended ("crashed",
  // "memory"), until the new page takes it; empty otherwise.
  std::string restart_reason;
  std::map<std::string, std::set<long long>> listeners;  // event → handler ids
};

Window& main_window();

// Remembers the calling thread as the GTK main thread.
void mark_main_thread();
// Runs fn on the GTK main thread (now, if already there).
void on_main_thread(std::function<void()> fn);

// Sends an event to the page's listeners of that name.
void emit_to_page(const std::string& event, const json& payload);

// Is this address in the app's own origin?
bool is_app_uri(const char* uri);

// ---------------------------------------------------------------- automation.cpp

// Automation mode: the next queued dialog answer (a line of the file named
// by QUILLMARK_AUTOMATION_DIALOGS), or nullopt when the queue is empty.
std::optional<std::string> next_automation_answer();
// Records what automation mode does instead of showing or opening something:
// a log line, and a line "<kind>\t<text>" in QUILLMARK_AUTOMATION_RECORD.
void automation_record(const std::string& kind, const std::string& text);

// Opens an address with the system's handler (recorded in automation mode).
Status open_external(const std::string& url);

// ---------------------------------------------------------------- session_client.cpp

// Registers with the desktop's session manager, if there is one: at logout
// `on_end` runs on the main thread (the page saves, then the window goes).
void register_session_client(std::function<void()> on_end);
// The window is gone: a pending answer to the session manager goes out.
void session_client_window_gone();

// ---------------------------------------------------------------- desktop_folders.cpp

// The user's folders as the desktop session names them (found once).
const app::plugins::UserFolders& desktop_folders();

// ---------------------------------------------------------------- uri_schemes.cpp

// Serves the embedded page on the app scheme and local files in scope on
// the asset scheme, and marks both secure.
void register_uri_schemes(WebKitWebContext* context, const app::EmbeddedAssetTable* assets);

// ---------------------------------------------------------------- window_icon.cpp

// The product logo from the embedded page's "/favicon.png", for the window's
// icon; nullptr when the page has none or it cannot be read. The caller
// owns the reference.
GdkPixbuf* embedded_window_icon(const app::EmbeddedAssetTable& table);

// ---------------------------------------------------------------- window_plugins.cpp

// `event` (the page's listeners) and `window` (the one window's state).
std::shared_ptr<app::plugins::Plugin> make_event_plugin();
std::shared_ptr<app::plugins::Plugin> make_window_plugin();

// ---------------------------------------------------------------- page_bridge.cpp

// Installs the page script and the message handler of the command bridge:
// messages from the app's own page are read and routed by app::bridge.
struct PageBridge {
  std::string key;                // the per-launch secret of the page script
  std::string media_prefix;       // the loopback media server's address
  const app::AppHandle* app = nullptr;
  mcp::McpManager* manager = nullptr;
  app::bridge::Routes routes;
};
void install_page_bridge(WebKitUserContentManager* content, PageBridge* bridge);

}  // namespace qm::shell
