// The plug-ins bound to the one window: the page's event listeners and the
// window's own state.
#include "app/args.hpp"
#include "shell/shell_internal.hpp"

namespace qm::shell {

namespace {

using app::Call;
using Body = app::plugins::CommandsPlugin::Body;
using Commands = std::vector<std::pair<std::string, Body>>;

// Adds an integer handler id to the set for an event and echoes the id back; adding the same id
// twice keeps one entry, and non-integer handlers are refused. The sets are cleared when a new
// page commits or the web process ends, so ids only ever belong to the current page.
void listen(Call& call) {
  QM_ARG(event, call.arg<std::string>("event"));
  QM_ARG(handler, call.arg<json>("handler"));
  if (!handler->is_number_integer()) {
    return call.fail_with("invalid args `handler` for command `listen`: expected an integer");
  }
  main_window().listeners[*event].insert(handler->get<long long>());
  call.reply(*handler);
}

// Removes a handler id. An unknown event, an id not in the set, or a non-integer id is ignored and
// still answered with null.
void unlisten(Call& call) {
  QM_ARG(event, call.arg<std::string>("event"));
  QM_ARG(id, call.arg<json>("eventId"));
  Window& w = main_window();
  if (id->is_number_integer()) {
    auto it = w.listeners.find(*event);
    if (it != w.listeners.end()) it->second.erase(id->get<long long>());
  }
  call.reply_null();
}

// Sends the event to the page's listeners with its payload, or with null when none is given.
// "emit_to" is served by this same body.
void emit(Call& call) {
  QM_ARG(event, call.arg<std::string>("event"));
  QM_ARG(payload, call.optional<json>("payload"));
  emit_to_page(*event, payload->value_or(nullptr));
  call.reply_null();
}

// What a window command sees of the window, read once per call.
struct WindowView {
  Window& w;
  GtkWindow* win;
  // Turns GTK's logical sizes into the device pixels that the size commands report.
  int scale;
  // Zero when the widget has no GDK window yet, so every state flag then reads as unset.
  GdkWindowState state;
};

// A window command: refused with "window not found" once the window is gone.
Body on_window(std::function<void(Call&, const WindowView&)> body) {
  // The window is read again on each call, so a command that arrives after the destroy handler has
  // set destroyed fails instead of touching the gone widget.
  return [body = std::move(body)](Call& call) {
    Window& w = main_window();
    if (w.window == nullptr || w.destroyed) return call.fail_with("window not found");
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    WindowView view{w, GTK_WINDOW(w.window), gtk_widget_get_scale_factor(w.window),
                    gdk ? gdk_window_get_state(gdk) : GdkWindowState(0)};
    body(call, view);
  };
}

// A yes-or-no answer about the window.
Body window_answer(std::function<bool(const WindowView&)> question) {
  return on_window([question = std::move(question)](Call& call, const WindowView& v) { call.reply(json(question(v))); });
}

// The reply is sent first and the destroy is handed to the main thread, where it runs at once if
// the call is already there. The check inside skips a window already gone, so two destroy calls
// destroy it only once.
void destroy(Call& call, const WindowView&) {
  call.reply_null();
  // Replies go out before the window disappears.
  on_main_thread([] {
    Window& mw = main_window();
    if (mw.window && !mw.destroyed) gtk_widget_destroy(mw.window);
  });
}

void inner_size(Call& call, const WindowView& v) {
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(v.w.view), &a);
  // Example: an 800×600 view at scale 2 answers 1600×1200.
  call.reply(json{{"width", a.width * v.scale}, {"height", a.height * v.scale}});
}

void outer_size(Call& call, const WindowView& v) {
  int width = 0, height = 0;
  gtk_window_get_size(v.win, &width, &height);
  call.reply(json{{"width", width * v.scale}, {"height", height * v.scale}});
}

void toggle_maximize(Call& call, const WindowView& v) {
  // Decides from the state read at the start of this call, not from a fresh read.
  if (v.state & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(v.win); else gtk_window_maximize(v.win);
  call.reply_null();
}

// Why the page was loaded again after its web process ended, once: a string,
// or null for a page that started normally.
void take_restart_reason(Call& call, const WindowView& v) {
  // Empty means either that no restart happened or that the reason was already taken, so a second
  // call after a restart answers null.
  if (v.w.restart_reason.empty()) return call.reply_null();
  std::string reason = std::move(v.w.restart_reason);
  // Clearing after the move makes sure the stored reason is empty, so each reason is handed out
  // only once.
  v.w.restart_reason.clear();
  // A page crash ends the WebDriver session: automation mode leaves a trace.
  if (v.w.automation) automation_record("restart_notice", reason);
  call.reply(json(reason));
}

void theme(Call& call, const WindowView&) {
  gboolean dark = FALSE;
  // Reads only GTK's prefer-dark setting; any other theme setting is not consulted.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  call.reply(json(dark ? "dark" : "light"));
}

}  // namespace

std::shared_ptr<app::plugins::Plugin> make_event_plugin() {
  return std::make_shared<app::plugins::CommandsPlugin>(
      "event", Commands{{"listen", listen}, {"unlisten", unlisten}, {"emit", emit}, {"emit_to", emit}});
}

std::shared_ptr<app::plugins::Plugin> make_window_plugin() {
  // `has` builds a yes-or-no command for one GDK state flag. is_maximizable shares the resizable
  // answer, while closable, minimizable, enabled and always-on-top are fixed answers that are not
  // read from the window.
  auto has = [](GdkWindowState flag) {
    return window_answer([flag](const WindowView& v) { return (v.state & flag) != 0; });
  };
  auto resizable = window_answer([](const WindowView& v) { return gtk_window_get_resizable(v.win) != FALSE; });
  auto always = [](bool answer) { return window_answer([answer](const WindowView&) { return answer; }); };
  return std::make_shared<app::plugins::CommandsPlugin>(
      "window",
      Commands{
          {"destroy", on_window(destroy)},
          {"inner_size", on_window(inner_size)},
          {"outer_size", on_window(outer_size)},
          {"scale_factor", on_window([](Call& call, const WindowView& v) { call.reply(json(v.scale)); })},
          {"title", on_window([](Call& call, const WindowView& v) {
             const char* title = gtk_window_get_title(v.win);
             call.reply(json(title ? title : ""));
           })},
          {"is_maximized", has(GDK_WINDOW_STATE_MAXIMIZED)},
          {"is_minimized", has(GDK_WINDOW_STATE_ICONIFIED)},
          {"is_fullscreen", has(GDK_WINDOW_STATE_FULLSCREEN)},
          {"is_focused", window_answer([](const WindowView& v) { return gtk_window_is_active(v.win) != FALSE; })},
          {"is_visible",
           window_answer([](const WindowView& v) { return gtk_widget_get_visible(v.w.window) != FALSE; })},
          {"is_decorated", window_answer([](const WindowView& v) { return gtk_window_get_decorated(v.win) != FALSE; })},
          {"is_resizable", resizable},
          {"is_maximizable", resizable},
          {"is_closable", always(true)},
          {"is_minimizable", always(true)},
          {"is_enabled", always(true)},
          {"is_always_on_top", always(false)},
          {"internal_toggle_maximize", on_window(toggle_maximize)},
          {"theme", on_window(theme)},
          {"take_restart_reason", on_window(take_restart_reason)},
      });
}

}  // namespace qm::shell
