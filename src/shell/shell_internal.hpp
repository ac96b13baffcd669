#pragma once
// Shared between the shell's source files; includes GTK and WebKit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/dispatch.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qm::shell {

inline constexpr const char* kAppScheme = "quillmark";
inline constexpr const char* kAppOrigin = "quillmark://localhost";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr const char* kCloseRequestedEvent = "quillmark://close-requested";

// The one window and what the shell tracks about its page.
struct Window {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool automation = false;
  bool destroyed = false;
  bool page_loaded = false;         // load finished since the last commit
  bool web_process_alive = true;
  std::map<std::string, std::set<long long>> listeners;  // event → handler ids
};

Window& main_window();

// Runs fn on the GTK main thread (now, if already there).
void on_main_thread(std::function<void()> fn);

// Sends an event to the page's listeners of that name.
void emit_to_page(const std::string& event, const json& payload);

// Automation mode: the next queued dialog answer (a line of the file named
// by QUILLMARK_AUTOMATION_DIALOGS), or nullopt when the queue is empty.
std::optional<std::string> next_automation_answer();
// Records what automation mode does instead of showing or opening something:
// a log line, and a line "<kind>\t<text>" in QUILLMARK_AUTOMATION_RECORD.
void automation_record(const std::string& kind, const std::string& text);

// Opens an address with the system's handler (recorded in automation mode).
Status open_external(const std::string& url);

}  // namespace qm::shell
