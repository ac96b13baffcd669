// The one window's state and the main thread: what every other part of the
// shell reaches for, so it depends on none of them.
#include <thread>

#include "shell/shell_internal.hpp"

namespace qm::shell {

namespace {

std::thread::id g_main_thread;

gboolean run_main_job(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  delete fn;
  return G_SOURCE_REMOVE;
}

}  // namespace

Window& main_window() {
  static Window window;
  return window;
}

void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }

void on_main_thread(std::function<void()> fn) {
  if (std::this_thread::get_id() == g_main_thread) {
    fn();
    return;
  }
  g_main_context_invoke(nullptr, run_main_job, new std::function<void()>(std::move(fn)));
}

void emit_to_page(const std::string& event, const json& payload) {
  Window& w = main_window();
  if (!w.view || w.destroyed) return;
  std::string script = "window.__QUILLMARK__&&window.__QUILLMARK__.dispatchEvent(" +
                       json(event).dump(-1, ' ', false, json::error_handler_t::replace) + "," +
                       payload.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool is_app_uri(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view u(uri);
  std::string origin = std::string(kAppOrigin) + "/";
  return u.starts_with(origin) || u == kAppOrigin;
}

}  // namespace qm::shell
